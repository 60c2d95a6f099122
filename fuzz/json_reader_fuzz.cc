// Any text through ParseJson, held to what jsoncpp alone reads with the same
// settings: the same verdict, the same account of a fault, the same value.

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "common/json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Json::Value value;
  std::string errors;
  const bool ok = comm::ParseJson(text, &value, &errors);

  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = false;
  builder["stackLimit"] = 1000;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value expected;
  std::string expected_errors;
  bool expected_ok;
  try {
    expected_ok = reader->parse(text.data(), text.data() + text.size(),
                                &expected, &expected_errors);
  } catch (const std::exception& failure) {
    expected_ok = false;
    expected_errors = failure.what();
  }
  if (ok != expected_ok) __builtin_trap();
  if (ok && !(value == expected &&
              comm::WriteCompactJson(value) ==
                  comm::WriteCompactJson(expected))) {
    __builtin_trap();
  }
  if (!ok && (errors != expected_errors || !value.isNull())) __builtin_trap();
  return 0;
}
