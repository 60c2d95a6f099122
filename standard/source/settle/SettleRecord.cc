#include "standard/source/settle/SettleRecord.h"

#include <glog/logging.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "common/fingerprint/fingerprint.h"
#include "common/json/json.h"
#include "common/json/member_edit.h"

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace varno {
namespace {

using comm::settlements::Outcome;
using comm::settlements::Settlement;
using comm::settlements::SettlementJournal;

constexpr char kBookedFlag[] = "1";
constexpr char kNoFlag[] = "the reply carries no flag";
constexpr char kPassword[] = "pwd";
constexpr char kHidden[] = "\"***\"";

// The process's one connection to the journal, opened at its first
// settlement (which then also removes the rows past settle_journal_days),
// so that a HIS that never settles never touches the file.
class ProcessJournal {
 public:
  static ProcessJournal& Get() {
    // Made at the first settlement, and gone with the library like the rest
    // of it: a HIS that unloads the library leaves no open journal behind.
    static ProcessJournal journal;
    return journal;
  }

  void Add(const comm::config::ManagerConfig& settings, Settlement* row) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::string error;
    if (Ready(settings) && !store_->Add(row, &error)) Complain(error);
  }

  // Puts the rows written so far on the disk, on a thread of its own; the
  // caller joins it.
  std::thread FlushBeside() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (store_ == nullptr) return std::thread();
    const SettlementJournal* store = store_.get();
    auto flush = [this, store] {
      std::string error;
      if (!store->FlushToDisk(&error)) Complain(error);
    };
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer takes a thread started in a process forked from one
    // that had threads (the HIS processes of the end-to-end tests) for one of
    // the parent's and ends the process; under it the caller flushes.
    flush();
    return std::thread();
#else
    try {
      return std::thread(flush);
    } catch (const std::system_error&) {
      // No thread to be had: the settlement waits for the flush instead.
      flush();
      return std::thread();
    }
#endif
  }

  void Complete(const comm::config::ManagerConfig& settings,
                const Settlement& row) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::string error;
    if (Ready(settings) && !store_->Complete(row, &error)) Complain(error);
  }

 private:
  bool Ready(const comm::config::ManagerConfig& settings) {
    if (opened_) return store_ != nullptr;
    opened_ = true;
    path_ = comm::settlements::JournalPath(comm::config::GetModuleDirectory());
    if (path_.empty()) {
      Complain("no folder for it: the user has no home");
      return false;
    }
    std::string error;
    store_ = SettlementJournal::Create(path_, &error);
    if (store_ == nullptr) {
      Complain(error);
      return false;
    }
    const long long days = settings.GetSettleJournalDays();
    const int removed = store_->RemoveStartedBefore(
        comm::settlements::NowMillis() - days * 86400000LL, &error);
    if (removed < 0) Complain(error);
    if (removed > 0) {
      LOG(INFO) << "settlement journal: " << removed
                << " settlements older than " << days << " days removed";
    }
    return true;
  }

  // Once per process, so that a full disk does not fill the log as well.
  // Any thread; `path_` no longer changes once a row was tried.
  void Complain(const std::string& why) {
    if (complained_.exchange(true)) return;
    LOG(WARNING) << "settlement journal " << path_ << " cannot be written ("
                 << why << "); settlements go on without it";
  }

  std::mutex mutex_;
  bool opened_ = false;
  std::atomic<bool> complained_{false};
  std::string path_;
  std::unique_ptr<SettlementJournal> store_;
};

