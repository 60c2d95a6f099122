#include "common/json/plain_reader.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace comm {
namespace {

// Far below jsoncpp's own limit, so that a text this reader gives up on for
// its depth is still read, or refused, by jsoncpp.
constexpr int kMaxDepth = 200;

// The byte a short escape stands for; 0 for \u and faults, which are
// jsoncpp's to read.
char ShortEscape(char letter) {
  switch (letter) {
    case '"':
    case '\\':
    case '/':
      return letter;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

class PlainReader {
 public:
  PlainReader(const char* begin, const char* end) : at_(begin), end_(end) {}

  bool ReadDocument(Json::Value* root) {
    SkipBlanks();
    if (at_ == end_ || (*at_ != '{' && *at_ != '[')) return false;
    if (!ReadValue(root, 0)) return false;
    SkipBlanks();
    return at_ == end_;
  }

 private:
  void SkipBlanks() {
    while (at_ != end_ &&
           (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) {
      ++at_;
    }
  }

  // `value` is null, or a value an earlier member of the same name left.
  bool ReadValue(Json::Value* value, int depth) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '{':
        return ReadObject(value, depth + 1);
      case '[':
        return ReadArray(value, depth + 1);
      case '"': {
        const char* begin;
        const char* end;
        if (!ReadString(&begin, &end)) return false;
        Json::Value text(begin, end);
        value->swapPayload(text);
        return true;
      }
      case 't':
        return ReadWord("true", 4, Json::Value(true), value);
      case 'f':
        return ReadWord("false", 5, Json::Value(false), value);
      case 'n':
        return ReadWord("null", 4, Json::Value(), value);
      default:
        return ReadInteger(value);
    }
  }

  bool ReadObject(Json::Value* value, int depth) {
    if (depth > kMaxDepth) return false;
    Json::Value object(Json::objectValue);
    value->swapPayload(object);
    ++at_;
    SkipBlanks();
    if (at_ != end_ && *at_ == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      if (at_ == end_ || *at_ != '"') return false;
      const char* name_begin;
      const char* name_end;
      if (!ReadString(&name_begin, &name_end)) return false;
      if (name_end - name_begin >= (1 << 30)) return false;
      Json::Value* member = value->demand(name_begin, name_end);
      SkipBlanks();
      if (at_ == end_ || *at_ != ':') return false;
      ++at_;
      SkipBlanks();
      if (!ReadValue(member, depth)) return false;
      SkipBlanks();
      if (at_ == end_) return false;
      if (*at_ == '}') {
        ++at_;
        return true;
      }
      if (*at_ != ',') return false;
      ++at_;
      SkipBlanks();
    }
  }

  bool ReadArray(Json::Value* value, int depth) {
    if (depth > kMaxDepth) return false;
    Json::Value array(Json::arrayValue);
    value->swapPayload(array);
    ++at_;
    SkipBlanks();
    if (at_ != end_ && *at_ == ']') {
      ++at_;
      return true;
    }
    for (Json::ArrayIndex index = 0;; ++index) {
      if (!ReadValue(&(*value)[index], depth)) return false;
      SkipBlanks();
      if (at_ == end_) return false;
      if (*at_ == ']') {
        ++at_;
        return true;
      }
      if (*at_ != ',') return false;
      ++at_;
      SkipBlanks();
      // A trailing comma is jsoncpp's to judge.
      if (at_ != end_ && *at_ == ']') return false;
    }
  }

  // The bytes of the string at `at_` (its opening quote), unescaped: a piece
  // of the text itself when it holds no escape, else `unescaped_`, valid
  // until the next string is read.
  bool ReadString(const char** begin, const char** end) {
    const char* start = at_ + 1;
    const size_t left = static_cast<size_t>(end_ - start);
    const char* quote = static_cast<const char*>(std::memchr(start, '"', left));
    if (quote == nullptr) return false;
    const char* escape = static_cast<const char*>(
        std::memchr(start, '\\', static_cast<size_t>(quote - start)));
    if (escape == nullptr) {
      *begin = start;
      *end = quote;
      at_ = quote + 1;
      return true;
    }
    unescaped_.assign(start, escape);
    const char* p = escape;
    for (;;) {
      if (p == end_) return false;
      if (*p == '"') break;
      if (*p != '\\') {
        const char* run = p;
        while (p != end_ && *p != '"' && *p != '\\') ++p;
        unescaped_.append(run, p);
        continue;
      }
      if (end_ - p < 2) return false;
      const char decoded = ShortEscape(p[1]);
      if (decoded == 0) return false;
      unescaped_.push_back(decoded);
      p += 2;
    }
    *begin = unescaped_.data();
    *end = unescaped_.data() + unescaped_.size();
    at_ = p + 1;
    return true;
  }

  bool ReadWord(const char* word, size_t length, Json::Value literal,
                Json::Value* value) {
    if (static_cast<size_t>(end_ - at_) < length ||
        std::memcmp(at_, word, length) != 0) {
      return false;
    }
    at_ += length;
    value->swapPayload(literal);
    return true;
  }

  // Up to 18 digits, so that no value can overflow; a leading zero, a
  // fraction, an exponent or a longer number is jsoncpp's.
  bool ReadInteger(Json::Value* value) {
    const char* p = at_;
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* digits = p;
    int64_t number = 0;
    while (p != end_ && *p >= '0' && *p <= '9' && p - digits < 18) {
      number = number * 10 + (*p - '0');
      ++p;
    }
    const size_t count = static_cast<size_t>(p - digits);
    if (count == 0 || (*digits == '0' && count > 1)) return false;
    if (p != end_ &&
        ((*p >= '0' && *p <= '9') || *p == '.' || *p == 'e' || *p == 'E')) {
      return false;
    }
    at_ = p;
    Json::Value integer(
        static_cast<Json::LargestInt>(negative ? -number : number));
    value->swapPayload(integer);
    return true;
  }

  const char* at_;
  const char* const end_;
  std::string unescaped_;
};

}  // namespace

bool ReadPlainJson(const char* begin, const char* end, Json::Value* out) {
  return PlainReader(begin, end).ReadDocument(out);
}

}  // namespace comm
