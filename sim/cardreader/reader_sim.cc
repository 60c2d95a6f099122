/*
 * Backs each exported function of the simulated card-reader libraries with one Call object. Its
 * constructor rereads the scenario file named by VARNO_CARDREADER_SCENARIO. In and Out record what
 * the caller passed. Write, Fails, Result and Fail fill the caller's buffers and set the result.
 * The destructor then appends the function name, inputs, result and zero-fill flag as one compact
 * JSON line to the file named by VARNO_CARDREADER_LOG. Encipher and DecipherPiece are a
 * hexadecimal XOR pair, keyed by DesKey.
 */
#include "sim/cardreader/reader_sim.h"

#include <json/json.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "common/codec/text.h"

namespace reader_sim {
namespace {

constexpr char kDefaultDesKey[] = "pqvwmxhocsfeg!!!";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// An unset variable reads as empty: ReadScenario's open then fails, and the destructor writes no
// log.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Any failure gives an empty object, so callers can index it without checks: no file, text that is
// not JSON, or a top level that is not an object.
Json::Value ReadScenario() {
  Json::Value scenario(Json::objectValue);
  std::ifstream in(Env("VARNO_CARDREADER_SCENARIO"), std::ios::binary);
  if (!in) return scenario;
  Json::CharReaderBuilder builder;
  std::string errors;
  Json::Value parsed;
  if (Json::parseFromStream(builder, in, &parsed, &errors) &&
      parsed.isObject()) {
    scenario = parsed;
  }
  return scenario;
}

// Falls back to the unconverted UTF-8 bytes when they cannot be converted, so the caller still
// gets some text.
std::string Locale(const std::string& utf8) {
  try {
    return comm::Utf8ToAnsi(utf8);
  } catch (const comm::ConversionError&) {
    return utf8;
  }
}

// strchr also finds the terminating zero of kHexDigits, hence the separate test for '\0'. 'A'
// gives 10, while lower-case 'a' gives -1.
int HexValue(char c) {
  const char* at = std::strchr(kHexDigits, c);
  return c != '\0' && at != nullptr ? static_cast<int>(at - kHexDigits) : -1;
}

}  // namespace

Call::Call(const char* function)
    : function_(function), scenario_(ReadScenario()) {
  log_["fn"] = function_;
  log_["in"] = Json::Value(Json::arrayValue);
}

// With no log file set, nothing is written. result_ starts at -1, so a call that never reaches
// Result, Fail or a scripted failure logs -1.
Call::~Call() {
  std::string path = Env("VARNO_CARDREADER_LOG");
  if (path.empty()) return;
  log_["zeroed"] = zeroed_;
  log_["result"] = result_;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << Json::writeString(builder, log_) << "\n";
}

// Empty both when there is no card object and when the member is missing or not a string.
std::string Call::Card(const char* name) const {
  const Json::Value& card = scenario_["card"];
  if (!card.isObject() || !card[name].isString()) return std::string();
  return card[name].asString();
}

void Call::In(int value) { log_["in"].append(value); }

void Call::In(const char* text, size_t size) {
  std::string value(text, strnlen(text, size));
  // The log is UTF-8; the caller speaks the locale's character set.
  log_["in"].append(comm::AnsiToUtf8(value));
}

// zeroed_ starts true and only ever turns false, at the first nonzero byte, where the scan stops.
void Call::Out(const char* buffer, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (buffer[i] != '\0') {
      zeroed_ = false;
      return;
    }
  }
}

void Call::Write(char* buffer, size_t size, const std::string& utf8) const {
  std::string text = Locale(utf8);
  const Json::Value& unterminated = scenario_["unterminated"];
  bool fill = false;
  if (unterminated.isArray()) {
    for (const Json::Value& name : unterminated) {
      if (name.isString() && name.asString() == function_) fill = true;
    }
  }
  // With size 8 and text "abc", the buffer ends as "abc*****" with no zero; a longer text fills
  // all 8 bytes with its first 8.
  if (fill) {
    std::memset(buffer, '*', size);
    std::memcpy(buffer, text.data(), text.size() < size ? text.size() : size);
    return;
  }
  // Cut so the zero still fits: with size 4, "abcdef" gives "abc" and a zero, while "ab" gives
  // "ab" and a zero.
  size_t length = text.size() < size ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

// result_ is set here, so the log shows the failure even when the caller returns without calling
// Result.
bool Call::Fails(char* error, size_t size) {
  const Json::Value& text = scenario_["fail"][function_];
  if (!text.isString()) return false;
  if (error != nullptr) Write(error, size, text.asString());
  result_ = -1;
  return true;
}

int Call::Result(int result) {
  result_ = result;
  return result;
}

int Call::Fail(char* error, size_t size, const std::string& text) {
  if (error != nullptr) Write(error, size, text);
  return Result(-1);
}

// Each byte is XORed with key bytes 0 to 3 in turn (fewer if the key is shorter) and written as
// two upper-case digits. With an empty key, "AB" becomes "4142".
std::string Call::Encipher(const std::string& plain, const std::string& key) {
  std::string cipher;
  for (size_t i = 0; i < plain.size(); ++i) {
    unsigned char mask =
        key.empty() ? 0 : static_cast<unsigned char>(key[(i % 4) % key.size()]);
    unsigned char byte = static_cast<unsigned char>(plain[i]) ^ mask;
    cipher += kHexDigits[byte >> 4];
    cipher += kHexDigits[byte & 0x0f];
  }
  return cipher;
}

bool Call::DecipherPiece(const std::string& piece, const std::string& key,
                         std::string* plain) {
  // The short last piece Encipher makes of fewer than 4 bytes is refused here, as is any non-hex
  // digit.
  if (piece.size() != 8) return false;
  plain->clear();
  for (size_t i = 0; i < 4; ++i) {
    int high = HexValue(piece[2 * i]);
    int low = HexValue(piece[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    unsigned char mask =
        key.empty() ? 0 : static_cast<unsigned char>(key[i % key.size()]);
    *plain += static_cast<char>(((high << 4) | low) ^ mask);
  }
  return true;
}

std::string Call::DesKey() const {
  const Json::Value& key = scenario_["des_key"];
  return key.isString() ? key.asString() : kDefaultDesKey;
}

}  // namespace reader_sim
