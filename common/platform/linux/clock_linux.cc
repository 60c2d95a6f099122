#include <time.h>

#include "common/platform/clock.h"

namespace comm {
namespace platform {

uint64_t MonotonicMillis() {
  timespec now{};
  // CLOCK_MONOTONIC cannot fail on Linux for a valid pointer; a zero reading
  // would only make a cache look older, never younger.
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  return static_cast<uint64_t>(now.tv_sec) * 1000u +
         static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace platform
}  // namespace comm
