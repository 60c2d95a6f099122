#include "common/json/json.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "common/json/plain_reader.h"

namespace comm {
namespace {

// Deep enough for every message of the system, shallow enough that the
// recursive reader, writer and destructor of jsoncpp stay far from the end of
// a thread's stack even under AddressSanitizer.
constexpr int kMaxNesting = 1000;

// Shortest "%.*g" form that reads back as the same double, so 0.1 gives "0.1"
// and not the 17-digit expansion.
std::string ShortestReal(double number) {
  if (!std::isfinite(number)) {
    return std::isnan(number) ? "nan" : (number < 0 ? "-inf" : "inf");
  }
  char buffer[40];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof(buffer), "%.*g", precision, number);
    if (std::strtod(buffer, nullptr) == number) break;
  }
  return buffer;
}

// Building the reader settings costs more than parsing a short message, so
// they are built once; each parse still gets a reader of its own, so threads
// never share parser state. Plain statics: a library unloaded by its host
// must not leave them behind.
const Json::CharReaderBuilder& ReaderSettings() {
  static const Json::CharReaderBuilder settings = [] {
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    builder["stackLimit"] = kMaxNesting;
    return builder;
  }();
  return settings;
}

// jsoncpp's compact writer settings. Only real numbers are still written by
// jsoncpp: their form (17 significant digits, ".0" added to whole numbers,
// the decimal comma of some locales turned into a point) is the one every
// existing message has, and reals are rare enough not to matter for speed.
const Json::StreamWriterBuilder& WriterSettings() {
  static const Json::StreamWriterBuilder settings = [] {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    // Raw bytes out: GBK or other non-UTF-8 bytes handed through by the HIS
    // must reach the wire exactly as they came in.
    builder["emitUTF8"] = true;
    builder["commentStyle"] = "None";
    return builder;
  }();
  return settings;
}

// Bytes that jsoncpp's writer escapes when it emits UTF-8 as it stands: the
// quote, the backslash and the control characters. Everything from 0x20 up,
// DEL and every byte of 0x80 and above included, passes unchanged.
struct EscapeTable {
  bool escaped[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) escaped[c] = true;
    escaped[static_cast<unsigned char>('"')] = true;
    escaped[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr EscapeTable kEscape;

void AppendEscape(unsigned char c, std::string* out) {
  switch (c) {
    case '"':
      out->append("\\\"", 2);
      return;
    case '\\':
      out->append("\\\\", 2);
      return;
    case '\b':
      out->append("\\b", 2);
      return;
    case '\f':
      out->append("\\f", 2);
      return;
    case '\n':
      out->append("\\n", 2);
      return;
    case '\r':
      out->append("\\r", 2);
      return;
    case '\t':
      out->append("\\t", 2);
      return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out->append(escape, sizeof(escape));
    }
  }
}

// Whether any of the eight bytes of `word` is escaped: a control character,
// the quote or the backslash. Exact for the word as a whole, which is all a
// skip over unescaped text needs.
inline bool AnyEscaped(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  auto has_zero = [](uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  const uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
  return (below_space | has_zero(word ^ (kOnes * '"')) |
          has_zero(word ^ (kOnes * '\\'))) != 0;
}

}  // namespace

void AppendJsonString(const char* begin, const char* end, std::string* out) {
  out->push_back('"');
  const char* run = begin;
  for (const char* p = begin; p != end; ++p) {
    // Long texts are mostly plain: step over eight plain bytes at a time.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof(word));
      if (AnyEscaped(word)) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!kEscape.escaped[c]) continue;
    out->append(run, p);
    AppendEscape(c, out);
    run = p + 1;
  }
  out->append(run, end);
  out->push_back('"');
}

namespace {

// What the compact text of `value` takes, counting no escapes: enough to
// write a megabyte message into one allocation instead of a dozen growing
// ones.
size_t SizeWithoutEscapes(const Json::Value& value) {
  switch (value.type()) {
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      return value.getString(&begin, &end) ? 2 + (end - begin) : 0;
    }
    case Json::arrayValue: {
      size_t size = 2;
      for (const Json::Value& element : value) {
        size += 1 + SizeWithoutEscapes(element);
      }
      return size;
    }
    case Json::objectValue: {
      size_t size = 2;
      for (auto it = value.begin(); it != value.end(); ++it) {
        const char* end = nullptr;
        const char* begin = it.memberName(&end);
        size += 4 + (end - begin) + SizeWithoutEscapes(*it);
      }
      return size;
    }
    default:
      return 24;
  }
}

