#ifndef COMMON_PLATFORM_FILES_H_
#define COMMON_PLATFORM_FILES_H_

#include <cstddef>
#include <string>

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
// The user's directory for files that may be thrown away ($XDG_CACHE_HOME when
// it is an absolute path, else the home directory's ".cache"), without a
// trailing "/"; empty when the user has no home. Not created here.
std::string UserCacheDirectory();

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_FILES_H_
