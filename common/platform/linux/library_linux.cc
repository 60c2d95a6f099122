#include "common/platform/library.h"

#include <dlfcn.h>

#include <string>

namespace comm {
namespace platform {
namespace {

std::string LoaderError(const std::string& fallback) {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : fallback;
}

}  // namespace

bool SharedLibrary::Open(const std::string& path, SharedLibrary* library,
                         std::string* error) {
  dlerror();  // a stale text must not be taken for this call's
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error != nullptr) *error = LoaderError("cannot load " + path);
    return false;
  }
  *library = SharedLibrary(handle);
  return true;
}

void* SharedLibrary::Symbol(const std::string& name, std::string* error) const {
  if (handle_ == nullptr) {
    if (error != nullptr) *error = "library not loaded";
    return nullptr;
  }
  dlerror();
  void* address = dlsym(handle_, name.c_str());
  if (address == nullptr) {
    if (error != nullptr) *error = LoaderError("symbol not found: " + name);
    return nullptr;
  }
  return address;
}

void SharedLibrary::Close() {
  if (handle_ == nullptr) return;
  // A failed unload leaves the library mapped, which is harmless; there is
  // nobody to report it to from a destructor.
  dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace platform
}  // namespace comm
