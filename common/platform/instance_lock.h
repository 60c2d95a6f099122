#ifndef COMMON_PLATFORM_INSTANCE_LOCK_H_
#define COMMON_PLATFORM_INSTANCE_LOCK_H_

#include <string>

namespace comm {
namespace platform {

// A named lock that at most one process of the current user holds at a
// time, so a program can run as a single copy. The system releases it when
// the holder ends, however it ends (a kill included): nothing is left behind
// that could block the next start, and nothing another user does makes it
// look held. Owned by the program's start-up, usually for the whole run; any
// thread, one call at a time.
class InstanceLock {
 public:
  InstanceLock();
  // Releases the lock if held.
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  enum class Result {
    kAcquired,       // this object holds the lock now
    kHeldElsewhere,  // another process of the same user holds it
    // The lock could not be made, or its name is taken by another user;
    // `error` says why. No other copy of this user is known to hold it.
    kFailed,
  };
  // `name`: at most 80 bytes, no "/". Acquiring twice through one object is
  // kAcquired without further effect.
  Result Acquire(const std::string& name, std::string* error);

 private:
#if defined(_WIN32)
  void* mutex_ = nullptr;  // the named mutex's handle
#else
  int fd_ = -1;       // the bound socket
  int file_fd_ = -1;  // the locked file in the runtime folder
#endif
};

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_INSTANCE_LOCK_H_
