#ifndef SIM_SERVICE_JOURNAL_H_
#define SIM_SERVICE_JOURNAL_H_

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// One request as it arrived and what was answered.
struct JournalEntry {
  uint64_t seq = 0;  // set by the journal
  std::string method;
  std::string path;
  std::string target;      // path with its query, as sent
  std::string connection;  // remote address:port of the client connection
  // Header fields as the HTTP library parsed them: names and values without
  // the colon; the library keeps them ordered by name, not as received, and
  // drops a line without a colon.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // raw bytes
  std::string form;  // "json", "xml" or "invalid"
  std::string funid;
  Json::Value request;     // the request as UTF-8 JSON (null when invalid)
  Json::Value deciphered;  // plain texts of enciphered members
  int status = 0;          // the HTTP status sent, a fault's included
  std::string reply;      // raw bytes sent back (before any fault rewrote them)
  size_t reply_size = 0;  // set by the journal, which may drop a large reply
  std::string fault;      // the fault applied, if any
};

// Every request the service saw, oldest first, up to `limit` entries and
// about `byte_limit` bytes of bodies, replies and parsed requests (older ones
// are dropped, their numbers are not reused; the newest is always kept).
// Thread-safe.
class Journal {
 public:
  Journal(size_t limit, size_t byte_limit);
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  void Add(JournalEntry entry);
  // JSON array of the entries, bodies in base64 (see the README).
  std::string ToJson() const;
  // Number of entries dropped.
  size_t Clear();
  // Distinct connection ids among the kept entries, in order of first use.
  std::vector<std::string> Connections() const;

 private:
  const size_t limit_;
  const size_t byte_limit_;
  mutable std::mutex mutex_;
  std::deque<JournalEntry> entries_;
  size_t bytes_ = 0;  // Weight() of the kept entries
  uint64_t next_seq_ = 1;
};

// Standard base64 without line breaks.
std::string EncodeBase64(const std::string& bytes);
// Whether `text` is standard base64 with its padding, line breaks allowed:
// what comm::Base64Decode reads without guessing.
bool IsBase64(const std::string& text);

}  // namespace sim

#endif  // SIM_SERVICE_JOURNAL_H_
