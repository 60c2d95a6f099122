/*
 * Turns ManagerConfig settings into the HTTP client options for the main and settlement services,
 * and into the log settings interface. ForMain and ForSettle share ForService for the timeout, the
 * reply cap and the empty-address note. ConfiguredLogSettings forwards each question to the config
 * at the moment it is asked, so it always gives the current values.
 */
#include "common/configured/configured.h"

#include <string>

#include "common/config/ManagerConfig.h"

namespace comm {

namespace {

// A service at `url`, the setting `url_key` of `config`, with the time limit
// and the reply cap of the settings.
HttpClientProxy::Options ForService(const config::ManagerConfig& config,
                                    const std::string& url, const char* url_key,
                                    bool xml) {
  HttpClientProxy::Options options(url, xml, config.GetTimeout());
  options.max_reply_bytes = config.GetMaxReplyBytes();
  // An empty address still yields options. The note names the key and the manifest path to edit,
  // for example "settle_url is empty in /etc/x/manifest.json".
  if (url.empty()) {
    options.missing_address =
        std::string(url_key) + " is empty in " + config.manifest_path();
  }
  return options;
}

}  // namespace

HttpClientProxy::Options ForMain(const config::ManagerConfig& config) {
  const std::string url = config.GetMainUrl();
  return ForService(config, url, "main_url", config.IsXmlFormat());
}

HttpClientProxy::Options ForSettle(const config::ManagerConfig& config) {
  const std::string url = config.GetSettleUrl();
  HttpClientProxy::Options options =
      ForService(config, url, "settle_url", config.IsSettleXmlFormat());
  options.reuse = false;
  return options;
}

std::string ConfiguredLogSettings::Target() const {
  return config_.GetLogTarget();
}

std::string ConfiguredLogSettings::Folder() const {
  return config_.GetLogDir();
}

int ConfiguredLogSettings::KeepDays() const { return config_.GetLogKeepDays(); }

}  // namespace comm
