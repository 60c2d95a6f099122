#ifndef COMMON_LOGGING_CALL_LINE_H_
#define COMMON_LOGGING_CALL_LINE_H_

#include <string>

namespace comm {

// One line in the log for each call of a library's export, written when the
// call returns:
//   call business_handle funid=1101 address=http://host/ http=200
//   exchanges=2 ms=35 outcome=ok
// funid is the first function identifier noted during the call (the HIS
// request's, else the library's own first request), address and http those
// of the last exchange with the service ("-" when there was none). Only
// these: no text of a request, reply or error, so no personal data, goes
// into the line. INFO when the call succeeded, WARNING when it failed; the
// journal gets each value as a field of its own (VARNO_EXPORT, VARNO_FUNID,
// VARNO_ADDRESS, VARNO_HTTP_STATUS, VARNO_EXCHANGES, VARNO_DURATION_MS,
// VARNO_OUTCOME). The call is this thread's current one while the object
// lives.
class ExportCall {
 public:
  explicit ExportCall(const char* export_name);
  // Writes the line, with outcome "unfinished" when Return() was not called.
  ~ExportCall();
  ExportCall(const ExportCall&) = delete;
  ExportCall& operator=(const ExportCall&) = delete;

  // Writes the line with outcome "ok" for 0, "failed" otherwise, and
  // returns `rc`.
  int Return(int rc);

 private:
  friend void NoteCallFunction(const std::string& funid);
  friend void NoteCallExchange(const std::string& address, long status);

  void Write(const char* outcome);

  const char* export_;
  ExportCall* outer_;
  long long started_ms_;
  bool written_ = false;
  std::string funid_;
  std::string address_;
  long status_ = 0;
  int exchanges_ = 0;
};

// For this thread's current call, if any: the function identifier of a
// request (kept when it is the first; letters, digits, ".", "_" and "-"
// only, at most 40 of them), and an exchange with the service that ended
// with `status` (0 when no answer came). `address` must be fit for the log
// (comm::http::AddressForLog).
void NoteCallFunction(const std::string& funid);
void NoteCallExchange(const std::string& address, long status);

}  // namespace comm

#endif  // COMMON_LOGGING_CALL_LINE_H_
