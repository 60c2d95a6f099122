#include <windows.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "common/platform/files.h"
#include "common/platform/windows/wide_win.h"

namespace comm {
namespace platform {
namespace {

// Others may read, write and remove what we have open, as they may on
// Linux: a log reader must not stop the settings from being replaced.
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

OwnedHandle OpenExisting(const std::string& path, DWORD access) {
  return OwnedHandle(CreateFileW(Widen(path).c_str(), access, kShareAll,
                                 nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Reads to the end; false on a read error or when there is more than `limit`
// bytes (a file that grew after it was measured).
bool ReadUpTo(HANDLE file, size_t limit, std::string* bytes) {
  std::string content;
  char buffer[16384];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof(buffer), &got, nullptr)) return false;
    if (got == 0) break;
    if (got > limit - content.size()) return false;
    content.append(buffer, got);
  }
  bytes->swap(content);
  return true;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(
        std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, piece, &written, nullptr) ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

// Our paths use "/"; the system takes both, and this keeps what we hand back
// in one form.
std::string ForwardSlashes(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
  return Narrow(path);
}

// A name no other writer in this process or another picks at the same time.
std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  return std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(GetTickCount64()) + "-" +
         std::to_string(counter.fetch_add(1));
}

// Seconds since 1970 of a file time.
long long UnixSeconds(const FILETIME& time) {
  ULARGE_INTEGER ticks;
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  constexpr unsigned long long kTicksPerSecond = 10000000ULL;
  constexpr unsigned long long kEpochDifference = 11644473600ULL;
  return static_cast<long long>(ticks.QuadPart / kTicksPerSecond) -
         static_cast<long long>(kEpochDifference);
}

// Whether the access control list lets everybody (Everyone, Authenticated
// Users, Users) write the file or, for a directory, put files into it: the
// Windows form of a world-writable mode. Deny entries come first in a list
// the system writes, so a write they take away is not counted.
bool OthersMayWrite(const std::string& path, bool directory) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(Widen(path).c_str(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // No list at all lets everybody do anything.
  bool anybody = dacl == nullptr;
  const WELL_KNOWN_SID_TYPE kEverybody[] = {
      WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid};
  ACCESS_MASK write = FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE |
                      GENERIC_ALL | WRITE_DAC | WRITE_OWNER;
  if (directory) write |= FILE_DELETE_CHILD;
  ACCESS_MASK denied = 0;
  for (DWORD i = 0; dacl != nullptr && !anybody && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) break;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    const bool allow = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
    if (!allow && header->AceType != ACCESS_DENIED_ACE_TYPE) continue;
    // Both kinds have the same layout: mask, then the SID.
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    PSID sid = const_cast<DWORD*>(&ace->SidStart);
    bool everybody = false;
    for (WELL_KNOWN_SID_TYPE type : kEverybody) {
      if (IsWellKnownSid(sid, type)) everybody = true;
    }
    if (!everybody) continue;
    if (!allow) {
      denied |= ace->Mask;
    } else if ((ace->Mask & write & ~denied) != 0) {
      anybody = true;
    }
  }
  LocalFree(descriptor);
  return anybody;
}

// The rename is written through before it returns, so a crash leaves the
// old file or the new one. Windows refuses to rename over a file that is
// open, even one opened with every sharing right as our readers open it; a
// reader holds the file for a moment only, so the rename is tried again for
// up to about a second before the replacement counts as failed.
bool RenameOver(const std::wstring& from, const std::wstring& to) {
  constexpr int kAttempts = 100;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        attempt == kAttempts) {
      return false;
    }
    Sleep(10);
  }
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::string* bytes) {
  OwnedHandle file = OpenExisting(path, GENERIC_READ);
  if (!file.valid()) return false;
  return ReadUpTo(file.get(), std::string::npos, bytes);
}

bool ReadRegularFile(const std::string& path, size_t max_bytes,
                     std::string* bytes) {
  OwnedHandle file = OpenExisting(path, GENERIC_READ);
  if (!file.valid()) return false;
  // A pipe, a console or another device is refused before the first read.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  const unsigned long long size =
      (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) |
      info.nFileSizeLow;
  if (size > max_bytes) return false;
  return ReadUpTo(file.get(), max_bytes, bytes);
}

bool ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
  if (path.empty() || path.back() == '/' || path.back() == '\\') return false;
  const std::wstring temporary = Widen(path + ".tmp-" + UniqueSuffix());
  OwnedHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  bool ok = WriteAll(file.get(), bytes) && FlushFileBuffers(file.get());
  ok = file.Close() && ok;
  if (ok) ok = RenameOver(temporary, Widen(path));
  if (!ok) DeleteFileW(temporary.c_str());
  return ok;
}

