#ifndef STANDARD_SOURCE_SETTLE_SETTLERECORD_H_
#define STANDARD_SOURCE_SETTLE_SETTLERECORD_H_

#include <string>
#include <thread>

#include "common/config/ManagerConfig.h"
#include "common/http/HttpClientProxy.h"
#include "common/settlements/SettlementJournal.h"

namespace varno {

// The journal row of one settle_handle call that posts (a reply kept from an
// earlier call is no settlement of its own), so that a settlement whose
// answer was lost, or whose reply the HIS never stored, can be found again.
// The row is in the journal's file before the request leaves, so the HIS's
// death cannot lose it; it is flushed to the disk while the request
// travels, and the call returns only once it is there. Its completion is
// written when the call returns and reaches the disk with the next flush or
// the system's own writing: a power cut just after a call leaves the row
// reading as unknown, never missing. The journal never stops a settlement:
// when it cannot be written the call goes on as without it, and the
// library's log says why once per process. The caller's thread only.
class SettleRecord {
 public:
  // `his_request` is the request text exactly as the HIS passed it;
  // `settings` say what the journal keeps and must outlive this object.
  SettleRecord(const std::string& his_request,
               const comm::config::ManagerConfig& settings);
  // Completes the row as Finish() with no error text when the call ended
  // without it.
  ~SettleRecord();
  SettleRecord(const SettleRecord&) = delete;
  SettleRecord& operator=(const SettleRecord&) = delete;

  void set_funid(const std::string& funid) { row_.funid = funid; }
  // Just before the post: writes the row as "sent".
  void Sending();
  // After the post: `answer` is the service's reply (UTF-8) when one was
  // read, else empty with `failure` (UTF-8) saying why.
  void Posted(const comm::PostInfo& info, long long duration_ms,
              const std::string& answer, const std::string& failure);
  // At the end of the call, with the error text the HIS received in its
  // code page (empty when the reply reached it): writes the row, completed,
  // or whole as "not sent" when the call failed before the post.
  void Finish(const std::string& error);

 private:
  const comm::config::ManagerConfig& settings_;
  comm::settlements::Settlement row_;
  // The request text in UTF-8, when texts are kept.
  std::string request_;
  // From settle_journal: "off" writes nothing, "outcome" no texts.
  bool enabled_ = false;
  bool keep_texts_ = false;
  bool sending_ = false;
  bool posted_ = false;
  bool finished_ = false;
  // Flushes the row written by Sending(); joined by Finish().
  std::thread flush_;
};

}  // namespace varno

#endif  // STANDARD_SOURCE_SETTLE_SETTLERECORD_H_
