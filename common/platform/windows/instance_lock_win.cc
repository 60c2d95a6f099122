#include <windows.h>
#include <sddl.h>

#include <string>

#include "common/platform/instance_lock.h"
#include "common/platform/windows/wide_win.h"

namespace comm {
namespace platform {
namespace {

// The user's SID as text ("S-1-5-21-..."), so two users of one session host
// do not share the lock; empty when it cannot be read.
std::wstring UserSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
    return std::wstring();
  }
  OwnedHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return std::wstring();
  std::string buffer(size, '\0');
  if (!GetTokenInformation(token.get(), TokenUser, &buffer[0], size, &size)) {
    return std::wstring();
  }
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(user->User.Sid, &text)) return std::wstring();
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

}  // namespace

// The lock is a named mutex in the session's own namespace ("Local\"), its
// name made of ours and the user's SID. The system closes a process's
// handles when it ends, however it ends, and the name goes with the last
// handle, so a killed holder leaves nothing behind. The mutex is never
// waited for: holding a handle to the object created first is the lock.

InstanceLock::InstanceLock() = default;

InstanceLock::~InstanceLock() {
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

InstanceLock::Result InstanceLock::Acquire(const std::string& name,
                                           std::string* error) {
  if (mutex_ != nullptr) return Result::kAcquired;
  if (name.size() > 80) {
    *error = "instance lock name too long";
    return Result::kFailed;
  }
  const std::wstring sid = UserSid();
  if (sid.empty()) {
    *error = "the user's SID cannot be read: " +
             SystemErrorText(GetLastError());
    return Result::kFailed;
  }
  // "\" is the one character a kernel object name may not hold.
  std::wstring base = Widen(name);
  for (wchar_t& c : base) {
    if (c == L'\\') c = L'_';
  }
  const std::wstring full = L"Local\\" + base + L"." + sid;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, full.c_str());
  if (mutex == nullptr) {
    const DWORD code = GetLastError();
    // Another user's object of the same name refuses us access.
    if (code == ERROR_ACCESS_DENIED) return Result::kHeldElsewhere;
    *error = "CreateMutex: " + SystemErrorText(code);
    return Result::kFailed;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return Result::kHeldElsewhere;
  }
  mutex_ = mutex;
  return Result::kAcquired;
}

}  // namespace platform
}  // namespace comm
