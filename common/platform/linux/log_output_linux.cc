/*
 * Linux output ends for logging, plus facts about the running process and its files. LogFile owns
 * one descriptor: Open closes any earlier one, then keeps the new one only for a regular file the
 * effective user owns, and Append writes each line with a single write. SendDatagram sends one
 * message to a Unix datagram socket and never waits. The rest report the effective user, process
 * and thread numbers, and a path's owner and write permissions.
 */
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/platform/log_output.h"

namespace comm {
namespace platform {

LogFile::LogFile() : handle_(-1) {}

LogFile::~LogFile() { Close(); }

bool LogFile::Open(const std::string& path, std::string* reason) {
  Close();
  // O_NOFOLLOW refuses a symbolic link at the last path component, and O_NONBLOCK keeps open from
  // waiting on a FIFO, which the check below then turns away.
  const int fd =
      open(path.c_str(),
           O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
           0640);
  if (fd < 0) {
    *reason = strerror(errno);
    return false;
  }
  struct stat facts;
  if (fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    *reason = "not a regular file";
  } else if (facts.st_uid != geteuid()) {
    *reason = "the file belongs to another user";
  } else {
    handle_ = fd;
    return true;
  }
  close(fd);
  return false;
}

bool LogFile::is_open() const { return handle_ >= 0; }

bool LogFile::Append(const std::string& line) {
  if (handle_ < 0) return false;
  for (;;) {
    const ssize_t written =
        write(static_cast<int>(handle_), line.data(), line.size());
    // Only an interrupted write is retried; a short write returns false, and the rest of the line
    // is not written.
    if (written < 0 && errno == EINTR) continue;
    return written == static_cast<ssize_t>(line.size());
  }
}

void LogFile::Close() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
}

bool SendDatagram(const std::string& socket_path, const std::string& bytes) {
  struct sockaddr_un address;
  memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  // The length must be smaller than sun_path so the zero that memset left still ends the path.
  if (socket_path.empty() || socket_path.size() >= sizeof(address.sun_path)) {
    return false;
  }
  memcpy(address.sun_path, socket_path.c_str(), socket_path.size());
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t sent;
  do {
    // MSG_DONTWAIT makes a full receiver queue fail at once rather than block the caller.
    sent = sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                  reinterpret_cast<const struct sockaddr*>(&address),
                  sizeof(address));
  } while (sent < 0 && errno == EINTR);
  close(fd);
  return sent == static_cast<ssize_t>(bytes.size());
}

std::string UserName() {
  const uid_t uid = geteuid();
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  // Any failure, including a record too large for the buffer or an empty name, falls back to the
  // numeric user id.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr &&
      found->pw_name[0] != '\0') {
    return found->pw_name;
  }
  return std::to_string(uid);
}

long long ProcessNumber() { return getpid(); }

long long ThreadNumber() { return gettid(); }

bool IsAdministrator() { return geteuid() == 0; }

PathOwnership OwnershipOf(const std::string& path) {
  PathOwnership ownership;
  struct stat facts;
  if (stat(path.c_str(), &facts) != 0) return ownership;
  ownership.exists = true;
  ownership.owned_by_us = facts.st_uid == geteuid();
  ownership.group_may_write = (facts.st_mode & S_IWGRP) != 0;
  ownership.others_may_write = (facts.st_mode & S_IWOTH) != 0;
  ownership.sticky = (facts.st_mode & S_ISVTX) != 0;
  char mode[8];
  // The type bits are masked off, so st_mode 0100644 prints as "0644"; at most four octal digits
  // fit the buffer.
  snprintf(mode, sizeof(mode), "%04o",
           static_cast<unsigned>(facts.st_mode & 07777));
  ownership.mode = mode;
  return ownership;
}

}  // namespace platform
}  // namespace comm
