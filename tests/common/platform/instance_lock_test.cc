#include "common/platform/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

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

}  // namespace
}  // namespace platform
}  // namespace comm
