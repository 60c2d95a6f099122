#include "common/json/json.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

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

}  // namespace

bool ParseJson(const std::string& text, Json::Value* out) {
  *out = Json::Value();
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = false;
  builder["stackLimit"] = kMaxNesting;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  std::string errors;
  try {
    // The reader throws instead of returning false when the nesting limit is
    // exceeded.
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed,
                       &errors)) {
      return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  out->swap(parsed);
  return true;
}

std::string WriteCompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  // Raw bytes out: GBK or other non-UTF-8 bytes handed through by the HIS must
  // reach the wire exactly as they came in.
  builder["emitUTF8"] = true;
  builder["commentStyle"] = "None";
  std::string text = Json::writeString(builder, value);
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
