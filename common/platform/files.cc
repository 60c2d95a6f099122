#include "common/platform/files.h"

#include <string>

namespace comm {
namespace platform {

bool EnsureDirectories(const std::string& path) {
  // Windows takes either separator; a drive ("C:") is no level to make.
  for (size_t separator = path.find_first_of("/\\", 1);
       separator != std::string::npos;
       separator = path.find_first_of("/\\", separator + 1)) {
    const std::string level = path.substr(0, separator);
    if (level.back() == ':' || level.back() == '/' || level.back() == '\\') {
      continue;
    }
    if (!EnsureDirectory(level)) return false;
  }
  const char last = path.empty() ? '/' : path.back();
  return last == '/' || last == '\\' || EnsureDirectory(path);
}

}  // namespace platform
}  // namespace comm
