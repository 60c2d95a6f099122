#include "common/json/member_edit.h"

#include <cstddef>
#include <string>

#include "common/json/json.h"

namespace comm {
namespace {

// Walks the text as the lenient reader reads it (comments allowed); every
// step leaves `at` on the first byte it has not consumed and fails at the
// end of the text.
class Scanner {
 public:
  explicit Scanner(const std::string& text) : text_(text) {}

  std::size_t at() const { return at_; }
  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
  void Advance() { ++at_; }

  // Blanks and comments.
  bool SkipSpace() {
    while (!AtEnd()) {
      char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++at_;
      } else if (text_.compare(at_, 2, "//") == 0) {
        std::size_t end = text_.find('\n', at_);
        at_ = end == std::string::npos ? text_.size() : end + 1;
      } else if (text_.compare(at_, 2, "/*") == 0) {
        std::size_t end = text_.find("*/", at_ + 2);
        if (end == std::string::npos) return false;
        at_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  bool SkipString() {
    if (Peek() != '"') return false;
    for (++at_; !AtEnd(); ++at_) {
      if (text_[at_] == '\\') {
        ++at_;
      } else if (text_[at_] == '"') {
        ++at_;
        return true;
      }
    }
    return false;
  }

  // Any value: a string, an object or array with whatever it holds, or a
  // bare word (number, true, false, null).
  bool SkipValue() {
    char c = Peek();
    if (c == '"') return SkipString();
    if (c == '{' || c == '[') {
      int depth = 0;
      while (!AtEnd()) {
        if (!SkipSpace()) return false;
        c = Peek();
        if (c == '"') {
          if (!SkipString()) return false;
          continue;
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        ++at_;
        if (depth == 0) return true;
      }
      return false;
    }
    std::size_t start = at_;
    while (!AtEnd() &&
           std::string(",}] \t\r\n/").find(text_[at_]) == std::string::npos) {
      ++at_;
    }
    return at_ > start;
  }

 private:
  const std::string& text_;
  std::size_t at_ = 0;
};

}  // namespace

bool SetObjectMember(std::string* text, const std::string& key,
                     const std::string& value_json) {
  Scanner scan(*text);
  if (!scan.SkipSpace() || scan.Peek() != '{') return false;
  scan.Advance();
  const std::size_t after_brace = scan.at();
  std::size_t last_value_end = std::string::npos;
  std::size_t found_start = std::string::npos;
  std::size_t found_end = std::string::npos;
  for (;;) {
    if (!scan.SkipSpace() || scan.AtEnd()) return false;
    if (scan.Peek() == '}') break;
    if (scan.Peek() == ',') {
      scan.Advance();
      continue;
    }
    const std::size_t name_start = scan.at();
    if (!scan.SkipString()) return false;
    Json::Value name;
    if (!ParseJson(text->substr(name_start, scan.at() - name_start), &name) ||
        !name.isString()) {
      return false;
    }
    if (!scan.SkipSpace() || scan.Peek() != ':') return false;
    scan.Advance();
    if (!scan.SkipSpace()) return false;
    const std::size_t value_start = scan.at();
    if (!scan.SkipValue()) return false;
    last_value_end = scan.at();
    if (name.asString() == key) {
      found_start = value_start;
      found_end = last_value_end;
    }
  }
  if (found_start != std::string::npos) {
    text->replace(found_start, found_end - found_start, value_json);
    return true;
  }
  std::string member;
  AppendJsonString(key.data(), key.data() + key.size(), &member);
  member += ":" + value_json;
  if (last_value_end == std::string::npos) {
    text->insert(after_brace, member);
  } else {
    text->insert(last_value_end, "," + member);
  }
  return true;
}

}  // namespace comm
