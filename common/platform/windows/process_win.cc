#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/platform/process.h"
#include "common/platform/windows/wide_win.h"

namespace comm {
namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_children_started{0};

bool Fail(ProcessStatus status, const std::string& text, ProcessResult* result,
          std::string* error) {
  result->status = status;
  if (error != nullptr) *error = text;
  return false;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A bare name is looked up only in the system directory and its wbem
// folder (where the hardware commands live): neither the host's PATH nor
// its current directory may decide which program reads the hardware.
std::wstring ResolveProgram(const std::string& name) {
  std::wstring wide = Widen(name);
  if (wide.find_first_of(L"\\/:") != std::wstring::npos) {
    return IsFile(wide) ? wide : std::wstring();
  }
  if (wide.find(L'.') == std::wstring::npos) wide += L".exe";
  wchar_t system[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length > MAX_PATH) return std::wstring();
  const std::wstring directory(system, length);
  for (const std::wstring& candidate :
       {directory + L"\\" + wide, directory + L"\\wbem\\" + wide}) {
    if (IsFile(candidate)) return candidate;
  }
  return std::wstring();
}

// The attribute list that lets the child inherit exactly the handles given.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles)
      : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    ok_ = size != 0 && InitializeProcThreadAttributeList(list_, 1, 0, &size);
    if (!ok_) return;
    ok_ = UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                    handles_.data(),
                                    handles_.size() * sizeof(HANDLE), nullptr,
                                    nullptr) != 0;
    initialised_ = true;
  }
  ~InheritedHandles() {
    if (initialised_) DeleteProcThreadAttributeList(list_);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  bool ok() const { return ok_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ok_ = false;
  bool initialised_ = false;
};

// A started child and the job that holds it and everything it starts; the
// destructor ends whatever is still running and waits for it.
class ChildProcess {
 public:
  ChildProcess(OwnedHandle process, OwnedHandle job)
      : process_(std::move(process)), job_(std::move(job)) {}
  ~ChildProcess() {
    if (!ended_) {
      KillAll();
      WaitForSingleObject(process_.get(), INFINITE);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Exited() const {
    return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0;
  }

  void WaitUntil(Clock::time_point deadline, ProcessResult* result) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - Clock::now())
                          .count();
    const DWORD wait =
        left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left + 1, 1 << 30));
    if (WaitForSingleObject(process_.get(), wait) == WAIT_OBJECT_0) {
      // What the command left behind would outlive us; the job is ours to
      // end.
      KillAll();
      DWORD code = 0;
      GetExitCodeProcess(process_.get(), &code);
      result->status = ProcessStatus::kExited;
      result->exit_code = static_cast<int>(code);
      ended_ = true;
      return;
    }
    KillAll();
    WaitForSingleObject(process_.get(), INFINITE);
    ended_ = true;
    result->status = ProcessStatus::kTimedOut;
    result->exit_code = -1;
  }

 private:
  void KillAll() {
    if (!job_.valid() || !TerminateJobObject(job_.get(), 1)) {
      TerminateProcess(process_.get(), 1);
    }
  }

  OwnedHandle process_;
  OwnedHandle job_;
  bool ended_ = false;
};

// A job whose processes all die when its last handle closes, so not even a
// crash of ours leaves a command behind.
OwnedHandle NewJob() {
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation,
                               &limits, sizeof(limits))) {
    job.Close();
  }
  return job;
}

}  // namespace

