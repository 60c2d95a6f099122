#include "common/logging/call_line.h"

#include <glog/logging.h>

#include <string>
#include <vector>

#include "common/logging/journal.h"
#include "common/logging/log_output.h"
#include "common/platform/clock.h"

namespace comm {
namespace {

constexpr size_t kMaxFunidBytes = 40;

thread_local ExportCall* current_call = nullptr;

// What a HIS put in its request's funid, fit for a line of the log.
std::string LoggableFunid(const std::string& funid) {
  std::string kept;
  for (char c : funid) {
    if (kept.size() == kMaxFunidBytes) break;
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                       (c >= 'a' && c <= 'z') || c == '.' || c == '_' ||
                       c == '-';
    if (plain) kept += c;
  }
  return kept;
}

std::string OrDash(const std::string& text) {
  return text.empty() ? "-" : text;
}

}  // namespace

ExportCall::ExportCall(const char* export_name)
    : export_(export_name),
      outer_(current_call),
      started_ms_(static_cast<long long>(platform::MonotonicMillis())) {
  current_call = this;
}

ExportCall::~ExportCall() {
  if (!written_) Write("unfinished");
  current_call = outer_;
}

int ExportCall::Return(int rc) {
  Write(rc == 0 ? "ok" : "failed");
  return rc;
}

void ExportCall::Write(const char* outcome) {
  written_ = true;
  const std::string milliseconds = std::to_string(
      static_cast<long long>(platform::MonotonicMillis()) - started_ms_);
  const std::string status = exchanges_ > 0 ? std::to_string(status_) : "-";
  const std::vector<journal::Field> fields = {
      {"VARNO_EXPORT", export_},
      {"VARNO_FUNID", OrDash(funid_)},
      {"VARNO_ADDRESS", OrDash(address_)},
      {"VARNO_HTTP_STATUS", status},
      {"VARNO_EXCHANGES", std::to_string(exchanges_)},
      {"VARNO_DURATION_MS", milliseconds},
      {"VARNO_OUTCOME", outcome},
  };
  const JournalFieldsOfThisThread in_force(fields);
  const bool ok = std::string(outcome) == "ok";
  google::LogMessage(__FILE__, __LINE__,
                     ok ? google::GLOG_INFO : google::GLOG_WARNING)
          .stream()
      << "call " << export_ << " funid=" << OrDash(funid_)
      << " address=" << OrDash(address_) << " http=" << status
      << " exchanges=" << exchanges_ << " ms=" << milliseconds
      << " outcome=" << outcome;
}

void NoteCallFunction(const std::string& funid) {
  if (current_call == nullptr || !current_call->funid_.empty()) return;
  current_call->funid_ = LoggableFunid(funid);
}

void NoteCallExchange(const std::string& address, long status) {
  if (current_call == nullptr) return;
  current_call->address_ = address;
  current_call->status_ = status;
  ++current_call->exchanges_;
}

}  // namespace comm
