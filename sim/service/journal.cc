/*
 * Keeps a bounded record of the requests the service answered and renders it as JSON, plus the
 * base64 helpers that it and the fault code use. Add shrinks large entries, numbers them and drops
 * the oldest. ToJson, Clear and Connections read or empty the same deque, each under one mutex.
 * bytes_ stays equal to the summed Weight of the kept entries.
 */
#include "sim/service/journal.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "common/json/json.h"
#include "sim/service/wire.h"

namespace sim {
namespace {

const size_t kLargeBody = 1u << 20;

// The bytes an entry holds, near enough for a bound: its body, its reply and
// its parsed request, counted as large as the body it was read from.
size_t Weight(const JournalEntry& e) {
  // A parsed request counts as another copy of its body. Add drops the parsed request of bodies
  // over 1 MiB, so those count only once.
  size_t bytes = e.body.size() + e.reply.size() + e.target.size();
  if (!e.request.isNull()) bytes += e.body.size();
  for (const auto& h : e.headers) bytes += h.first.size() + h.second.size();
  return bytes;
}

}  // namespace

std::string EncodeBase64(const std::string& bytes) {
  if (bytes.empty()) return "";
  // EVP_EncodeBlock writes 4 digits per 3 bytes plus a terminating zero. For 5 bytes that needs 4
  // * 2 + 1 = 9 bytes of room, and the resize keeps the 8 digits.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                      reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<int>(bytes.size()));
  out.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return out;
}

bool IsBase64(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c != '\r' && c != '\n') digits += c;
  }
  // Padding is at most two '=' at the end, and an '=' anywhere else fails the character test
  // below. An empty text passes.
  if (digits.size() % 4 != 0) return false;
  size_t padding = 0;
  while (padding < 2 && padding < digits.size() &&
         digits[digits.size() - 1 - padding] == '=') {
    ++padding;
  }
  for (size_t i = 0; i < digits.size() - padding; ++i) {
    const unsigned char c = static_cast<unsigned char>(digits[i]);
    if (!std::isalnum(c) && c != '+' && c != '/') return false;
  }
  return true;
}

// A limit of 0 is raised to 1, so the newest entry can always stay.
Journal::Journal(size_t limit, size_t byte_limit)
    : limit_(std::max<size_t>(limit, 1)), byte_limit_(byte_limit) {}

void Journal::Add(JournalEntry entry) {
  // What ToJson never shows of a large entry is not kept either: a large
  // request would otherwise stay three times, as body, parsed request and
  // echoed reply.
  entry.reply_size = entry.reply.size();
  if (entry.reply.size() > kLargeBody) std::string().swap(entry.reply);
  if (entry.body.size() > kLargeBody) entry.request = Json::Value();
  // The trimming above runs before the lock, so only numbering and eviction are serialised. seq is
  // drawn under the lock, so numbers rise along the deque.
  std::lock_guard<std::mutex> lock(mutex_);
  entry.seq = next_seq_++;
  bytes_ += Weight(entry);
  entries_.push_back(std::move(entry));
  // The byte bound never drops the last entry, so one entry heavier than byte_limit_ stays alone.
  // Weight is recomputed on eviction and matches what was added, because kept entries are not
  // changed.
  while (entries_.size() > limit_ ||
         (bytes_ > byte_limit_ && entries_.size() > 1)) {
    bytes_ -= Weight(entries_.front());
    entries_.pop_front();
  }
}

std::string Journal::ToJson() const {
  Json::Value all(Json::arrayValue);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const JournalEntry& e : entries_) {
    Json::Value item(Json::objectValue);
    item["seq"] = Json::UInt64(e.seq);
    item["method"] = e.method;
    item["path"] = e.path;
    item["target"] = e.target;
    item["connection"] = e.connection;
    Json::Value headers(Json::arrayValue);
    for (const auto& h : e.headers) {
      Json::Value pair(Json::arrayValue);
      pair.append(IsUtf8(h.first) ? h.first : AsUtf8(h.first));
      pair.append(IsUtf8(h.second) ? h.second : AsUtf8(h.second));
      headers.append(pair);
    }
    item["headers"] = headers;
    // Large bodies would make the journal many times their size; they keep
    // only their raw bytes.
    const bool large = e.body.size() > kLargeBody;
    item["body_base64"] = EncodeBase64(e.body);
    item["body_size"] = Json::UInt64(e.body.size());
    if (!large && IsUtf8(e.body)) item["body_text"] = e.body;
    item["form"] = e.form;
    item["funid"] = e.funid;
    item["request"] = large ? Json::Value() : e.request;
    item["deciphered"] = e.deciphered;
    item["status"] = e.status;
    item["reply_size"] = Json::UInt64(e.reply_size);
    // A reply that Add dropped had a reply_size over kLargeBody, so it never shows up as an empty
    // reply_base64.
    if (e.reply_size <= kLargeBody)
      item["reply_base64"] = EncodeBase64(e.reply);
    item["fault"] = e.fault;
    all.append(item);
  }
  return comm::WriteCompactJson(all);
}

// next_seq_ is kept, so numbering continues after a clear.
size_t Journal::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t count = entries_.size();
  entries_.clear();
  bytes_ = 0;
  return count;
}

// A linear search for each entry keeps the order of first use; the time grows with entries times
// distinct connections.
std::vector<std::string> Journal::Connections() const {
  std::vector<std::string> out;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const JournalEntry& e : entries_) {
    if (std::find(out.begin(), out.end(), e.connection) == out.end()) {
      out.push_back(e.connection);
    }
  }
  return out;
}

}  // namespace sim
