#ifndef COMMON_PLATFORM_LINUX_SPAWN_LINUX_H_
#define COMMON_PLATFORM_LINUX_SPAWN_LINUX_H_

// Internal to the platform layer: included only by its Linux sources.

#include <signal.h>
#include <spawn.h>
#include <string.h>

#include <string>

namespace comm {
namespace platform {

inline std::string ErrnoText(int error) {
  char buffer[256];
  // The GNU form may return a static text instead of filling the buffer.
  return strerror_r(error, buffer, sizeof(buffer));
}

class SpawnFileActions {
 public:
  SpawnFileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnFileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

  // The host may hold descriptors without close-on-exec; the child gets
  // none of them from `first` up. 0 or an error number.
  int CloseFrom(int first) {
#if defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return posix_spawn_file_actions_addclosefrom_np(&actions_, first);
#else
    (void)first;
    return 0;
#endif
  }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attributes_; }

  // The child starts with an empty signal mask and the default action for
  // the signals a host commonly ignores or handles: a host that ignores
  // SIGPIPE would pass that on through exec, and a child that cannot die of
  // it could go on writing into a closed pipe. `flags` are added to the
  // ones this needs. 0 or an error number.
  int ResetSignals(short flags) {
    sigset_t no_signals;
    sigset_t reset_signals;
    sigemptyset(&no_signals);
    sigemptyset(&reset_signals);
    for (int signal_number :
         {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD}) {
      sigaddset(&reset_signals, signal_number);
    }
    int rc = posix_spawnattr_setflags(
        &attributes_, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK |
                                         POSIX_SPAWN_SETSIGDEF));
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes_, &no_signals);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes_, &reset_signals);
    return rc;
  }

 private:
  posix_spawnattr_t attributes_;
  bool ok_ = false;
};

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_LINUX_SPAWN_LINUX_H_
