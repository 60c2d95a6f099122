#include "standard/source/settle/SettleHandler.h"

#include <memory>
#include <string>
#include <utility>

#include <glog/logging.h>

#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "standard/source/framework/VarnoManager.h"
#include "standard/source/settle/EncodeProcessor.h"

namespace varno {

SettleHandler::SettleHandler(VarnoManager* manager) : manager_(manager) {
  const comm::config::ManagerConfig& config = *manager_->config();
  std::unique_ptr<comm::HttpClientProxy::PostProcessor> processor;
  if (config.IsTestEnv()) {
    processor = std::make_unique<SettleTestProcessor>();
  } else {
    processor = std::make_unique<SettleEncodeProcessor>();
  }
  proxy_ = std::make_unique<comm::HttpClientProxy>(
      config.GetSettleUrl(), config.IsSettleXmlFormat(), config.GetTimeout(),
      std::move(processor));
}

SettleHandler::~SettleHandler() = default;

bool SettleHandler::Handle(const std::string& request, std::string* reply,
                           std::string* error) {
  std::string transport_error;
  std::string answer =
      proxy_->Post(comm::AnsiToUtf8(request), &transport_error);
  try {
    if (!answer.empty()) {
      *reply = comm::Utf8ToAnsi(answer);
      return true;
    }
    LOG(ERROR) << "SettleHandler Buniness data post error, return ["
               << transport_error;
    *error = comm::Utf8ToAnsi(transport_error);
  } catch (const comm::ConversionError& e) {
    // A reply that is not UTF-8 cannot be handed to the HIS as text.
    LOG(ERROR) << "SettleHandler reply is not UTF-8: " << e.what();
    *error = e.what();
  }
  return false;
}

}  // namespace varno
