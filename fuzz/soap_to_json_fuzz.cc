// The XML answer of a service: read into JSON by a fixed vocabulary.

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/json/json.h"
#include "common/soap/soap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  const std::string json = comm::SoapToJson(xml);
  // Either nothing or a JSON object that the library itself can read.
  if (!json.empty()) {
    Json::Value value;
    if (!comm::ParseJson(json, &value) || !value.isObject()) __builtin_trap();
  }
  return 0;
}
