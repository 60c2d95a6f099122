#include "common/platform/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/abstract_name.h"
#include "tests/support/temp_directory.h"

namespace comm {
namespace platform {
namespace {

// A name of its own per test program run, so parallel runs do not meet.
std::string TestName() { return "VARNO_LOCK_TEST_" + std::to_string(getpid()); }

// The acquire result of a fresh process, as its exit code.
int AcquireInChild(const std::string& name) {
  const pid_t pid = fork();
  if (pid == 0) {
    InstanceLock lock;
    std::string error;
    _exit(static_cast<int>(lock.Acquire(name, &error)));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr int kAcquired = static_cast<int>(InstanceLock::Result::kAcquired);
constexpr int kHeldElsewhere =
    static_cast<int>(InstanceLock::Result::kHeldElsewhere);

// Sets or removes ("") the runtime folder that processes started from now on
// see; the previous one comes back with the object.
class RuntimeFolder {
 public:
  explicit RuntimeFolder(const std::string& folder) {
    const char* old = getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) old_ = old;
    Set(folder);
  }
  ~RuntimeFolder() { Set(old_); }

 private:
  static void Set(const std::string& folder) {
    if (folder.empty()) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
  }
  std::string old_;
};

TEST(InstanceLock, OneHolderPerName) {
  const std::string name = TestName();
  InstanceLock lock;
  std::string error;
  ASSERT_EQ(InstanceLock::Result::kAcquired, lock.Acquire(name, &error))
      << error;
  EXPECT_EQ(InstanceLock::Result::kAcquired, lock.Acquire(name, &error));
  EXPECT_EQ(kHeldElsewhere, AcquireInChild(name));
  EXPECT_EQ(kAcquired, AcquireInChild(name + "_other"));
}

TEST(InstanceLock, ReleasedWhenTheHolderIsKilled) {
  const std::string name = TestName() + "_killed";
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  const pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    InstanceLock lock;
    std::string error;
    const char answer =
        lock.Acquire(name, &error) == InstanceLock::Result::kAcquired ? 'y'
                                                                      : 'n';
    (void)!write(ready[1], &answer, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char answer = 0;
  ASSERT_EQ(1, read(ready[0], &answer, 1));
  close(ready[0]);
  EXPECT_EQ('y', answer);
  EXPECT_EQ(kHeldElsewhere, AcquireInChild(name));

  kill(holder, SIGKILL);
  int status = 0;
  ASSERT_EQ(holder, waitpid(holder, &status, 0));
  EXPECT_EQ(kAcquired, AcquireInChild(name));
}

TEST(InstanceLock, ReleasedWithTheObject) {
  const std::string name = TestName() + "_scoped";
  {
    InstanceLock lock;
    std::string error;
    ASSERT_EQ(InstanceLock::Result::kAcquired, lock.Acquire(name, &error));
  }
  EXPECT_EQ(kAcquired, AcquireInChild(name));
}

// The holder is found whether each copy has a runtime folder or not, so a
// copy started from a desktop and one started from a plain shell meet.
TEST(InstanceLock, CopiesWithAndWithoutARuntimeFolderMeet) {
  varno_test::TempDirectory folder("varno-runtime");
  ASSERT_FALSE(folder.path().empty());
  const std::string runtime = folder.path().string();
  const struct {
    const char* holder;
    const char* other;
  } kCases[] = {{"runtime", "runtime"}, {"runtime", ""}, {"", "runtime"}};
  int round = 0;
  for (const auto& c : kCases) {
    const std::string name = TestName() + "_meet" + std::to_string(++round);
    SCOPED_TRACE(name);
    InstanceLock lock;
    std::string error;
    {
      RuntimeFolder holder(c.holder[0] != '\0' ? runtime : "");
      ASSERT_EQ(InstanceLock::Result::kAcquired, lock.Acquire(name, &error))
          << error;
    }
    RuntimeFolder other(c.other[0] != '\0' ? runtime : "");
    EXPECT_EQ(kHeldElsewhere, AcquireInChild(name));
  }
  // The lock file lies in the runtime folder, which is the user's alone.
  EXPECT_TRUE(
      std::filesystem::exists(folder.path() / (TestName() + "_meet1.lock")));
}

// A runtime folder that others may enter is not the user's alone: no lock
// file is made there.
TEST(InstanceLock, ARuntimeFolderOthersMayEnterIsNotUsed) {
  varno_test::TempDirectory folder("varno-runtime");
  ASSERT_EQ(0, chmod(folder.path().c_str(), 0777));
  RuntimeFolder runtime(folder.path().string());
  const std::string name = TestName() + "_open";
  InstanceLock lock;
  std::string error;
  ASSERT_EQ(InstanceLock::Result::kAcquired, lock.Acquire(name, &error))
      << error;
  EXPECT_FALSE(std::filesystem::exists(folder.path() / (name + ".lock")));
  EXPECT_EQ(kHeldElsewhere, AcquireInChild(name));
}

// Another user who binds the lock's name, today's way or the old way, never
// stops this user's program: the name is not taken for a lock of ours.
TEST(InstanceLock, AnotherUserHoldingTheNameStopsNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  varno_test::TempDirectory folder("varno-runtime");
  ASSERT_FALSE(folder.path().empty());
  constexpr uid_t kNobody = 65534;
  const struct {
    const char* name;
    int type;
    bool runtime_folder;
    int result;
  } kCases[] = {
      {"stream", SOCK_STREAM, false,
       static_cast<int>(InstanceLock::Result::kFailed)},
      // Abstract names are apart per socket type: the old kind of lock
      // leaves the name of today's free.
      {"datagram", SOCK_DGRAM, false, kAcquired},
      {"stream_with_runtime", SOCK_STREAM, true, kAcquired},
      {"datagram_with_runtime", SOCK_DGRAM, true, kAcquired},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RuntimeFolder runtime(c.runtime_folder ? folder.path().string() : "");
    const std::string name = TestName() + "_" + c.name;
    const pid_t squatter = varno_test::HoldAbstractName(
        name + "." + std::to_string(getuid()), kNobody, c.type);
    ASSERT_GT(squatter, 0);
    InstanceLock lock;
    std::string error;
    const int result = static_cast<int>(lock.Acquire(name, &error));
    // Where the login manager gave root a runtime folder, the file lock holds.
    if (!c.runtime_folder && std::filesystem::exists("/run/user/0")) {
      EXPECT_NE(kHeldElsewhere, result);
    } else {
      EXPECT_EQ(c.result, result) << error;
    }
    // A listening holder is asked who it is.
    if (c.type == SOCK_STREAM && c.result != kAcquired) {
      EXPECT_NE(std::string::npos, error.find("user 65534")) << error;
    }
    kill(squatter, SIGKILL);
    waitpid(squatter, nullptr, 0);
  }
}

}  // namespace
}  // namespace platform
}  // namespace comm
