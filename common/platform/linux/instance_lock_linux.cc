#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "common/platform/instance_lock.h"

namespace comm {
namespace platform {

// The lock is a socket bound to a name in the abstract namespace: the name
// belongs to the socket, not to any file, and the kernel drops it with the
// last descriptor of the socket, so a crashed holder leaves nothing behind.
// The user id in the name keeps users of one machine apart.

InstanceLock::InstanceLock() = default;

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

InstanceLock::Result InstanceLock::Acquire(const std::string& name,
                                           std::string* error) {
  if (fd_ >= 0) return Result::kAcquired;
  const std::string full = name + "." + std::to_string(getuid());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays 0: the abstract namespace.
  if (name.size() > 80 || full.size() + 1 > sizeof(address.sun_path)) {
    *error = "instance lock name too long";
    return Result::kFailed;
  }
  memcpy(address.sun_path + 1, full.data(), full.size());
  const socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());

  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + strerror(errno);
    return Result::kFailed;
  }
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int bind_error = errno;
    close(fd);
    if (bind_error == EADDRINUSE) return Result::kHeldElsewhere;
    *error = std::string("bind: ") + strerror(bind_error);
    return Result::kFailed;
  }
  fd_ = fd;
  return Result::kAcquired;
}

}  // namespace platform
}  // namespace comm
