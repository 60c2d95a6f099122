#ifndef COMMON_PLATFORM_FILES_H_
#define COMMON_PLATFORM_FILES_H_

#include <cstddef>
#include <string>
#include <vector>

namespace comm {
namespace platform {

// Whole file as bytes; false when it cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::string* bytes);
// Like ReadFileBytes, for files anyone may have put in place: false, without
// waiting or reading, unless `path` is a regular file (after links) of at most
// `max_bytes`; a FIFO, a device or a directory is refused at once.
bool ReadRegularFile(const std::string& path, size_t max_bytes,
                     std::string* bytes);
// Writes `bytes` to a temporary file beside `path`, flushes it and renames it
// over `path`, so a crash leaves either the old or the new file. False on any
// failure (the temporary file is removed).
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes);
// Creates one directory level; true when it exists afterwards.
bool EnsureDirectory(const std::string& path);
// Creates every missing level of the absolute `path` (a new account has
// no ~/.local yet); true when all of it exists afterwards.
bool EnsureDirectories(const std::string& path);
// The user's directory for files that may be thrown away ($XDG_CACHE_HOME when
// it is an absolute path, else the home directory's ".cache"), without a
// trailing "/"; empty when the user has no home. Not created here.
std::string UserCacheDirectory();
// The user's directory for state kept between runs, such as logs
// ($XDG_STATE_HOME when absolute, else the home directory's ".local/state"),
// by the rule of UserCacheDirectory.
std::string UserStateDirectory();

// What stat() tells about a path (after links).
struct PathFacts {
  bool exists = false;
  bool directory = false;
  bool regular = false;
  // Every user may write it (and, for a directory, replace what is in it).
  bool others_may_write = false;
  // Seconds since 1970 of the last change of its content.
  long long modified = 0;
  // The path does not resolve because its links lead round in a circle.
  bool link_loop = false;
};
PathFacts StatPath(const std::string& path);
// Creates and removes a file of its own in `directory`: what the caller can
// really do there, root and read-only file systems included. False with the
// system's reason otherwise.
bool ProbeWritableDirectory(const std::string& directory, std::string* reason);
// Opens `path` for reading and writing without changing it. False with the
// system's reason otherwise.
bool CanReadAndWrite(const std::string& path, std::string* reason);
// Makes `path` an empty file that only its user may read and write, unless
// it is a regular file already (left as it is). False with the reason for a
// link, anything but a regular file, or a file that cannot be made.
bool EnsurePrivateFile(const std::string& path, std::string* reason);
// Puts what was written to `path`, through any descriptor of this process,
// on the disk (its data, and its size). False with the reason otherwise.
bool FlushFileToDisk(const std::string& path, std::string* reason);
// Names of the entries of `directory` ("." and ".." left out), unsorted;
// empty when it cannot be read.
std::vector<std::string> ListDirectory(const std::string& directory);
bool RemoveFile(const std::string& path);

// The file a symbolic link at `path` finally names (a relative target taken
// from the link's own directory), or `path` itself when it is no link; the
// result need not exist. Empty when the links lead round in a circle.
std::string FinalLinkTarget(const std::string& path);

// An exclusive lock on a directory, held against other processes as against
// other holders in this one, for as long as the object lives: the writers of
// a file in that directory take it around their read and replace. The system
// drops it when the holder ends, however it ends.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Waits until the lock is free. False with the system's reason when the
  // directory cannot be opened or locked.
  bool Acquire(const std::string& directory, std::string* reason);

 private:
#if defined(_WIN32)
  void* file_ = nullptr;  // the open lock file's handle
#else
  int fd_ = -1;  // the directory, open
#endif
};

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_FILES_H_
