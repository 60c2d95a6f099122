#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "common/platform/linux/fd_linux.h"
#include "common/platform/linux/spawn_linux.h"
#include "common/platform/process.h"

extern char** environ;

namespace comm {
namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_children_started{0};

// A started child that is always reaped: the destructor kills and waits for
// whatever the caller left running.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ~ChildProcess() {
    if (!reaped_) {
      KillGroup();
      int status = 0;
      Reap(0, &status);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for the end of the child until `deadline`; kills it then.
  void WaitUntil(Clock::time_point deadline, ProcessResult* result) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      int status = 0;
      if (Reap(WNOHANG, &status)) {
        // Anything the command left behind in its group would hold our pipe
        // or outlive us; the group is ours to end.
        KillGroup();
        Describe(status, result);
        return;
      }
      Clock::time_point now = Clock::now();
      if (now >= deadline) break;
      std::this_thread::sleep_for(
          std::min<Clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    KillGroup();
    int status = 0;
    Reap(0, &status);
    result->status = ProcessStatus::kTimedOut;
    result->exit_code = -1;
  }

 private:
  void KillGroup() {
    kill(-pid_, SIGKILL);
    if (!reaped_) kill(pid_, SIGKILL);
  }

  // True once the child has been collected (or cannot be: a host that
  // ignores SIGCHLD has the kernel collect it, which waitpid reports as
  // ECHILD).
  bool Reap(int flags, int* status) {
    for (;;) {
      pid_t got = waitpid(pid_, status, flags);
      if (got == pid_) {
        reaped_ = true;
        return true;
      }
      if (got == 0) return false;
      if (errno == EINTR) continue;
      reaped_ = true;
      *status = 0;
      return true;
    }
  }

  static void Describe(int status, ProcessResult* result) {
    if (WIFSIGNALED(status)) {
      result->status = ProcessStatus::kSignaled;
      result->exit_code = -1;
    } else {
      result->status = ProcessStatus::kExited;
      result->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }

  pid_t pid_;
  bool reaped_ = false;
};

// Only the system's own directories: the host's $PATH must not decide which
// program reads the hardware.
// A program named by its path is checked here too: where the spawn cannot
// report a failed exec (user-mode emulators run vfork as fork), a missing
// program would otherwise look started and exit 127.
std::string ResolveProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    return access(name.c_str(), X_OK) == 0 ? name : std::string();
  }
  static const char* const kDirectories[] = {"/usr/sbin", "/usr/bin", "/sbin",
                                             "/bin"};
  for (const char* directory : kDirectories) {
    std::string path = std::string(directory) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return std::string();
}

int MillisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - Clock::now())
                  .count();
  if (left <= 0) return 0;
  // Round up so that poll does not wake a hair before the deadline.
  return static_cast<int>(std::min<long long>(left + 1, 1 << 30));
}

bool Fail(ProcessStatus status, const std::string& text, ProcessResult* result,
          std::string* error) {
  result->status = status;
  if (error != nullptr) *error = text;
  return false;
}

// The child's standard output and error go to `write_end`, its input is
// /dev/null, it holds no other descriptor of the host, and it starts a
// process group of its own with default signal actions. 0 or an errno value.
int SetUpChild(SpawnFileActions* actions, SpawnAttributes* attributes,
               const FileDescriptor& write_end) {
  int rc = posix_spawn_file_actions_adddup2(actions->get(), write_end.get(), 1);
  if (rc == 0)
    rc = posix_spawn_file_actions_adddup2(actions->get(), write_end.get(), 2);
  if (rc == 0) {
    rc = posix_spawn_file_actions_addopen(actions->get(), 0, "/dev/null",
                                          O_RDONLY, 0);
  }
  // The host may hold descriptors without close-on-exec; the command gets
  // none of them.
  if (rc == 0) rc = actions->CloseFrom(3);
  if (rc == 0) rc = attributes->ResetSignals(POSIX_SPAWN_SETPGROUP);
  if (rc == 0) rc = posix_spawnattr_setpgroup(attributes->get(), 0);
  return rc;
}

// Reads what the child says until it closes its end, `max_output` bytes
// have come or the deadline passes.
void ReadOutput(const FileDescriptor& read_end, Clock::time_point deadline,
                size_t max_output, std::string* output) {
  char buffer[4096];
  while (output->size() < max_output) {
    int wait_ms = MillisecondsUntil(deadline);
    if (wait_ms == 0) break;
    pollfd entry = {read_end.get(), POLLIN, 0};
    int ready = poll(&entry, 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    size_t want = std::min(sizeof(buffer), max_output - output->size());
    ssize_t got = read(read_end.get(), buffer, want);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    output->append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace

bool RunProcess(const std::vector<std::string>& argv,
                const ProcessLimits& limits, ProcessResult* result,
                std::string* error) {
  *result = ProcessResult();
  if (argv.empty() || argv[0].empty()) {
    return Fail(ProcessStatus::kSpawnFailed, "empty command", result, error);
  }
  const std::string program = ResolveProgram(argv[0]);
  if (program.empty()) {
    return Fail(ProcessStatus::kSpawnFailed, "command not found: " + argv[0],
                result, error);
  }

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return Fail(ProcessStatus::kPipeFailed, "pipe: " + ErrnoText(errno), result,
                error);
  }
  FileDescriptor read_end(ends[0]);
  FileDescriptor write_end(ends[1]);

  SpawnFileActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) {
    return Fail(ProcessStatus::kSpawnFailed, "spawn set-up failed", result,
                error);
  }
  int rc = SetUpChild(&actions, &attributes, write_end);
  if (rc != 0) {
    return Fail(ProcessStatus::kSpawnFailed, "spawn set-up: " + ErrnoText(rc),
                result, error);
  }

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(std::max(0, limits.timeout_ms));
  pid_t pid = 0;
  rc = posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(),
                   args.data(), environ);
  if (rc != 0) {
    return Fail(ProcessStatus::kSpawnFailed, argv[0] + ": " + ErrnoText(rc),
                result, error);
  }
  g_children_started.fetch_add(1, std::memory_order_relaxed);
  ChildProcess child(pid);
  // Only the child may hold the write end now, so its end is our end of file.
  write_end.Close();

  ReadOutput(read_end, deadline, limits.max_output, &result->output);
  // A command with more to say now gets EPIPE or SIGPIPE and ends.
  read_end.Close();
  child.WaitUntil(deadline, result);
  return true;
}

bool ProcessRunning(long long pid) {
  if (pid <= 0 || pid != static_cast<pid_t>(pid)) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

int ChildProcessesStarted() {
  return g_children_started.load(std::memory_order_relaxed);
}

}  // namespace platform
}  // namespace comm
