/*
 * Starts a child program for a test on Windows and keeps control of it until the object goes.
 * Start builds the child's environment block and standard handles, creates the child suspended,
 * puts it in a kill-on-close job and only then lets it run. The process, job and captured-output
 * handles are the state that the other methods share. ReadLine polls the pipe into pending_, so
 * text read past a line end waits there for the next call. Wait, Kill and the destructor all act
 * on the same process handle.
 */
#include "tests/support/windows_process.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "common/platform/windows/wide_win.h"

namespace varno_test {
namespace {

using comm::platform::OwnedHandle;
using comm::platform::SystemErrorText;
using comm::platform::Widen;

// Call this right after the failing call, before anything else can change the last error; it
// returns false so that callers can return its result.
bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text + ": " + SystemErrorText(GetLastError());
  return false;
}

// Names compare without case, as the system compares them.
struct NameLess {
  // The TRUE argument makes the comparison ignore case, so "Path" and "PATH" are one key and a
  // change replaces an inherited entry instead of adding a second one.
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) ==
           CSTR_LESS_THAN;
  }
};

// Our environment with the changes, as the block CreateProcessW takes:
// sorted, each entry ended by a zero, the block by one more.
std::wstring EnvironmentBlock(const WindowsProcess::Environment& changes) {
  std::map<std::wstring, std::wstring, NameLess> entries;
  wchar_t* own = GetEnvironmentStringsW();
  for (const wchar_t* entry = own; entry != nullptr && *entry != L'\0';
       entry += wcslen(entry) + 1) {
    const std::wstring text(entry);
    // Entries such as "=C:=C:\dir" start with their separator.
    const size_t equals = text.find(L'=', 1);
    if (equals == std::wstring::npos) continue;
    entries[text.substr(0, equals)] = text.substr(equals + 1);
  }
  if (own != nullptr) FreeEnvironmentStringsW(own);
  for (const auto& change : changes) {
    // An empty value removes the name: {"TEMP", ""} drops TEMP from the child's environment.
    if (change.second.empty()) {
      entries.erase(Widen(change.first));
    } else {
      entries[Widen(change.first)] = Widen(change.second);
    }
  }
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry.first + L"=" + entry.second;
    block.push_back(L'\0');
  }
  // With the terminator of the last entry, this gives two zeros at the end; an empty map yields
  // only this one.
  block.push_back(L'\0');
  return block;
}

// An inheritable copy of one of our standard handles.
HANDLE InheritableCopy(DWORD which) {
  HANDLE copy = nullptr;
  // The TRUE argument makes the copy inheritable, so the child can use it; nullptr on failure.
  if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(which),
                       GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

}  // namespace

WindowsProcess::~WindowsProcess() {
  Kill();
  CloseOutput();
  OwnedHandle process(process_), job(job_);
}

