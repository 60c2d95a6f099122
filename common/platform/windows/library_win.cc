/*
 * Loads a DLL by path, looks up its symbols, unloads it, pins a module for the life of the process
 * and checks whether a path is fit to load from. Open hands the handle to a SharedLibrary, and
 * Symbol works only while that handle is set. Close clears the handle, so a second Close does
 * nothing. SafeToLoadFrom leans on StatPath for existence and for the access-list test.
 */
#include <windows.h>

#include <string>

#include "common/platform/files.h"
#include "common/platform/library.h"
#include "common/platform/windows/wide_win.h"

namespace comm {
namespace platform {

bool SharedLibrary::Open(const std::string& path, SharedLibrary* library,
                         std::string* error) {
  // The DLLs a library needs are looked for beside it first, as a library
  // given by its full path expects.
  const std::wstring wide = Widen(path);
  // A bare name such as "x.dll" has no directory beside it, so it gets flag 0 and the standard
  // search order.
  HMODULE handle =
      LoadLibraryExW(wide.c_str(), nullptr,
                     wide.find_first_of(L"\\/") != std::wstring::npos
                         ? LOAD_WITH_ALTERED_SEARCH_PATH
                         : 0);
  if (handle == nullptr) {
    // With a null error the caller learns only that the load failed.
    if (error != nullptr)
      *error = path + ": " + SystemErrorText(GetLastError());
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
  FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name.c_str());
  if (address == nullptr) {
    if (error != nullptr) {
      *error = "symbol not found: " + name + " (" +
               SystemErrorText(GetLastError()) + ")";
    }
    return nullptr;
  }
  return reinterpret_cast<void*>(address);
}

void SharedLibrary::Close() {
  if (handle_ == nullptr) return;
  FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

bool KeepLibraryLoaded(const void* address) {
  const DWORD lookup = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  HMODULE target = nullptr;
  // UNCHANGED_REFCOUNT makes this lookup add no reference to the module that holds the address.
  if (!GetModuleHandleExW(lookup, static_cast<LPCWSTR>(address), &target)) {
    return false;
  }
  HMODULE self = nullptr;
  // An address inside this very module needs no pin: the code here is running, so its module is
  // loaded.
  if (GetModuleHandleExW(lookup,
                         reinterpret_cast<LPCWSTR>(
                             reinterpret_cast<const void*>(&KeepLibraryLoaded)),
                         &self) &&
      self == target) {
    return true;
  }
  HMODULE pinned = nullptr;
  // PIN keeps the module loaded until the process ends, whatever FreeLibrary calls follow.
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_PIN,
                            static_cast<LPCWSTR>(address), &pinned) != 0;
}

bool SafeToLoadFrom(const std::string& path, std::string* reason) {
  // "C:/a.dll", "C:\a.dll" and "//host/share/a.dll" pass; "C:a.dll", which is relative to the
  // drive's current directory, and "a.dll" fail.
  const bool absolute = (path.size() > 2 && path[1] == ':' &&
                         (path[2] == '/' || path[2] == '\\')) ||
                        path.rfind("//", 0) == 0 || path.rfind("\\\\", 0) == 0;
  if (!absolute) {
    *reason = "not an absolute path";
    return false;
  }
  const PathFacts facts = StatPath(path);
  // StatPath returns at once when GetFileAttributesExW fails, so the last error is still that
  // call's.
  if (!facts.exists) {
    *reason = SystemErrorText(GetLastError());
    return false;
  }
  // Owners are not compared: the access list is what lets a user change a
  // file there.
  if (facts.others_may_write) {
    *reason = "writable by every user";
    return false;
  }
  return true;
}

// The libraries of the makers lie beside the DLL, as they always have.
std::string DefaultReaderDirectory() { return std::string(); }

}  // namespace platform
}  // namespace comm