// HIS texts in UTF-8 for the journal; bytes that are no text of the HIS's
// code page (the call then fails anyway) as "?".
std::string JournalText(const std::string& his_text) {
  try {
    return comm::AnsiToUtf8(his_text);
  } catch (const comm::ConversionError&) {
    std::string ascii = his_text;
    for (char& c : ascii) {
      if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
    return ascii;
  }
}

// The request as kept: the organisation's password, which the library
// needs for an on-demand login and the journal never does, replaced by
// "***"; the rest exactly as the HIS wrote it.
std::string WithoutPassword(const std::string& request) {
  Json::Value parsed;
  if (!comm::ParseJson(request, &parsed) || !parsed.isObject() ||
      !parsed.isMember(kPassword)) {
    return request;
  }
  std::string kept = request;
  if (!comm::SetObjectMember(&kept, kPassword, kHidden)) {
    // A text the editor cannot follow keeps nothing of the request.
    return std::string();
  }
  return kept;
}

}  // namespace

SettleRecord::SettleRecord(const std::string& his_request,
                           const comm::config::ManagerConfig& settings)
    : settings_(settings) {
  const std::string keeping = settings_.GetSettleJournal();
  enabled_ = keeping != "off";
  keep_texts_ = keeping == "full";
  if (!enabled_) return;
  row_.request_sha256 = comm::Sha256Hex(his_request);
  row_.request_bytes = static_cast<long long>(his_request.size());
  row_.pid = static_cast<long long>(getpid());
  if (keep_texts_) request_ = WithoutPassword(JournalText(his_request));
}

SettleRecord::~SettleRecord() {
  try {
    Finish(std::string());
  } catch (...) {
    // The row then reads as unknown once this process is gone.
  }
  if (flush_.joinable()) flush_.join();
}

void SettleRecord::Sending() {
  sending_ = true;
  if (!enabled_) return;
  row_.started_ms = comm::settlements::NowMillis();
  row_.terminal = comm::GetTerminalId();
  row_.outcome = Outcome::kSent;
  row_.request = request_;
  ProcessJournal::Get().Add(settings_, &row_);
  // On the disk while the request travels: a flush costs about what a
  // short answer takes, and the call waits for it only at its end.
  if (row_.id != 0) flush_ = ProcessJournal::Get().FlushBeside();
}

void SettleRecord::Posted(const comm::PostInfo& info, long long duration_ms,
                          const std::string& answer,
                          const std::string& failure) {
  posted_ = true;
  row_.status = info.status;
  row_.duration_ms = duration_ms;
  if (answer.empty()) {
    row_.outcome = info.request_sent ? Outcome::kUnknown : Outcome::kNotSent;
    row_.cause = failure;
    return;
  }
  if (keep_texts_) row_.reply = answer;
  Json::Value reply;
  const Json::Value* flag = nullptr;
  if (comm::ParseJson(answer, &reply) && reply.isObject() &&
      reply.isMember("flag")) {
    flag = &reply["flag"];
  }
  if (flag == nullptr) {
    row_.outcome = Outcome::kUnknown;
    row_.cause = kNoFlag;
  } else if (comm::JsonText(*flag) == kBookedFlag) {
    row_.outcome = Outcome::kBooked;
  } else {
    row_.outcome = Outcome::kRefused;
    row_.cause = comm::JsonText(reply["cause"]);
  }
}

void SettleRecord::Finish(const std::string& error) {
  if (finished_) return;
  finished_ = true;
  if (!enabled_) return;
  if (!error.empty()) row_.his_error = JournalText(error);
  if (!sending_) {
    // Failed before the post: one row, whole.
    row_.started_ms = comm::settlements::NowMillis();
    row_.terminal = comm::GetTerminalId();
    row_.outcome = Outcome::kNotSent;
    row_.cause = row_.his_error;
    row_.request = request_;
  } else if (!posted_) {
    // The post itself failed unexpectedly: it may have gone out.
    row_.outcome = Outcome::kUnknown;
    row_.cause = row_.his_error;
  }
  if (!keep_texts_) {
    row_.cause.clear();
    row_.request.clear();
    row_.reply.clear();
    row_.his_error.clear();
  }
  if (flush_.joinable()) flush_.join();
  if (row_.id == 0 && !sending_) {
    ProcessJournal::Get().Add(settings_, &row_);
  } else if (row_.id != 0) {
    ProcessJournal::Get().Complete(settings_, row_);
  }
}

}  // namespace varno
