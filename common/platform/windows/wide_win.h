#ifndef COMMON_PLATFORM_WINDOWS_WIDE_WIN_H_
#define COMMON_PLATFORM_WINDOWS_WIDE_WIN_H_

// Internal to the platform layer: included only by its Windows sources, the
// Win32 UI modules, which hand the system their texts, and the test helpers
// that start or drive Windows programs.
// Paths and texts cross our interfaces as UTF-8 and the system's as UTF-16.

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace comm {
namespace platform {

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::wstring Widen(const std::string& utf8);
// UTF-16 to UTF-8; half a surrogate pair becomes U+FFFD.
std::string Narrow(const std::wstring& wide);
// The system's text for an error code, without its line end.
std::string SystemErrorText(DWORD error);
// The command line that the C run-time's parser reads back as `argv`.
std::wstring QuotedCommandLine(const std::vector<std::wstring>& argv);
// The module (DLL or program) that holds `address`, without a reference
// taken; null when none does.
HMODULE ModuleOf(const void* address);

// Owns one kernel handle; both null and INVALID_HANDLE_VALUE mean none.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~OwnedHandle() { Close(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle(OwnedHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }

  HANDLE get() const { return handle_; }
  bool valid() const {
    return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
  }
  bool Close() {
    if (!valid()) {
      handle_ = nullptr;
      return true;
    }
    return CloseHandle(std::exchange(handle_, nullptr)) != 0;
  }

 private:
  HANDLE handle_;
};

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_WINDOWS_WIDE_WIN_H_
