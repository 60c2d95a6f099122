#ifndef COMMON_SETTLEMENTS_SETTLEMENTJOURNAL_H_
#define COMMON_SETTLEMENTS_SETTLEMENTJOURNAL_H_

#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace comm {
namespace settlements {

// What became of one settlement.
enum class Outcome {
  kSent,     // posted; its process has not finished with it
  kBooked,   // the service answered with flag "1"
  kRefused,  // the service answered with another flag
  kUnknown,  // sent, but no complete answer came
  kNotSent,  // failed before any byte of it left the workstation
};

// The journal's word for each outcome: "sent", "booked", "refused",
// "unknown", "not sent".
const char* OutcomeName(Outcome outcome);

// One row of the journal. Texts are UTF-8; `request`, `reply` and
// `his_error` are empty unless the texts were kept ("full").
struct Settlement {
  long long id = 0;
  // Milliseconds since 1970 (UTC) when the row was written.
  long long started_ms = 0;
  std::string funid;
  // Of the request text exactly as the HIS passed it, in its code page.
  std::string request_sha256;
  long long request_bytes = 0;
  long long pid = 0;
  std::string terminal;
  Outcome outcome = Outcome::kSent;
  // The HTTP status of the answer; 0 when none came.
  long status = 0;
  // How long the post took; -1 when there was none.
  long long duration_ms = -1;
  // The service's cause of a refusal, or why no answer came or nothing was
  // sent.
  std::string cause;
  std::string request;
  // The service's answer as the HIS received it (or would have, had its
  // buffer been large enough).
  std::string reply;
  // The error text the HIS received; empty when the call succeeded.
  std::string his_error;
};

// Milliseconds since 1970 (UTC), now.
long long NowMillis();

// How long a settlement may still be under way: the longest timeout a
// post can have, and a margin. A row left "sent" for longer was abandoned.
constexpr long long kLongestPostMs = (3600LL + 600LL) * 1000LL;

// What a row says now: a "sent" row whose process has ended, or that is
// older than kLongestPostMs at `now_ms`, will never be completed and reads
// as unknown.
Outcome Reading(const Settlement& settlement, long long now_ms);

// The journal's file for the library in `module_directory` (ending in the
// separator): settlements.db beside the library when this user may write
// there and it does not lie under /usr, else in the user's state folder
// ($XDG_STATE_HOME/varno, ~/.local/state/varno). On Windows always in the
// user's LocalAppData\varno. Empty when there is no such folder.
std::string JournalPath(const std::string& module_directory);

// Which rows List returns.
struct Query {
  // Only rows started at or after this time (milliseconds since 1970).
  long long since_ms = 0;
  // Only rows whose Reading() is unknown.
  bool unknown_only = false;
};

// The SQLite file of the settlements: one table, write-ahead logging, so
// several processes may write and read it at once. A row is in the file when
// Add or Complete returns, so it outlives the death of the process that
// wrote it; FlushToDisk puts it on the disk, where it outlives a power cut
// too. A flush takes a few milliseconds, so it is left to the caller, who
// can run it beside other work. One thread at a time per object, but for
// FlushToDisk; every failure comes back with SQLite's text and changes
// nothing.
class SettlementJournal {
 public:
  ~SettlementJournal();
  SettlementJournal(const SettlementJournal&) = delete;
  SettlementJournal& operator=(const SettlementJournal&) = delete;

  // Opens the journal at `path`, made (only its user may read or write it)
  // with its folder when missing. Null with the reason otherwise.
  static std::unique_ptr<SettlementJournal> Create(const std::string& path,
                                                   std::string* error);
  // Opens a journal that exists, for reading; null with the reason
  // otherwise ("no settlement journal at PATH" when there is none).
  static std::unique_ptr<SettlementJournal> OpenExisting(
      const std::string& path, std::string* error);

  // Writes `settlement` as a new row and sets its id.
  bool Add(Settlement* settlement, std::string* error);
  // Writes the outcome, status, duration, cause, reply and HIS error text
  // of `settlement` into its row.
  bool Complete(const Settlement& settlement, std::string* error);
  // Removes the rows started before `oldest_ms`; how many, or -1.
  int RemoveStartedBefore(long long oldest_ms, std::string* error);
  // Rows by `query`, oldest first, read at `now_ms`.
  bool List(const Query& query, long long now_ms,
            std::vector<Settlement>* rows, std::string* error);
  // Row `id`; false with "no settlement N" when there is none.
  bool Find(long long id, Settlement* row, std::string* error);
  // Puts every row written so far (by any process) on the disk. Any thread,
  // also while another uses the object.
  bool FlushToDisk(std::string* error) const;

 private:
  SettlementJournal(sqlite3* db, const std::string& path);
  static std::unique_ptr<SettlementJournal> Open(const std::string& path,
                                                 int flags,
                                                 std::string* error);
  bool Execute(const char* sql, std::string* error);

  sqlite3* db_;
  const std::string path_;
};

}  // namespace settlements
}  // namespace comm

#endif  // COMMON_SETTLEMENTS_SETTLEMENTJOURNAL_H_
