#include <windows.h>

#include "common/platform/clock.h"

namespace comm {
namespace platform {

uint64_t MonotonicMillis() { return GetTickCount64(); }

}  // namespace platform
}  // namespace comm