bool EnsureDirectory(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Windows keeps a user's caches and state alike in the local (not roaming)
// application data folder; callers add their own directory below it.
std::string UserCacheDirectory() {
  wchar_t* folder = nullptr;
  std::string result;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT,
                                     nullptr, &folder)) &&
      folder != nullptr) {
    result = ForwardSlashes(folder);
  }
  CoTaskMemFree(folder);
  while (!result.empty() && result.back() == '/') result.pop_back();
  return result;
}

std::string UserStateDirectory() { return UserCacheDirectory(); }

PathFacts StatPath(const std::string& path) {
  PathFacts facts;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard,
                            &data)) {
    return facts;
  }
  facts.exists = true;
  facts.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.regular = !facts.directory &&
                  (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
  facts.others_may_write = OthersMayWrite(path, facts.directory);
  facts.modified = UnixSeconds(data.ftLastWriteTime);
  return facts;
}

bool ProbeWritableDirectory(const std::string& directory, std::string* reason) {
  std::string name = directory;
  if (name.empty() || (name.back() != '/' && name.back() != '\\')) name += '/';
  name += ".write-probe-" + UniqueSuffix();
  OwnedHandle file(CreateFileW(Widen(name).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY |
                                   FILE_FLAG_DELETE_ON_CLOSE,
                               nullptr));
  if (!file.valid()) {
    *reason = SystemErrorText(GetLastError());
    return false;
  }
  return true;
}

bool CanReadAndWrite(const std::string& path, std::string* reason) {
  OwnedHandle file = OpenExisting(path, GENERIC_READ | GENERIC_WRITE);
  if (!file.valid()) {
    *reason = SystemErrorText(GetLastError());
    return false;
  }
  return true;
}

bool EnsurePrivateFile(const std::string& path, std::string* reason) {
  // The user's own folders already keep other users out; a file made
  // elsewhere takes the rights of its folder.
  OwnedHandle file(CreateFileW(Widen(path).c_str(),
                               GENERIC_READ | GENERIC_WRITE, kShareAll,
                               nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL |
                                   FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
  if (!file.valid()) {
    *reason = SystemErrorText(GetLastError());
    return false;
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    *reason = "it is not a regular file";
    return false;
  }
  BY_HANDLE_FILE_INFORMATION facts{};
  if (!GetFileInformationByHandle(file.get(), &facts) ||
      (facts.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    *reason = "it is not a regular file";
    return false;
  }
  return true;
}

bool FlushFileToDisk(const std::string& path, std::string* reason) {
  // Windows flushes the file, not the handle: any handle with write access
  // will do.
  OwnedHandle file = OpenExisting(path, GENERIC_WRITE);
  if (!file.valid() || !FlushFileBuffers(file.get())) {
    *reason = SystemErrorText(GetLastError());
    return false;
  }
  return true;
}

std::vector<std::string> ListDirectory(const std::string& directory) {
  std::vector<std::string> names;
  std::string pattern = directory;
  if (pattern.empty() || (pattern.back() != '/' && pattern.back() != '\\')) {
    pattern += '/';
  }
  pattern += '*';
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileW(Widen(pattern).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(Narrow(name));
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return names;
}

bool RemoveFile(const std::string& path) {
  return DeleteFileW(Widen(path).c_str()) != 0;
}

// The settings files of a Windows installation are never links.
std::string FinalLinkTarget(const std::string& path) { return path; }

DirectoryLock::~DirectoryLock() {
  if (file_ != nullptr) CloseHandle(static_cast<HANDLE>(file_));
}

// A directory cannot be locked with LockFileEx, so a hidden file in it is;
// it is removed by the last holder to close it.
bool DirectoryLock::Acquire(const std::string& directory, std::string* reason) {
  if (file_ != nullptr) return true;
  std::string name = directory;
  if (name.empty() || (name.back() != '/' && name.back() != '\\')) name += '/';
  name += ".varno-lock";
  HANDLE file = CreateFileW(
      Widen(name).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *reason = SystemErrorText(GetLastError());
    return false;
  }
  OVERLAPPED whole = {};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) {
    *reason = SystemErrorText(GetLastError());
    CloseHandle(file);
    return false;
  }
  file_ = file;
  return true;
}

}  // namespace platform
}  // namespace comm
