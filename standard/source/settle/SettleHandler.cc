#include "standard/source/settle/SettleHandler.h"

#include <glog/logging.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "common/configured/configured.h"
#include "common/platform/clock.h"
#include "standard/source/framework/VarnoManager.h"
#include "standard/source/settle/EncodeProcessor.h"
#include "standard/source/settle/SettleRecord.h"

namespace varno {
namespace {

// Heads the text of a settlement that may have been booked although no
// readable answer came; the HIS must find out before it settles again.
constexpr char kOutcomeUnknown[] = "结算结果未知(outcome unknown): ";
constexpr char kNotUtf8[] = "Reply is not UTF-8";

}  // namespace

SettleHandler::SettleHandler(VarnoManager* manager) : manager_(manager) {
  const comm::config::ManagerConfig& config = *manager_->config();
  std::unique_ptr<comm::HttpClientProxy::PostProcessor> processor;
  if (config.IsTestEnv()) {
    processor = std::make_unique<SettleTestProcessor>();
  } else {
    processor = std::make_unique<SettleEncodeProcessor>();
  }
  proxy_ = std::make_unique<comm::HttpClientProxy>(comm::ForSettle(config),
                                                   std::move(processor));
}

SettleHandler::~SettleHandler() = default;

bool SettleHandler::Handle(const std::string& request, std::string* reply,
                           std::string* error, SettleRecord* record) {
  std::string failure;
  comm::PostInfo info;
  const std::string body = comm::AnsiToUtf8(request);
  record->Sending();
  const uint64_t started = comm::platform::MonotonicMillis();
  std::string answer = proxy_->Post(body, &failure, &info);
  const long long duration =
      static_cast<long long>(comm::platform::MonotonicMillis() - started);
  if (failure.empty()) {
    try {
      *reply = comm::Utf8ToAnsi(answer);
      record->Posted(info, duration, answer, std::string());
      return true;
    } catch (const comm::ConversionError&) {
      // A reply that is not UTF-8 cannot be handed to the HIS as text.
      failure = info.UnreadableReply(kNotUtf8);
    }
  }
  record->Posted(info, duration, std::string(), failure);
  if (info.request_sent) failure = kOutcomeUnknown + failure;
  LOG(ERROR) << "SettleHandler Buniness data post error, return [" << failure;
  // Every part of the text is ASCII or the fixed Chinese head, so it has a
  // form in every code page the HIS may use.
  *error = comm::Utf8ToAnsi(failure);
  return false;
}

}  // namespace varno
