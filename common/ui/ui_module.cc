#include "common/ui/ui_module.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "common/platform/module.h"

namespace comm {
namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

}  // namespace

bool HasDisplay() {
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") ||
         IsSet("QT_QPA_PLATFORM");
}

bool LoadUiModule(const std::string& file_name, const std::string& entry,
                  platform::SharedLibrary* library, void** address,
                  std::string* reason) {
  if (!HasDisplay()) {
    *reason = "no display";
    return false;
  }
  // An address inside this static library: every module that links it finds
  // the UI module beside itself.
  const std::string path = platform::ModuleDirectoryOf(
                               reinterpret_cast<const void*>(&LoadUiModule)) +
                           file_name;
  std::string error;
  platform::SharedLibrary opened;
  if (!platform::SharedLibrary::Open(path, &opened, &error)) {
    *reason = "no UI module (" + error + ")";
    return false;
  }
  void* found = opened.Symbol(entry, &error);
  if (found == nullptr) {
    *reason = "UI module without entry point (" + error + ")";
    return false;
  }
  *library = std::move(opened);
  *address = found;
  return true;
}

}  // namespace comm
