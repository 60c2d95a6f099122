// The first LoadHardwareInfo of a process pays for every reader of the
// fingerprint; this measures that cost on the machine at hand and how many
// child processes it needed (a child only where no direct reader answers).

#include <chrono>
#include <cstdio>

#include "common/fingerprint/fingerprint.h"
#include "common/platform/process.h"

int main() {
  using Clock = std::chrono::steady_clock;
  const int children_before = comm::platform::ChildProcessesStarted();

  const Clock::time_point start = Clock::now();
  comm::LoadHardwareInfo();
  const Clock::time_point first = Clock::now();
  comm::LoadHardwareInfo();
  const Clock::time_point second = Clock::now();

  const double first_ms =
      std::chrono::duration<double, std::milli>(first - start).count();
  const double again_us =
      std::chrono::duration<double, std::micro>(second - first).count();
  std::printf("identifier length %zu\n", comm::GetTerminalId().size());
  std::printf("later call %.1f us\n", again_us);
  std::printf("figure first_load_ms %.2f\n", first_ms);
  std::printf("figure child_processes %d\n",
              comm::platform::ChildProcessesStarted() - children_before);
  return 0;
}