bool RunProcess(const std::vector<std::string>& argv,
                const ProcessLimits& limits, ProcessResult* result,
                std::string* error) {
  *result = ProcessResult();
  if (argv.empty() || argv[0].empty()) {
    return Fail(ProcessStatus::kSpawnFailed, "empty command", result, error);
  }
  const std::wstring program = ResolveProgram(argv[0]);
  if (program.empty()) {
    return Fail(ProcessStatus::kSpawnFailed, "command not found: " + argv[0],
                result, error);
  }

  // Only the child's ends may be inherited, and only by this child.
  HANDLE read_raw = nullptr;
  HANDLE write_raw = nullptr;
  if (!CreatePipe(&read_raw, &write_raw, nullptr, 0)) {
    return Fail(ProcessStatus::kPipeFailed,
                "pipe: " + SystemErrorText(GetLastError()), result, error);
  }
  OwnedHandle read_end(read_raw);
  OwnedHandle write_end(write_raw);
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle null_input(CreateFileW(L"NUL", GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!null_input.valid() ||
      !SetHandleInformation(write_end.get(), HANDLE_FLAG_INHERIT,
                            HANDLE_FLAG_INHERIT)) {
    return Fail(ProcessStatus::kPipeFailed,
                "pipe: " + SystemErrorText(GetLastError()), result, error);
  }
  InheritedHandles inherited({write_end.get(), null_input.get()});
  if (!inherited.ok()) {
    return Fail(ProcessStatus::kSpawnFailed,
                "spawn set-up: " + SystemErrorText(GetLastError()), result,
                error);
  }

  std::vector<std::wstring> arguments = {program};
  for (size_t i = 1; i < argv.size(); ++i) arguments.push_back(Widen(argv[i]));
  std::wstring line = QuotedCommandLine(arguments);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_input.get();
  startup.StartupInfo.hStdOutput = write_end.get();
  startup.StartupInfo.hStdError = write_end.get();
  startup.lpAttributeList = inherited.get();

  OwnedHandle job = NewJob();
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(std::max(0, limits.timeout_ms));
  PROCESS_INFORMATION info{};
  // Started suspended, so that it is in the job before it can start anything.
  if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW |
                          EXTENDED_STARTUPINFO_PRESENT,
                      nullptr, nullptr, &startup.StartupInfo, &info)) {
    return Fail(ProcessStatus::kSpawnFailed,
                argv[0] + ": " + SystemErrorText(GetLastError()), result,
                error);
  }
  g_children_started.fetch_add(1, std::memory_order_relaxed);
  OwnedHandle thread(info.hThread);
  // A host that runs in a job of its own that forbids nesting (Windows 7)
  // cannot put the child in ours; the child alone is then killed.
  if (job.valid() && !AssignProcessToJobObject(job.get(), info.hProcess)) {
    job.Close();
  }
  ChildProcess child(OwnedHandle(info.hProcess), std::move(job));
  ResumeThread(thread.get());
  thread.Close();
  // Only the child may hold the write end now, so its end is our end of file.
  write_end.Close();
  null_input.Close();

  // Anonymous pipes cannot be waited on with a time limit, so the pipe is
  // looked at between short sleeps.
  char buffer[4096];
  auto pause = std::chrono::milliseconds(1);
  while (result->output.size() < limits.max_output) {
    DWORD available = 0;
    if (!PeekNamedPipe(read_end.get(), nullptr, 0, nullptr, &available,
                       nullptr)) {
      break;  // every writer has closed its end
    }
    if (available == 0) {
      // Whatever still holds the pipe once the command has ended is its
      // leftover, which is ended with the job.
      if (child.Exited()) {
        if (PeekNamedPipe(read_end.get(), nullptr, 0, nullptr, &available,
                          nullptr) &&
            available > 0) {
          continue;
        }
        break;
      }
      const Clock::time_point now = Clock::now();
      if (now >= deadline) break;
      std::this_thread::sleep_for(
          std::min<Clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
      continue;
    }
    pause = std::chrono::milliseconds(1);
    const DWORD want = static_cast<DWORD>(std::min<size_t>(
        {sizeof(buffer), limits.max_output - result->output.size(),
         static_cast<size_t>(available)}));
    DWORD got = 0;
    if (!ReadFile(read_end.get(), buffer, want, &got, nullptr) || got == 0) {
      break;
    }
    result->output.append(buffer, got);
  }
  // A command with more to say now gets a broken pipe and ends.
  read_end.Close();
  child.WaitUntil(deadline, result);
  return true;
}

bool ProcessRunning(long long pid) {
  if (pid <= 0 || pid > 0xFFFFFFFFLL) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE,
                               FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  // A process that has ended stays to be opened while anyone holds a handle
  // on it, and its exit code may be STILL_ACTIVE's own 259: only its
  // signalled state tells that it has ended.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

int ChildProcessesStarted() {
  return g_children_started.load(std::memory_order_relaxed);
}

}  // namespace platform
}  // namespace comm
