// Module paths, run-time loading and the instance lock on Windows.

#include <windows.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <thread>

#include "common/platform/instance_lock.h"
#include "common/platform/library.h"
#include "common/platform/module.h"
#include "common/platform/process.h"
#include "common/platform/windows/wide_win.h"

namespace comm {
namespace platform {
namespace {

// Windows paths ignore case, so both sides of each path comparison are lowercased first.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(c));
  return text;
}

// Turns the system directory into the module helpers' form, for example C:\Windows\system32
// becomes "C:/Windows/system32/".
std::string SystemDirectory() {
  wchar_t directory[MAX_PATH + 1] = {};
  // The returned length does not count the terminating null, so the null is kept out of the
  // wstring; a failed call returns 0, and the result is then just "/".
  const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
  std::string path = Narrow(std::wstring(directory, length));
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path + "/";
}

TEST(WindowsModule, DirectoriesEndInOneSeparatorOfOurs) {
  const std::string program = ProgramPath();
  ASSERT_FALSE(program.empty());
  // ProgramPath reports forward slashes only.
  EXPECT_EQ(std::string::npos, program.find('\\')) << program;
  EXPECT_EQ(".exe", Lower(program.substr(program.size() - 4)));
  // Adding 1 to the position of the last slash keeps the trailing separator in the directory.
  const std::string directory = program.substr(0, program.rfind('/') + 1);

  // The static variable sits in the program's own image, so its address belongs to this program's
  // module.
  static const int kInThisProgram = 0;
  // A null address is expected to give the program's directory, which is how Child() below finds
  // the helper program.
  const struct {
    const char* name;
    const void* address;
    std::string directory;
  } cases[] = {
      {"our code", reinterpret_cast<const void*>(&ProgramPath), directory},
      {"our data", &kInThisProgram, directory},
      {"no module", nullptr, directory},
      {"a system DLL",
       reinterpret_cast<const void*>(
           GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount")),
       SystemDirectory()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Lower(c.directory), Lower(ModuleDirectoryOf(c.address)));
  }
}

TEST(WindowsLibrary, LoadsLooksUpAndRefuses) {
  SharedLibrary library;
  std::string error;
  ASSERT_TRUE(
      SharedLibrary::Open(SystemDirectory() + "kernel32.dll", &library, &error))
      << error;
  // kernel32 is already loaded in the process, so the library opened here gives the same function
  // address that GetModuleHandleW gives.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(
                GetModuleHandleW(L"kernel32.dll"), "GetTickCount")),
            library.Symbol("GetTickCount", &error));
  // A failed lookup returns null and puts the symbol's name in the error.
  EXPECT_EQ(nullptr, library.Symbol("VarnoNoSuchSymbol", &error));
  EXPECT_NE(std::string::npos, error.find("VarnoNoSuchSymbol"));
  library.Close();
  // Once Close has run, lookups give null instead of using the released handle.
  EXPECT_EQ(nullptr, library.Symbol("GetTickCount", &error));

  SharedLibrary missing;
  EXPECT_FALSE(SharedLibrary::Open("C:/nonexistent/varno.dll", &missing,
                                   &error));
  // A failed Open leaves the object closed and names the file in the error.
  EXPECT_FALSE(missing.is_open());
  EXPECT_NE(std::string::npos, error.find("varno.dll"));
}

// The helper program is expected in the same directory as the test executable.
std::string Child() {
  return ModuleDirectoryOf(nullptr) + "platform_child_win.exe";
}

std::string TestName() {
  // The process id makes the lock name unique to this run, so test runs that overlap do not see
  // each other's locks.
  return "VARNO_LOCK_TEST_" + std::to_string(GetCurrentProcessId());
}

// The acquire result of a fresh process, as its exit code.
int AcquireInChild(const std::string& name) {
  ProcessResult result;
  std::string error;
  // Returns -1 when the child cannot be started or does not end by exiting.
  if (!RunProcess({Child(), "lock", name}, ProcessLimits(), &result, &error) ||
      result.status != ProcessStatus::kExited) {
    return -1;
  }
  return result.exit_code;
}

// The helper exits with the numeric value of the Result it got, so the tests compare it as a plain
// int.
constexpr int kAcquired = static_cast<int>(InstanceLock::Result::kAcquired);
constexpr int kHeldElsewhere =
    static_cast<int>(InstanceLock::Result::kHeldElsewhere);

TEST(WindowsInstanceLock, OneHolderPerName) {
  const std::string name = TestName();
  {
    InstanceLock lock;
    std::string error;
    ASSERT_EQ(InstanceLock::Result::kAcquired, lock.Acquire(name, &error))
        << error;
    // Acquiring a name that this same object already holds reports kAcquired again.
    EXPECT_EQ(InstanceLock::Result::kAcquired, lock.Acquire(name, &error));
    // A separate process sees the name as taken, while a different name is still free to it.
    EXPECT_EQ(kHeldElsewhere, AcquireInChild(name));
    EXPECT_EQ(kAcquired, AcquireInChild(name + "_other"));
    // A backslash cannot end up as a namespace of the system's.
    EXPECT_EQ(kAcquired, AcquireInChild("Global\\" + name));
  }
  // Released with the object.
  EXPECT_EQ(kAcquired, AcquireInChild(name));
}

TEST(WindowsInstanceLock, ReleasedWhenTheHolderIsKilled) {
  // The event below is manual-reset and starts unset, and it is named in the Local namespace so
  // the child can open it by name.
  const std::string name = TestName() + "_killed";
  // The holder sets this once it holds the lock.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE,
                              Widen("Local\\" + name + "_ready").c_str());
  ASSERT_NE(nullptr, ready);
  ProcessResult result;
  // The holder runs until the runner kills it at its time limit.
  std::thread holder([&] {
    ProcessLimits limits;
    limits.timeout_ms = 4000;
    std::string error;
    // RunProcess keeps this thread busy until the 4000 ms limit kills the holder.
    RunProcess({Child(), "hold", name}, limits, &result, &error);
  });
  // The test waits up to 10 s for the holder to signal. If it never does, no probe runs, seen
  // stays kFailed, and the expectations below report the failure.
  const bool held = WaitForSingleObject(ready, 10000) == WAIT_OBJECT_0;
  CloseHandle(ready);
  std::string error;
  InstanceLock::Result seen = InstanceLock::Result::kFailed;
  if (held) {
    InstanceLock probe;
    seen = probe.Acquire(name, &error);
  }
  // Joining first makes sure the thread has finished writing result before it is read.
  holder.join();
  EXPECT_TRUE(held);
  EXPECT_EQ(InstanceLock::Result::kHeldElsewhere, seen);
  EXPECT_EQ(ProcessStatus::kTimedOut, result.status);
  // The holder's "held\n" output shows that it had the lock before it was killed.
  EXPECT_EQ("held\n", result.output);
  InstanceLock lock;
  // The kill released the lock, so a fresh object can now acquire the name.
  EXPECT_EQ(InstanceLock::Result::kAcquired, lock.Acquire(name, &error));
}

}  // namespace
}  // namespace platform
}  // namespace comm
