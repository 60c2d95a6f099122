/*
 * Starts a helper program with posix_spawn and exchanges bytes with it over a Unix stream socket
 * pair. ByteChannel owns one socket end: Write sends everything without raising SIGPIPE, and Read
 * gets an exact count or nothing, waiting through Poll. HelperProcess::Start checks the program,
 * makes the pair, has the child get /dev/null on 0 and 1 and its end on kChannelDescriptor with
 * every number above closed, and keeps the other end. Stop closes that end first, then polls the
 * child for a grace period before SIGKILL; Start and the destructor both call Stop, so one object
 * holds at most one child.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/platform/helper_process.h"
#include "common/platform/linux/spawn_linux.h"

// Handed to posix_spawn so that the helper gets the host's environment.
extern char** environ;

namespace comm {
namespace platform {
namespace {

// A wait in poll's terms, taking interruptions by the host's signal handlers
// in its stride. True when the descriptor is ready.
bool Poll(int descriptor, short events, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so a wait resumed after EINTR waits only for what is left; a
  // negative timeout waits without limit and the deadline goes unused.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - Clock::now())
                            .count();
      wait_ms = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd entry = {descriptor, events, 0};
    const int ready = poll(&entry, 1, wait_ms);
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;  // the read or write says what failed
  }
}

std::string SignalName(int number) {
  // strsignal may give null, leaving just the number.
  const char* name = strsignal(number);
  return std::to_string(number) + (name != nullptr ? " (" + std::string(name) + ")"
                                                   : std::string());
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + SignalName(WTERMSIG(status));
  // Neither exited nor killed, such as a stopped child.
  return "ended";
}

// Collects the child; true once it is gone. A host that ignores SIGCHLD has
// the kernel collect it, which waitpid reports as ECHILD.
bool Reap(pid_t pid, int flags, std::string* how) {
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, flags);
    if (got == pid) {
      *how = Describe(status);
      return true;
    }
    if (got == 0) return false;
    // Any other error, ECHILD included, means there is no child left to wait for.
    if (errno == EINTR) continue;
    *how = "ended";
    return true;
  }
}

}  // namespace

ByteChannel::ByteChannel() = default;

ByteChannel::ByteChannel(int descriptor) : descriptor_(descriptor) {}

ByteChannel::~ByteChannel() { Close(); }

ByteChannel::ByteChannel(ByteChannel&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

ByteChannel& ByteChannel::operator=(ByteChannel&& other) noexcept {
  if (this != &other) {
    Close();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

ByteChannel ByteChannel::Adopt(int descriptor) {
  // Whatever the helper starts must not inherit its parent's channel.
  fcntl(descriptor, F_SETFD, FD_CLOEXEC);
  return ByteChannel(descriptor);
}

bool ByteChannel::Pair(ByteChannel* first, ByteChannel* second,
                       std::string* error) {
  int ends[2];
  // SOCK_CLOEXEC sets the flag in the same call, so a spawn elsewhere in the host cannot inherit
  // either end.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    *error = "socketpair: " + ErrnoText(errno);
    return false;
  }
  *first = ByteChannel(ends[0]);
  *second = ByteChannel(ends[1]);
  return true;
}

bool ByteChannel::is_open() const { return descriptor_ >= 0; }

int ByteChannel::descriptor() const { return descriptor_; }

bool ByteChannel::Write(const std::string& bytes, std::string* error) {
  if (descriptor_ < 0) {
    *error = "the channel is closed";
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL: a helper that died must cost the host a failed call,
    // never its life.
    const ssize_t sent = send(descriptor_, bytes.data() + done,
                              bytes.size() - done, MSG_NOSIGNAL);
    if (sent > 0) {
      done += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    // A non-blocking descriptor that is full waits for room without limit.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      Poll(descriptor_, POLLOUT, -1);
      continue;
    }
    *error = errno == EPIPE || errno == ECONNRESET ? "the peer has gone"
                                                   : "send: " + ErrnoText(errno);
    return false;
  }
  return true;
}

// Each Poll gets the whole timeout_ms, so the limit is per wait, not per Read, and a slow trickle
// can take longer in all. On timeout, end or error, bytes is cleared so no partial data is seen.
ByteChannel::ReadResult ByteChannel::Read(size_t size, std::string* bytes,
                                          int timeout_ms, std::string* error) {
  bytes->clear();
  if (descriptor_ < 0) {
    *error = "the channel is closed";
    return ReadResult::kError;
  }
  bytes->resize(size);
  size_t done = 0;
  while (done < size) {
    if (!Poll(descriptor_, POLLIN, timeout_ms)) {
      bytes->clear();
      return ReadResult::kTimedOut;
    }
    const ssize_t got = recv(descriptor_, &(*bytes)[done], size - done, 0);
    if (got > 0) {
      done += static_cast<size_t>(got);
      continue;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    bytes->clear();
    // The peer closing or resetting the connection is an end, not an error.
    if (got == 0 || errno == ECONNRESET) return ReadResult::kEnd;
    *error = "recv: " + ErrnoText(errno);
    return ReadResult::kError;
  }
  return ReadResult::kData;
}

bool ByteChannel::WaitReadable(int timeout_ms) {
  // A closed channel counts as readable, so the caller's next Read reports the error instead of
  // waiting.
  if (descriptor_ < 0) return true;
  return Poll(descriptor_, POLLIN, timeout_ms);
}

void ByteChannel::Close() {
  if (descriptor_ >= 0) close(std::exchange(descriptor_, -1));
}

HelperProcess::HelperProcess() = default;

HelperProcess::~HelperProcess() { Stop(1000); }

bool HelperProcess::Start(const std::vector<std::string>& argv,
                          std::string* error) {
  Stop(1000);
  // posix_spawn does not search PATH, so only an absolute path names a definite program.
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
    *error = "the helper program needs an absolute path";
    return false;
  }
  // Checked here: where the spawn cannot report a failed exec (user-mode
  // emulators run vfork as fork), a missing program would look started.
  if (access(argv[0].c_str(), X_OK) != 0) {
    *error = argv[0] + ": " + ErrnoText(errno);
    return false;
  }
  ByteChannel ours;
  ByteChannel theirs;
  if (!ByteChannel::Pair(&ours, &theirs, error)) return false;
  // A host that closed its standard descriptors gets the pair among them;
  // the helper's end is moved above the numbers the child sets up, so that
  // none of them overwrites it.
  if (theirs.descriptor() <= kChannelDescriptor) {
    const int moved =
        fcntl(theirs.descriptor(), F_DUPFD_CLOEXEC, kChannelDescriptor + 1);
    if (moved < 0) {
      *error = "fcntl: " + ErrnoText(errno);
      return false;
    }
    // Assigning closes the low descriptor the pair gave.
    theirs = ByteChannel::Adopt(moved);
  }

  SpawnFileActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) {
    *error = "spawn set-up failed";
    return false;
  }
  // File actions run in order in the child: standard input and output go to /dev/null, then the
  // channel is placed, then the higher numbers close; standard error stays the host's.
  int rc = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null",
                                            O_RDONLY, 0);
  if (rc == 0) {
    rc = posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null",
                                          O_WRONLY, 0);
  }
  // dup2 onto another number clears close-on-exec on the copy only.
  if (rc == 0) {
    rc = posix_spawn_file_actions_adddup2(actions.get(), theirs.descriptor(),
                                          kChannelDescriptor);
  }
  // This also closes the child's copy of the moved end, which lies above kChannelDescriptor.
  if (rc == 0) rc = actions.CloseFrom(kChannelDescriptor + 1);
  if (rc == 0) rc = attributes.ResetSignals(0);
  if (rc != 0) {
    *error = "spawn set-up: " + ErrnoText(rc);
    return false;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    // posix_spawn takes non-const pointers but does not change the strings.
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = -1;
  rc = posix_spawn(&pid, argv[0].c_str(), actions.get(), attributes.get(),
                   args.data(), environ);
  if (rc != 0) {
    *error = argv[0] + ": " + ErrnoText(rc);
    return false;
  }
  // Set only on success; on an earlier return both ends close with their ByteChannels.
  pid_ = pid;
  // The helper's end closes when this function returns, so the host keeps only its own.
  channel_ = std::move(ours);
  return true;
}

bool HelperProcess::running() const { return pid_ > 0; }

int HelperProcess::pid() const { return pid_; }

std::string HelperProcess::Stop(int grace_ms) {
  // Closing first lets a helper reading the channel see its end and leave on its own within the
  // grace period.
  channel_.Close();
  if (pid_ <= 0) return std::string();
  // Cleared before waiting, so a second Stop returns at once.
  const pid_t pid = std::exchange(pid_, -1);
  std::string how;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(grace_ms);
  // Pauses go 1, 2, 4, 8, 16 ms, then 20 ms each.
  auto pause = std::chrono::milliseconds(1);
  while (!Reap(pid, WNOHANG, &how)) {
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // After SIGKILL the child is waited for without WNOHANG, so none is left unreaped.
      Reap(pid, 0, &how);
      break;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return how;
}

}  // namespace platform
}  // namespace comm
