#ifndef COMMON_PLATFORM_PROCESS_H_
#define COMMON_PLATFORM_PROCESS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace comm {
namespace platform {

enum class ProcessStatus {
  kExited,       // ended by itself; see `exit_code`
  kSignaled,     // ended by a signal it did not get from us
  kTimedOut,     // still running at the deadline; killed and reaped
  kPipeFailed,   // the output pipe could not be created; nothing started
  kSpawnFailed,  // the program could not be found or started
};

struct ProcessLimits {
  int timeout_ms = 10000;
  size_t max_output = 10000;
};

struct ProcessResult {
  ProcessStatus status = ProcessStatus::kSpawnFailed;
  int exit_code = -1;
  // Standard output and standard error as they arrived on the one pipe, cut
  // at `max_output` bytes.
  std::string output;
};

// Runs `argv` (argv[0] is an absolute path, or a bare name looked up in the
// fixed system directories /usr/sbin, /usr/bin, /sbin, /bin, never in $PATH)
// without a shell, stdin from /dev/null, stdout and stderr into one pipe, in a
// process group of its own. Reads until end of output or `max_output` bytes,
// then closes its end of the pipe; a child still running at the deadline is
// killed with its whole group. The child is always reaped and no descriptor
// stays open, whatever happens. A host that ignores SIGCHLD cannot tell us the
// exit status: the child then counts as exited with 0.
// Returns false, with `error` set, only when nothing could be started.
bool RunProcess(const std::vector<std::string>& argv,
                const ProcessLimits& limits, ProcessResult* result,
                std::string* error);

// Whether a process with this identifier is running (or, being another
// user's, cannot be asked: it then counts as running).
bool ProcessRunning(long long pid);

// How many child processes RunProcess has started in this process.
int ChildProcessesStarted();

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_PROCESS_H_
