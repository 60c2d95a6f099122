#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "common/platform/instance_lock.h"

namespace comm {
namespace platform {

// The lock is held in up to two places, each released by the kernel with the
// holder's last descriptor, so a crashed holder leaves nothing that blocks:
//
// - A file in the user's runtime folder, locked with flock. The folder
//   belongs to the user alone, so no other user can take or block the lock.
// - A stream socket bound in the abstract namespace under the name and the
//   user id, for a copy started where there is no runtime folder (su, cron,
//   a container without a login manager). Anybody may bind any abstract
//   name, so a bound name counts as another copy only when its holder runs
//   as this user (the peer credentials of a connection to it); a name that
//   another user bound is no lock of ours and stops nothing.
//
// A copy that finds either held by the user's own process ends; both are
// taken so that copies started with and without a runtime folder meet.

namespace {

// $XDG_RUNTIME_DIR, else the folder the login manager makes for the user;
// empty unless it is a folder of this user's that nobody else may enter.
std::string PrivateRuntimeFolder() {
  const uid_t user = getuid();
  std::vector<std::string> candidates;
  const char* named = getenv("XDG_RUNTIME_DIR");
  if (named != nullptr && named[0] == '/') candidates.push_back(named);
  candidates.push_back("/run/user/" + std::to_string(user));
  for (const std::string& folder : candidates) {
    struct stat status {};
    if (stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
        status.st_uid == user && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0) {
      return folder;
    }
  }
  return std::string();
}

enum class Held { kByUs, kByOurUser, kNot };

// flock on `folder`/`name`.lock; `fd` keeps the descriptor when it is ours.
Held LockFile(const std::string& folder, const std::string& name, int* fd,
              std::string* error) {
  const std::string path = folder + "/" + name + ".lock";
  const int file =
      open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) {
    *error = path + ": " + strerror(errno);
    return Held::kNot;
  }
  if (flock(file, LOCK_EX | LOCK_NB) == 0) {
    *fd = file;
    return Held::kByUs;
  }
  const int lock_error = errno;
  close(file);
  if (lock_error == EWOULDBLOCK) return Held::kByOurUser;
  *error = path + ": flock: " + strerror(lock_error);
  return Held::kNot;
}

// Binds the abstract socket `full`; `fd` keeps it when it is ours.
Held BindName(const std::string& full, int* fd, std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays 0: the abstract namespace.
  memcpy(address.sun_path + 1, full.data(), full.size());
  const socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());
  const sockaddr* where = reinterpret_cast<const sockaddr*>(&address);

  const int bound = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (bound < 0) {
    *error = std::string("socket: ") + strerror(errno);
    return Held::kNot;
  }
  if (bind(bound, where, length) == 0) {
    // Listening lets a later copy connect and learn who holds the name;
    // nobody accepts, a connection only has to be made.
    if (listen(bound, SOMAXCONN) == 0) {
      *fd = bound;
      return Held::kByUs;
    }
    *error = std::string("listen: ") + strerror(errno);
    close(bound);
    return Held::kNot;
  }
  const int bind_error = errno;
  close(bound);
  if (bind_error != EADDRINUSE) {
    *error = std::string("bind: ") + strerror(bind_error);
    return Held::kNot;
  }
  // Never waits: a holder whose queue is full, or that does not listen, is
  // not known to be ours.
  const int probe =
      socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) {
    *error = std::string("socket: ") + strerror(errno);
    return Held::kNot;
  }
  Held held = Held::kNot;
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (connect(probe, where, length) != 0) {
    *error = "the lock's name is taken by a holder that cannot be asked (" +
             std::string(strerror(errno)) + ")";
  } else if (getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    *error = std::string("SO_PEERCRED: ") + strerror(errno);
  } else if (peer.uid == getuid()) {
    held = Held::kByOurUser;
  } else {
    *error = "the lock's name is taken by user " + std::to_string(peer.uid);
  }
  close(probe);
  return held;
}

}  // namespace

InstanceLock::InstanceLock() = default;

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
  if (file_fd_ >= 0) close(file_fd_);
}

InstanceLock::Result InstanceLock::Acquire(const std::string& name,
                                           std::string* error) {
  if (fd_ >= 0 || file_fd_ >= 0) return Result::kAcquired;
  const std::string full = name + "." + std::to_string(getuid());
  if (name.size() > 80 || full.size() + 1 > sizeof(sockaddr_un::sun_path) ||
      name.find('/') != std::string::npos) {
    *error = "instance lock name too long or not a file name";
    return Result::kFailed;
  }
  std::string file_error;
  const std::string folder = PrivateRuntimeFolder();
  if (!folder.empty() &&
      LockFile(folder, name, &file_fd_, &file_error) == Held::kByOurUser) {
    return Result::kHeldElsewhere;
  }
  std::string name_error;
  if (BindName(full, &fd_, &name_error) == Held::kByOurUser) {
    if (file_fd_ >= 0) close(file_fd_);
    file_fd_ = -1;
    return Result::kHeldElsewhere;
  }
  if (fd_ >= 0 || file_fd_ >= 0) return Result::kAcquired;
  *error = folder.empty() ? "no runtime folder of this user's; " + name_error
                          : file_error + "; " + name_error;
  return Result::kFailed;
}

}  // namespace platform
}  // namespace comm
