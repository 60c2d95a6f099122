#include <windows.h>

#include <string>

#include "common/platform/module.h"
#include "common/platform/windows/wide_win.h"

namespace comm {
namespace platform {
namespace {

// The file of a module, or of the program for null; paths longer than
// MAX_PATH included.
std::string ModuleFile(HMODULE module) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, &buffer[0],
                                            static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    if (buffer.size() >= 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  // The rest of the code joins paths with "/", which Windows accepts as
  // well; one separator throughout keeps the joined paths uniform.
  for (wchar_t& c : buffer) {
    if (c == L'\\') c = L'/';
  }
  return Narrow(buffer);
}

}  // namespace

std::string ProgramPath() { return ModuleFile(nullptr); }

HMODULE ModuleOf(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<const wchar_t*>(address), &module)) {
    return nullptr;
  }
  return module;
}

std::string ModuleDirectoryOf(const void* address) {
  const std::string path = ModuleFile(ModuleOf(address));
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

}  // namespace platform
}  // namespace comm
