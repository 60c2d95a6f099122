// The process runner on Windows, against a helper program of ours
// (child_win.cc) that lies beside the test.

#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/platform/module.h"
#include "common/platform/process.h"
#include "common/platform/windows/wide_win.h"

namespace comm {
namespace platform {
namespace {

std::string Child() {
  return ModuleDirectoryOf(nullptr) + "platform_child_win.exe";
}

ProcessResult RunChild(const std::vector<std::string>& argv,
                  ProcessLimits limits = ProcessLimits()) {
  ProcessResult result;
  std::string error;
  EXPECT_TRUE(RunProcess(argv, limits, &result, &error)) << error;
  return result;
}

TEST(WindowsProcess, RunsCommandsAndReportsHowTheyEnded) {
  const struct {
    const char* name;
    std::vector<std::string> argv;
    int exit_code;
    std::string output;
  } cases[] = {
      {"stderr joins stdout", {Child(), "print", "out "}, 3, "out err"},
      {"stdin is empty", {Child(), "stdin"}, 0, "done"},
      {"exit code", {Child(), "unknown-mode"}, 100, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = RunChild(c.argv);
    EXPECT_EQ(ProcessStatus::kExited, result.status);
    EXPECT_EQ(c.exit_code, result.exit_code);
    EXPECT_EQ(c.output, result.output);
  }
}

// The command line is built so that the C run-time's parser gives back each
// argument as it was.
TEST(WindowsProcess, ArgumentsArriveUnchanged) {
  const std::vector<std::string> arguments = {
      "plain",     "",          "two words", "tab\there",  "quote\"inside",
      "back\\slash", "trailing\\", "trailing\\\\", "\\\"both", "a\\\\\"b",
      "\xE5\x8C\xBB\xE4\xBF\x9D"};
  std::vector<std::string> argv = {Child(), "args"};
  std::string expected;
  for (const std::string& argument : arguments) {
    argv.push_back(argument);
    expected += "[" + argument + "]\n";
  }
  EXPECT_EQ(expected, RunChild(argv).output);
}

TEST(WindowsProcess, OutputIsReadOnlyUpToTheLimit) {
  ProcessResult result = RunChild({Child(), "flood", "1048576"});
  EXPECT_NE(ProcessStatus::kTimedOut, result.status);
  EXPECT_EQ(std::string(10000, 'a'), result.output);

  ProcessLimits small;
  small.max_output = 5;
  result = RunChild({Child(), "flood", "100"}, small);
  EXPECT_EQ("aaaaa", result.output);
}

bool ProcessIsGone(DWORD id) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return true;
  const bool gone = WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return gone;
}

// A command still running at the limit is ended with everything it
// started, and the caller does not wait past the limit for it.
TEST(WindowsProcess, TimeoutEndsTheWholeTree) {
  ProcessLimits limits;
  // Time for the child to start its grandchild and say so even on a loaded
  // machine under wine, where starting a program takes a second or more.
  limits.timeout_ms = 5000;
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult result = RunChild({Child(), "tree"}, limits);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(ProcessStatus::kTimedOut, result.status);
  EXPECT_LT(took, std::chrono::seconds(20));
  const DWORD grandchild = std::strtoul(result.output.c_str(), nullptr, 10);
  ASSERT_NE(0u, grandchild) << result.output;
  EXPECT_TRUE(ProcessIsGone(grandchild));

  const ProcessResult slept = RunChild({Child(), "sleep", "100000"}, limits);
  EXPECT_EQ(ProcessStatus::kTimedOut, slept.status);
}

TEST(WindowsProcess, ChildInheritsNoHandleOfTheHost) {
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, event);
  const std::string value =
      std::to_string(reinterpret_cast<uintptr_t>(event));
  RunChild({Child(), "handle", value});
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 0));
  CloseHandle(event);
}

