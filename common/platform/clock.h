#ifndef COMMON_PLATFORM_CLOCK_H_
#define COMMON_PLATFORM_CLOCK_H_

#include <cstdint>

namespace comm {
namespace platform {

// Milliseconds of a monotonic clock; 64-bit, so it never wraps.
uint64_t MonotonicMillis();

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_CLOCK_H_
