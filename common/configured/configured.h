#ifndef COMMON_CONFIGURED_CONFIGURED_H_
#define COMMON_CONFIGURED_CONFIGURED_H_

#include "common/http/HttpClientProxy.h"
#include "common/logging/logging.h"

namespace comm {

namespace config {
class ManagerConfig;
}  // namespace config

// What the settings make of the rooms that know nothing of them, for the
// code that puts a program or library together. Each reads `config` when it
// is called (ConfiguredLogSettings when asked); none keeps it but
// ConfiguredLogSettings, which it must outlive.

// The main service: main_url, xml_format, timeout and max_reply_bytes; an
// empty main_url is named, with the manifest, in every failure.
HttpClientProxy::Options ForMain(const config::ManagerConfig& config);

// The settlement service: settle_url, settle_xml_format, timeout and
// max_reply_bytes, an empty settle_url named likewise; never a reused
// connection, since a settlement must not arrive twice.
HttpClientProxy::Options ForSettle(const config::ManagerConfig& config);

// log_target, log_dir and log_keep_days of `config`.
class ConfiguredLogSettings : public LogSettings {
 public:
  explicit ConfiguredLogSettings(const config::ManagerConfig& config)
      : config_(config) {}

  std::string Target() const override;
  std::string Folder() const override;
  int KeepDays() const override;

 private:
  const config::ManagerConfig& config_;
};

}  // namespace comm

#endif  // COMMON_CONFIGURED_CONFIGURED_H_