bool WindowsProcess::Start(const std::vector<std::string>& argv,
                           const Environment& environment,
                           const std::string& directory, bool capture_output,
                           std::string* error) {
  // Each object starts at most one child.
  if (process_ != nullptr) {
    if (error != nullptr) *error = "already started";
    return false;
  }
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // The child's standard input reads from NUL, so it never waits for input from us.
  OwnedHandle input(CreateFileW(L"NUL", GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!input.valid()) return Fail(error, "NUL");
  // Our end of the captured output is not inheritable, the child's is.
  HANDLE read_end = nullptr;
  OwnedHandle output_write;
  if (capture_output) {
    HANDLE write_end = nullptr;
    // No security attributes are passed, so neither end is inheritable; the next steps mark only
    // the write end, and the child cannot hold our read end open.
    if (!CreatePipe(&read_end, &write_end, nullptr, 0)) {
      return Fail(error, "pipe");
    }
    output_write = OwnedHandle(write_end);
    SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  } else {
    // Without capture, the child writes to an inheritable copy of our own standard output.
    output_write = OwnedHandle(InheritableCopy(STD_OUTPUT_HANDLE));
  }
  OwnedHandle error_output(InheritableCopy(STD_ERROR_HANDLE));

  std::vector<std::wstring> wide;
  for (const std::string& argument : argv) wide.push_back(Widen(argument));
  std::wstring line = comm::platform::QuotedCommandLine(wide);
  std::wstring block = EnvironmentBlock(environment);
  const std::wstring folder = Widen(directory);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = output_write.get();
  startup.hStdError = error_output.get();
  PROCESS_INFORMATION info{};
  bool started = false;
  // Up to three tries, 200 ms apart, and only while the failure is ERROR_INTERNAL_ERROR; any other
  // error stops at once.
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    started =
        CreateProcessW(wide[0].c_str(), &line[0], nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, &block[0],
                       folder.empty() ? nullptr : folder.c_str(), &startup,
                       &info) != 0;
    // Wine has refused a start now and then with an internal error while
    // other programs kept its server busy; a moment later it goes.
    if (started || GetLastError() != ERROR_INTERNAL_ERROR) break;
    Sleep(200);
  }
  if (!started) {
    const bool failed = Fail(error, "cannot start " + argv[0]);
    // The write end and the other handles are wrapped in OwnedHandle, but the read end is a bare
    // handle and is closed here by hand.
    if (read_end != nullptr) CloseHandle(read_end);
    return failed;
  }
  OwnedHandle thread(info.hThread);
  process_ = info.hProcess;
  // When the job cannot be made or assigned, the child runs outside any job and Kill falls back to
  // TerminateProcess.
  job_ = CreateJobObjectW(nullptr, nullptr);
  if (job_ != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Closing the last handle of the job ends every process still in it.
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job_, JobObjectExtendedLimitInformation,
                                 &limits, sizeof(limits)) ||
        !AssignProcessToJobObject(job_, process_)) {
      CloseHandle(job_);
      job_ = nullptr;
    }
  }
  ResumeThread(thread.get());
  // Stays null without capture, so ReadLine then fails at once.
  output_ = read_end;
  return true;
}

bool WindowsProcess::running() const {
  return process_ != nullptr &&
         WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

bool WindowsProcess::ReadLine(int timeout_ms, std::string* line,
                              std::string* error) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Anonymous pipes cannot be waited on with a time limit: looked at between
  // short sleeps.
  while (pending_.find('\n') == std::string::npos) {
    DWORD available = 0;
    // PeekNamedPipe fails once the child's write end is closed and the pipe is drained; that is
    // how the end of the child is seen here.
    if (output_ == nullptr ||
        !PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) {
      if (error != nullptr) *error = "ended before a line: " + pending_;
      return false;
    }
    if (available == 0) {
      // The deadline is checked only while no data is waiting, and there are 10 ms sleeps between
      // looks.
      if (std::chrono::steady_clock::now() >= deadline) {
        if (error != nullptr) *error = "no line in time: " + pending_;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    char buffer[256];
    DWORD got = 0;
    // Reading at most what is available, up to 256 bytes, keeps ReadFile from blocking.
    if (!ReadFile(output_, buffer, std::min<DWORD>(available, sizeof(buffer)),
                  &got, nullptr)) {
      continue;
    }
    pending_.append(buffer, got);
  }
  // Only the first line is taken: with pending_ holding "a\r\nb", line is "a" and "b" stays for
  // the next call.
  const size_t end = pending_.find('\n');
  *line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

void WindowsProcess::CloseOutput() {
  if (output_ != nullptr) CloseHandle(output_);
  // Reset to null so that a second call, such as the one in the destructor, does nothing.
  output_ = nullptr;
}

bool WindowsProcess::Wait(int timeout_ms, unsigned long* exit_code) {
  // The cast turns -1 into 0xFFFFFFFF, which is INFINITE; false on a time-out or when no child was
  // started.
  if (process_ == nullptr ||
      WaitForSingleObject(process_, static_cast<DWORD>(timeout_ms)) !=
          WAIT_OBJECT_0) {
    return false;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  if (exit_code != nullptr) *exit_code = code;
  return true;
}

void WindowsProcess::Kill() {
  if (process_ == nullptr) return;
  // TerminateJobObject ends the child and all it started, with exit code 1; without a job, only
  // the child itself is ended.
  if (job_ == nullptr || !TerminateJobObject(job_, 1)) {
    TerminateProcess(process_, 1);
  }
  // The wait makes sure the child has really ended before Kill returns.
  WaitForSingleObject(process_, INFINITE);
}

}  // namespace varno_test