template <typename Integer>
void AppendInteger(Integer number, std::string* out) {
  char digits[24];
  const std::to_chars_result result =
      std::to_chars(digits, digits + sizeof(digits), number);
  out->append(digits, result.ptr);
}

// Writes what jsoncpp's StreamWriterBuilder writes with no indentation,
// emitUTF8 and no comments, byte for byte: members in the byte order of
// their names (the order of jsoncpp's member map, which iteration follows),
// "," and ":" without blanks, "{}" and "[]" for empty containers.
void AppendValue(const Json::Value& value, std::string* out) {
  switch (value.type()) {
    case Json::nullValue:
      out->append("null", 4);
      return;
    case Json::intValue:
      AppendInteger(static_cast<int64_t>(value.asLargestInt()), out);
      return;
    case Json::uintValue:
      AppendInteger(static_cast<uint64_t>(value.asLargestUInt()), out);
      return;
    case Json::realValue:
      out->append(Json::writeString(WriterSettings(), value));
      return;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      // jsoncpp writes nothing at all for a string without storage.
      if (value.getString(&begin, &end)) AppendJsonString(begin, end, out);
      return;
    }
    case Json::booleanValue:
      if (value.asBool()) {
        out->append("true", 4);
      } else {
        out->append("false", 5);
      }
      return;
    case Json::arrayValue: {
      out->push_back('[');
      bool first = true;
      for (const Json::Value& element : value) {
        if (!first) out->push_back(',');
        first = false;
        AppendValue(element, out);
      }
      out->push_back(']');
      return;
    }
    case Json::objectValue: {
      out->push_back('{');
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (it != value.begin()) out->push_back(',');
        const char* end = nullptr;
        const char* begin = it.memberName(&end);
        AppendJsonString(begin, end, out);
        out->push_back(':');
        AppendValue(*it, out);
      }
      out->push_back('}');
      return;
    }
  }
}

}  // namespace

bool ParseJson(const std::string& text, Json::Value* out) {
  std::string ignored;
  return ParseJson(text, out, &ignored);
}

bool ParseJson(const std::string& text, Json::Value* out, std::string* error) {
  *out = Json::Value();
  Json::Value parsed;
  // Most texts are plain; building a jsoncpp reader alone costs more than
  // reading a short one this way.
  if (ReadPlainJson(text.data(), text.data() + text.size(), &parsed)) {
    out->swap(parsed);
    return true;
  }
  parsed = Json::Value();
  std::unique_ptr<Json::CharReader> reader(ReaderSettings().newCharReader());
  std::string errors;
  try {
    // The reader throws instead of returning false when the nesting limit is
    // exceeded.
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed,
                       &errors)) {
      *error = errors;
      return false;
    }
  } catch (const std::exception& failure) {
    *error = failure.what();
    return false;
  }
  out->swap(parsed);
  return true;
}

std::string WriteCompactJson(const Json::Value& value) {
  std::string text;
  const size_t size = SizeWithoutEscapes(value) + 1;
  text.reserve(size + size / 64);
  AppendValue(value, &text);
  text.push_back('\n');
  return text;
}

std::string JsonText(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return std::string();
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (!value.getString(&begin, &end)) return std::string();
      return std::string(begin, end);
    }
    case Json::intValue: {
      char buffer[24];
      std::snprintf(buffer, sizeof(buffer), "%" PRId64,
                    static_cast<int64_t>(value.asLargestInt()));
      return buffer;
    }
    case Json::uintValue: {
      char buffer[24];
      std::snprintf(buffer, sizeof(buffer), "%" PRIu64,
                    static_cast<uint64_t>(value.asLargestUInt()));
      return buffer;
    }
    case Json::realValue:
      return ShortestReal(value.asDouble());
    case Json::booleanValue:
      return value.asBool() ? "true" : "false";
    case Json::arrayValue:
      return "array object";
    case Json::objectValue:
      return "object";
  }
  return std::string();
}

}  // namespace comm
