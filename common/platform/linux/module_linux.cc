#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/platform/module.h"

namespace comm {
namespace platform {
namespace {

// A library opened with a relative name keeps that name; anchor it at the
// working directory so the result is a full path like every other.
std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::vector<char> buffer(PATH_MAX + 1);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return path;
  std::string directory(buffer.data());
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory + path;
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  struct link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0 ||
      map == nullptr) {
    return ProgramPath();
  }
  // The main program has an empty name in the link map (dladdr would report
  // argv[0], which may be a bare name found through PATH).
  if (map->l_name == nullptr || map->l_name[0] == '\0') {
    return ProgramPath();
  }
  return Absolute(map->l_name);
}

}  // namespace

std::string ProgramPath() {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return std::string();
  return std::string(buffer.data(), static_cast<size_t>(length));
}

std::string ModuleDirectoryOf(const void* address) {
  std::string path = ModulePathOf(address);
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

}  // namespace platform
}  // namespace comm
