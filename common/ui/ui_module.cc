/*
 * Opens a UI shared library that sits in the same directory as the module containing this code,
 * and resolves one entry symbol from it. Each failure returns false with a short reason, and the
 * output parameters are only written on success.
 */
#include "common/ui/ui_module.h"

#include <string>
#include <utility>

#include "common/platform/module.h"
#include "common/ui/display.h"

namespace comm {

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
  // The library is opened into a local so that `library` and `*address` are both set only when the
  // open and the symbol lookup have each succeeded.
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
