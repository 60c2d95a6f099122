#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "common/platform/files.h"
#include "common/platform/linux/fd_linux.h"

namespace comm {
namespace platform {
namespace {

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Reads to the end; false on a read error or when there is more than `limit`
// bytes (a file that grew after it was measured).
bool ReadUpTo(int fd, size_t limit, std::string* bytes) {
  std::string content;
  char buffer[16384];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    if (static_cast<size_t>(got) > limit - content.size()) return false;
    content.append(buffer, static_cast<size_t>(got));
  }
  bytes->swap(content);
  return true;
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::string* bytes) {
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct stat status {};
  if (fstat(fd.get(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
  return ReadUpTo(fd.get(), std::string::npos, bytes);
}

bool ReadRegularFile(const std::string& path, size_t max_bytes,
                     std::string* bytes) {
  // Non-blocking so that opening a FIFO without a writer returns at once;
  // everything but a regular file is then refused before the first read.
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct stat status {};
  if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<unsigned long long>(status.st_size) > max_bytes) {
    return false;
  }
  return ReadUpTo(fd.get(), max_bytes, bytes);
}

bool ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
  if (path.empty() || path.back() == '/') return false;
  std::string temporary = path + ".XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  FileDescriptor fd(mkostemp(name.data(), O_CLOEXEC));
  if (!fd.valid()) return false;
  temporary.assign(name.data());

  // mkostemp makes the file private; give it the mode the old file had, or the
  // usual mode of a new settings file.
  mode_t mode = 0644;
  struct stat old_status {};
  if (stat(path.c_str(), &old_status) == 0) mode = old_status.st_mode & 07777;

  bool ok = fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), bytes) &&
            fsync(fd.get()) == 0;
  ok = fd.Close() && ok;
  if (ok) ok = rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  // Make the rename itself durable; the file is already in place, so a
  // failure here is not a failure of the replacement.
  FileDescriptor directory(
      open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid()) fsync(directory.get());
  return true;
}

bool EnsureDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

namespace {

// The home directory without a trailing "/" ("/" itself as ""): $HOME when
// absolute, else the user database's. False without one.
bool HomeDirectory(std::string* home) {
  const char* variable = getenv("HOME");
  if (variable != nullptr && variable[0] == '/') {
    *home = variable;
  } else {
    // A service started without HOME still has a home in the user database.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) !=
            0 ||
        found == nullptr || found->pw_dir == nullptr ||
        found->pw_dir[0] != '/') {
      return false;
    }
    *home = found->pw_dir;
  }
  while (!home->empty() && home->back() == '/') home->pop_back();
  return true;
}

// $`variable` when it is an absolute path, else `inside_home` below the home;
// empty without a home.
std::string XdgDirectory(const char* variable, const char* inside_home) {
  const char* value = getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  std::string home;
  if (!HomeDirectory(&home)) return std::string();
  return home + inside_home;
}

}  // namespace

std::string UserCacheDirectory() {
  return XdgDirectory("XDG_CACHE_HOME", "/.cache");
}

std::string UserStateDirectory() {
  return XdgDirectory("XDG_STATE_HOME", "/.local/state");
}

PathFacts StatPath(const std::string& path) {
  PathFacts facts;
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    facts.link_loop = errno == ELOOP;
    return facts;
  }
  facts.exists = true;
  facts.directory = S_ISDIR(status.st_mode);
  facts.regular = S_ISREG(status.st_mode);
  facts.others_may_write = (status.st_mode & S_IWOTH) != 0;
  facts.modified = static_cast<long long>(status.st_mtime);
  return facts;
}

bool ProbeWritableDirectory(const std::string& directory, std::string* reason) {
  std::string pattern = directory;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += ".write-probe-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  FileDescriptor fd(mkostemp(name.data(), O_CLOEXEC));
  if (!fd.valid()) {
    *reason = strerror(errno);
    return false;
  }
  unlink(name.data());
  return true;
}

bool CanReadAndWrite(const std::string& path, std::string* reason) {
  FileDescriptor fd(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    *reason = strerror(errno);
    return false;
  }
  return true;
}

bool EnsurePrivateFile(const std::string& path, std::string* reason) {
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // O_EXCL tells a file made now from one that was there, and refuses a
  // link, even one to nothing, before anything is made through it.
  FileDescriptor fd(
      open(path.c_str(), kFlags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR));
  if (fd.valid()) {
    // The umask may have taken the user's own writing away.
    if (fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) {
      *reason = strerror(errno);
      return false;
    }
    return true;
  }
  if (errno == EEXIST) fd = FileDescriptor(open(path.c_str(), kFlags));
  if (!fd.valid()) {
    *reason = errno == ELOOP ? "it is a symbolic link" : strerror(errno);
    return false;
  }
  struct stat status {};
  if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    *reason = "it is not a regular file";
    return false;
  }
  return true;
}

bool FlushFileToDisk(const std::string& path, std::string* reason) {
  // The page cache belongs to the file, so a descriptor of our own flushes
  // what another wrote through theirs.
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid() || fdatasync(fd.get()) != 0) {
    *reason = strerror(errno);
    return false;
  }
  return true;
}

std::vector<std::string> ListDirectory(const std::string& directory) {
  std::vector<std::string> names;
  DIR* stream = opendir(directory.c_str());
  if (stream == nullptr) return names;
  while (struct dirent* entry = readdir(stream)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(stream);
  return names;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

std::string FinalLinkTarget(const std::string& path) {
  // The kernel's own limit of links followed in one lookup.
  constexpr int kMaxLinks = 40;
  std::string current = path;
  for (int followed = 0; followed <= kMaxLinks; ++followed) {
    std::vector<char> target(PATH_MAX + 1);
    ssize_t length = readlink(current.c_str(), target.data(), PATH_MAX);
    if (length < 0) return current;  // no link (or nothing there)
    std::string next(target.data(), static_cast<size_t>(length));
    if (next.empty() || next[0] != '/') {
      std::string::size_type slash = current.rfind('/');
      if (slash != std::string::npos) {
        next = current.substr(0, slash + 1) + next;
      }
    }
    // The folder named as the system resolves it ("lib/varno/../../etc"
    // becomes "/etc"), so that the result reads as the file to edit.
    std::string::size_type slash = next.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      char* folder = realpath(next.substr(0, slash).c_str(), nullptr);
      if (folder != nullptr) {
        next = std::string(folder) + next.substr(slash);
        free(folder);
      }
    }
    current = next;
  }
  return std::string();
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) close(fd_);  // closing drops the lock
}

bool DirectoryLock::Acquire(const std::string& directory, std::string* reason) {
  if (fd_ >= 0) return true;
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *reason = strerror(errno);
    return false;
  }
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    *reason = strerror(errno);
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

}  // namespace platform
}  // namespace comm
