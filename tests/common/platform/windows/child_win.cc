// The program the Windows process and lock tests start: what it does is
// named by its first argument.
//   args A...          prints each argument as the C run-time parsed it
//   print TEXT         prints TEXT on standard output and "err" on standard
//                      error, then exits with 3
//   stdin              reads standard input to its end, then prints "done"
//   flood N            prints N letters "a"
//   sleep MS           sleeps
//   exit CODE          exits with CODE
//   tree               starts a copy of itself that sleeps, prints that
//                      copy's process id, and sleeps
//   handle H           sets the event of handle value H, as far as it can
//   lock NAME          exits with the result of acquiring the instance lock
//   hold NAME          acquires the lock, prints "held", sets the event
//                      Local\NAME_ready, and sleeps

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/platform/instance_lock.h"
#include "common/platform/module.h"
#include "common/platform/process.h"
#include "common/platform/windows/wide_win.h"

namespace {

void Print(const std::string& text, HANDLE where) {
  DWORD written = 0;
  WriteFile(where, text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

void Out(const std::string& text) {
  Print(text, GetStdHandle(STD_OUTPUT_HANDLE));
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(comm::platform::Narrow(words[i]));
  LocalFree(words);
  if (args.size() < 2) return 100;
  const std::string& mode = args[1];
  const std::string value = args.size() > 2 ? args[2] : "";
  if (mode == "args") {
    for (size_t i = 2; i < args.size(); ++i) Out("[" + args[i] + "]\n");
    return 0;
  }
  if (mode == "print") {
    Out(value);
    Print("err", GetStdHandle(STD_ERROR_HANDLE));
    return 3;
  }
  if (mode == "stdin") {
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &got,
                    nullptr) &&
           got > 0) {
    }
    Out("done");
    return 0;
  }
  if (mode == "flood") {
    const std::string block(4096, 'a');
    long left = std::atol(value.c_str());
    while (left > 0) {
      const long piece = left < 4096 ? left : 4096;
      DWORD written = 0;
      if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), block.data(),
                     static_cast<DWORD>(piece), &written, nullptr)) {
        return 1;
      }
      left -= piece;
    }
    return 0;
  }
  if (mode == "exit") {
    return static_cast<int>(std::strtoul(value.c_str(), nullptr, 10));
  }
  if (mode == "sleep") {
    Sleep(static_cast<DWORD>(std::atol(value.c_str())));
    return 0;
  }
  if (mode == "tree") {
    // The copy inherits our output, as a command's helpers do.
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring line =
        L"\"" + comm::platform::Widen(comm::platform::ProgramPath()) +
        L"\" sleep 600000";
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &info)) {
      return 2;
    }
    Out(std::to_string(info.dwProcessId) + "\n");
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    Sleep(600000);
    return 0;
  }
  if (mode == "handle") {
    const auto handle = reinterpret_cast<HANDLE>(
        static_cast<uintptr_t>(std::strtoull(value.c_str(), nullptr, 10)));
    // Only a handle of the event itself lets the parent see it set.
    Out(SetEvent(handle) ? "set" : "not set");
    return 0;
  }
  if (mode == "lock" || mode == "hold") {
    comm::platform::InstanceLock lock;
    std::string error;
    const auto result = lock.Acquire(value, &error);
    if (mode == "lock") return static_cast<int>(result);
    const bool held =
        result == comm::platform::InstanceLock::Result::kAcquired;
    Out(held ? "held\n" : "not held\n");
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE,
                              comm::platform::Widen("Local\\" + value +
                                                    "_ready")
                                  .c_str());
    if (held && ready != nullptr) SetEvent(ready);
    Sleep(600000);
    return 0;
  }
  return 100;
}
