#ifndef COMMON_PLATFORM_LINUX_FD_LINUX_H_
#define COMMON_PLATFORM_LINUX_FD_LINUX_H_

// Internal to the platform layer: included only by its Linux sources.

#include <unistd.h>

#include <utility>

namespace comm {
namespace platform {

// Owns one file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // The result of close matters after writing: a delayed write error shows
  // up only here. It is never retried: on Linux the descriptor is released
  // even when close reports EINTR, so a retry could close someone else's.
  bool Close() {
    if (fd_ < 0) return true;
    return close(std::exchange(fd_, -1)) == 0;
  }

 private:
  int fd_;
};

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_LINUX_FD_LINUX_H_
