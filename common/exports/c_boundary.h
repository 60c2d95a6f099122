#ifndef COMMON_EXPORTS_C_BOUNDARY_H_
#define COMMON_EXPORTS_C_BOUNDARY_H_

// What both libraries a HIS loads do at their C boundary: take the HIS's
// texts, hand results back within the caller's buffers, and say so in the
// same words when a result does not fit.

#include <cstddef>
#include <cstring>
#include <string>

namespace comm {
namespace exports {

// The start of the error text of a result too large for its buffer; the size
// the result needed follows it.
inline constexpr char kInsufficientOutput[] =
    "Insufficient output memory: return data's size:";

// A text of the HIS; a null pointer is an empty text.
inline std::string In(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

// Copies `text` and its NUL when they fit in `size` bytes; otherwise leaves
// the buffer alone and says so.
inline bool Out(char* buffer, std::size_t size, const std::string& text) {
  if (text.size() >= size) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace exports
}  // namespace comm

#endif  // COMMON_EXPORTS_C_BOUNDARY_H_