// A bare name is found in the system directory alone: never in PATH, never
// in the current directory.
TEST(WindowsProcess, BareNamesComeFromTheSystemDirectoryOnly) {
  const ProcessResult system = RunChild({"cmd", "/c", "echo system"});
  EXPECT_EQ(ProcessStatus::kExited, system.status);
  EXPECT_EQ("system\r\n", system.output);

  wchar_t temporary[MAX_PATH + 1] = {};
  ASSERT_NE(0u, GetTempPathW(MAX_PATH, temporary));
  const std::wstring directory =
      std::wstring(temporary) + L"varno-path-" +
      std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr));
  const std::wstring planted = directory + L"\\varno-planted.exe";
  ASSERT_TRUE(CopyFileW(Widen(Child()).c_str(), planted.c_str(), FALSE));
  // A copy of a system program's name too, which must not win over the
  // system's own.
  ASSERT_TRUE(CopyFileW(Widen(Child()).c_str(),
                        (directory + L"\\cmd.exe").c_str(), FALSE));

  wchar_t old_directory[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH, old_directory);
  const char* old_path = std::getenv("PATH");
  const std::string saved_path = old_path != nullptr ? old_path : "";
  SetCurrentDirectoryW(directory.c_str());
  SetEnvironmentVariableW(
      L"PATH", (directory + L";" + Widen(saved_path)).c_str());

  ProcessResult result;
  std::string error;
  const int started = ChildProcessesStarted();
  EXPECT_FALSE(
      RunProcess({"varno-planted", "args"}, ProcessLimits(), &result, &error));
  EXPECT_EQ(ProcessStatus::kSpawnFailed, result.status);
  EXPECT_EQ(started, ChildProcessesStarted());
  EXPECT_EQ("system\r\n", RunChild({"cmd", "/c", "echo system"}).output);
  // Named with its path, the planted program runs.
  EXPECT_EQ("[x]\n", RunChild({Narrow(planted), "args", "x"}).output);

  SetCurrentDirectoryW(old_directory);
  SetEnvironmentVariableW(L"PATH", Widen(saved_path).c_str());
  DeleteFileW(planted.c_str());
  DeleteFileW((directory + L"\\cmd.exe").c_str());
  RemoveDirectoryW(directory.c_str());
}

TEST(WindowsProcess, MissingProgramStartsNothing) {
  const int started = ChildProcessesStarted();
  const std::vector<std::string> commands[] = {
      {"varno-no-such-command"}, {"C:/nonexistent/varno-tool.exe"}, {}, {""}};
  for (const auto& argv : commands) {
    ProcessResult result;
    std::string error;
    EXPECT_FALSE(RunProcess(argv, ProcessLimits(), &result, &error));
    EXPECT_EQ(ProcessStatus::kSpawnFailed, result.status);
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(started, ChildProcessesStarted());
}

// Starts the helper program directly, for a handle of our own on it.
PROCESS_INFORMATION StartChild(const std::string& arguments) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  std::wstring line = L"\"" + Widen(Child()) + L"\" " + Widen(arguments);
  PROCESS_INFORMATION info{};
  EXPECT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0,
                             nullptr, nullptr, &startup, &info))
      << GetLastError();
  if (info.hThread != nullptr) CloseHandle(info.hThread);
  return info;
}

// A journal row names the process that wrote it; the row is abandoned once
// that process has ended, even while another process still holds a handle
// on it, whatever its exit code.
TEST(WindowsProcess, RunningProcessesAreTheLivingOnes) {
  EXPECT_TRUE(ProcessRunning(GetCurrentProcessId()));

  PROCESS_INFORMATION sleeping = StartChild("sleep 600000");
  ASSERT_NE(nullptr, sleeping.hProcess);
  EXPECT_TRUE(ProcessRunning(sleeping.dwProcessId));
  TerminateProcess(sleeping.hProcess, 1);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sleeping.hProcess, 20000));
  EXPECT_FALSE(ProcessRunning(sleeping.dwProcessId));
  CloseHandle(sleeping.hProcess);

  // 259 is also the code by which the system says "still running".
  for (const char* code : {"0", "259"}) {
    SCOPED_TRACE(code);
    PROCESS_INFORMATION ended = StartChild(std::string("exit ") + code);
    ASSERT_NE(nullptr, ended.hProcess);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ended.hProcess, 20000));
    DWORD exit_code = 0;
    ASSERT_TRUE(GetExitCodeProcess(ended.hProcess, &exit_code));
    EXPECT_EQ(std::strtoul(code, nullptr, 10), exit_code);
    EXPECT_FALSE(ProcessRunning(ended.dwProcessId));
    CloseHandle(ended.hProcess);
    EXPECT_FALSE(ProcessRunning(ended.dwProcessId));
  }

  EXPECT_FALSE(ProcessRunning(0));
  EXPECT_FALSE(ProcessRunning(-1));
  EXPECT_FALSE(ProcessRunning(-static_cast<long long>(GetCurrentProcessId())));
  // A stored number beyond the system's range must not wrap onto a process.
  EXPECT_FALSE(ProcessRunning((1LL << 32) + GetCurrentProcessId()));
}

}  // namespace
}  // namespace platform
}  // namespace comm
