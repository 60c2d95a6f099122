/*
 * Appends log lines to a file through a handle held as a long long, with -1 meaning closed. Open
 * closes any earlier handle first, and Append refuses while nothing is open. The file also answers
 * process facts: the user name and the process and thread numbers. Where Windows has no
 * counterpart it gives fixed answers: no journal, no administrator check, and every existing path
 * counts as the user's own.
 */
#include <windows.h>

#include <string>

#include "common/platform/log_output.h"
#include "common/platform/windows/wide_win.h"

namespace comm {
namespace platform {

LogFile::LogFile() : handle_(-1) {}

LogFile::~LogFile() { Close(); }

bool LogFile::Open(const std::string& path, std::string* reason) {
  // Closing first keeps a second Open from leaking the earlier handle.
  Close();
  // FILE_APPEND_DATA alone: every write lands at the end, whoever else
  // appends.
  HANDLE file =
      CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *reason = "cannot be opened (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  handle_ = reinterpret_cast<long long>(file);
  return true;
}

bool LogFile::is_open() const { return handle_ != -1; }

bool LogFile::Append(const std::string& line) {
  if (handle_ == -1) return false;
  DWORD written = 0;
  // A short write counts as failure; the rest of the line is not retried.
  return WriteFile(reinterpret_cast<HANDLE>(handle_), line.data(),
                   static_cast<DWORD>(line.size()), &written, nullptr) &&
         written == line.size();
}

void LogFile::Close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

// There is no system journal to send to.
bool SendDatagram(const std::string&, const std::string&) { return false; }

std::string UserName() {
  wchar_t name[257];
  DWORD size = 257;
  // On success size counts the closing zero, so an empty name gives 1 and falls back to "user".
  if (GetUserNameW(name, &size) && size > 1) return Narrow(name);
  return "user";
}

long long ProcessNumber() { return GetCurrentProcessId(); }

long long ThreadNumber() { return GetCurrentThreadId(); }

bool IsAdministrator() { return false; }

// Folders there are guarded by access lists, not modes.
PathOwnership OwnershipOf(const std::string& path) {
  PathOwnership ownership;
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ownership;
  ownership.exists = true;
  // Set for any path that exists; no owner is looked up.
  ownership.owned_by_us = true;
  return ownership;
}

}  // namespace platform
}  // namespace comm
