#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/platform/library.h"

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

bool KeepLibraryLoaded(const void* address) {
  Dl_info target{};
  if (dladdr(address, &target) == 0 || target.dli_fname == nullptr) {
    return false;
  }
  Dl_info self{};
  if (dladdr(reinterpret_cast<const void*>(&KeepLibraryLoaded), &self) != 0 &&
      self.dli_fbase == target.dli_fbase) {
    return true;
  }
  // Marks the loaded library as never to be unloaded; the reference taken
  // for that is given back at once, the mark stays.
  void* handle =
      dlopen(target.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

bool SafeToLoadFrom(const std::string& path, std::string* reason) {
  if (path.empty() || path[0] != '/') {
    *reason = "not an absolute path";
    return false;
  }
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    *reason = strerror(errno);
    return false;
  }
  const uid_t user = geteuid();
  if (status.st_uid != 0 && status.st_uid != user) {
    *reason = "owned by user " + std::to_string(status.st_uid) +
              ", who is neither root nor this user (" + std::to_string(user) +
              ")";
    return false;
  }
  if ((status.st_mode & S_IWOTH) != 0) {
    *reason = "writable by every user";
    return false;
  }
  if ((status.st_mode & S_IWGRP) != 0) {
    *reason = "writable by its group (" + std::to_string(status.st_gid) + ")";
    return false;
  }
  return true;
}

std::string DefaultReaderDirectory() { return "/usr/local/lib/varno/readers/"; }

}  // namespace platform
}  // namespace comm
