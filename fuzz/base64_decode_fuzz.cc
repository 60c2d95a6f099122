// Base64 of the service: tokens and enciphered members arrive as base64 text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/codec/crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string decoded = comm::Base64Decode(text);
  // Four characters make at most three bytes; a short last group fewer.
  if (decoded.size() > size / 4 * 3 + 2) __builtin_trap();
  // Whatever the library encodes, line breaks included, decodes to itself.
  if (comm::Base64Decode(comm::Base64Encode(data, size)) != text) {
    __builtin_trap();
  }
  return 0;
}
