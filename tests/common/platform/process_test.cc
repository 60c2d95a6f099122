/*
 * Tests RunProcess, ChildProcessesStarted and ProcessRunning by running real commands and checking
 * the status, exit code and captured output they report. Before each test, ProcessTest counts the
 * open descriptors. Afterwards it checks that the count is unchanged and that no child is left to
 * reap, so every case also proves that RunProcess cleans up after itself. The cases cover time and
 * output limits, failed starts, PATH lookup, inherited descriptors and whether a process id is
 * still alive.
 */
#include "common/platform/process.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace comm {
namespace platform {
namespace {

// Counts the entries of /proc/self/fd, skipping "." and "..". The directory stream's own
// descriptor is counted as well, but SetUp and TearDown both count it, so it cancels out. Returns
// -1 when the directory cannot be opened.
int OpenDescriptorCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

// Every run must leave the process as it found it: no descriptor more, and no
// child, running or zombie.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { descriptors_ = OpenDescriptorCount(); }
  void TearDown() override {
    EXPECT_EQ(descriptors_, OpenDescriptorCount());
    errno = 0;
    // With pid -1 and WNOHANG, waitpid returns -1 and sets ECHILD only when no child exists at
    // all. A running child gives 0 and an unreaped one gives its pid. Clearing errno first stops a
    // stale ECHILD from passing the check.
    EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
    EXPECT_EQ(ECHILD, errno);
  }

 private:
  int descriptors_ = 0;
};

struct RunCase {
  const char* name;
  std::vector<std::string> argv;
  ProcessStatus status;
  int exit_code;
  std::string output;
};

TEST_F(ProcessTest, RunsCommandsAndReportsHowTheyEnded) {
  // In "no stdin", cat ends at once, so the child's input is at end of file rather than joined to
  // the caller's input. A child killed by a signal reports exit code -1.
  const RunCase cases[] = {
      {"values",
       {"/bin/sh", "-c", "printf 'ABC 123\\n'"},
       ProcessStatus::kExited,
       0,
       "ABC 123\n"},
      {"silent", {"true"}, ProcessStatus::kExited, 0, ""},
      {"stderr joins stdout",
       {"/bin/sh", "-c", "echo out; echo err >&2; exit 3"},
       ProcessStatus::kExited,
       3,
       "out\nerr\n"},
      {"no stdin",
       {"/bin/sh", "-c", "cat; echo done"},
       ProcessStatus::kExited,
       0,
       "done\n"},
      {"killed by itself",
       {"/bin/sh", "-c", "kill -KILL $$"},
       ProcessStatus::kSignaled,
       -1,
       ""},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult result;
    std::string error;
    ASSERT_TRUE(RunProcess(c.argv, ProcessLimits(), &result, &error)) << error;
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(c.exit_code, result.exit_code);
    EXPECT_EQ(c.output, result.output);
  }
}

TEST_F(ProcessTest, CommandThatNeverEndsIsKilledAtTheLimit) {
  // Each command outlasts the 300 ms limit in a different way: a plain sleep, a sleep after
  // dropping its output, and a busy loop after printing. Every one must end as kTimedOut.
  const std::vector<std::string> commands[] = {
      {"sleep", "100"},
      // Closes its output at once and goes on: end of file is not the end.
      {"/bin/sh", "-c", "exec >/dev/null 2>&1; sleep 100"},
      {"/bin/sh", "-c", "echo started; while :; do :; done"},
  };
  for (const auto& argv : commands) {
    SCOPED_TRACE(argv.back());
    ProcessLimits limits;
    limits.timeout_ms = 300;
    ProcessResult result;
    std::string error;
    ASSERT_TRUE(RunProcess(argv, limits, &result, &error)) << error;
    EXPECT_EQ(ProcessStatus::kTimedOut, result.status);
  }
}

TEST_F(ProcessTest, GrandchildHoldingThePipeDoesNotHoldTheCaller) {
  ProcessLimits limits;
  limits.timeout_ms = 300;
  ProcessResult result;
  std::string error;
  // The background sleep keeps the output pipe open after the shell exits. The status is kExited
  // rather than kTimedOut only if RunProcess stops waiting once the shell itself is gone.
  ASSERT_TRUE(RunProcess({"/bin/sh", "-c", "sleep 100 & echo started"}, limits,
                         &result, &error))
      << error;
  // The shell itself ended well; what it left behind is killed with its group.
  EXPECT_EQ(ProcessStatus::kExited, result.status);
  EXPECT_EQ("started\n", result.output);
}

TEST_F(ProcessTest, OutputIsReadOnlyUpToTheLimit) {
  ProcessResult result;
  std::string error;
  ASSERT_TRUE(
      RunProcess({"/bin/sh", "-c", "head -c 1048576 /dev/zero | tr '\\000' a"},
                 ProcessLimits(), &result, &error))
      << error;
  // The default limits keep 10000 of the 1048576 bytes written. Here the status only has to be
  // something other than a timeout.
  EXPECT_NE(ProcessStatus::kTimedOut, result.status);
  EXPECT_EQ(10000u, result.output.size());
  EXPECT_EQ(std::string(10000, 'a'), result.output);

  ProcessLimits small;
  // A limit of 5 keeps only the first five of the ten digits.
  small.max_output = 5;
  ASSERT_TRUE(RunProcess({"/bin/sh", "-c", "printf 0123456789"}, small, &result,
                         &error));
  EXPECT_EQ("01234", result.output);
}

TEST_F(ProcessTest, MissingProgramStartsNothing) {
  const int started = ChildProcessesStarted();
  const std::vector<std::string> commands[] = {
      {"varno-no-such-command"}, {"/nonexistent/varno-tool"}, {}, {""}};
  for (const auto& argv : commands) {
    ProcessResult result;
    std::string error;
    EXPECT_FALSE(RunProcess(argv, ProcessLimits(), &result, &error));
    EXPECT_EQ(ProcessStatus::kSpawnFailed, result.status);
    EXPECT_FALSE(error.empty());
  }
  // An empty argument list and an empty program name are refused too. The counter staying
  // unchanged shows that no child was started for any of them.
  EXPECT_EQ(started, ChildProcessesStarted());
}

TEST_F(ProcessTest, CountsEveryStartedChild) {
  const int started = ChildProcessesStarted();
  ProcessResult result;
  std::string error;
  ASSERT_TRUE(RunProcess({"true"}, ProcessLimits(), &result, &error));
  ASSERT_TRUE(RunProcess({"false"}, ProcessLimits(), &result, &error));
  // The exit code of false does not matter here; each started child counts.
  EXPECT_EQ(started + 2, ChildProcessesStarted());
}

TEST_F(ProcessTest, BareNamesAreNotLookedUpInTheCallersPath) {
  char directory[] = "/tmp/varno-path-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(directory));
  const std::string tool = std::string(directory) + "/varno-planted";
  {
    int fd = open(tool.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
    ASSERT_GE(fd, 0);
    const char script[] = "#!/bin/sh\necho planted\n";
    ASSERT_EQ(static_cast<ssize_t>(sizeof(script) - 1),
              write(fd, script, sizeof(script) - 1));
    close(fd);
  }
  const char* old_path = getenv("PATH");
  const std::string saved = old_path != nullptr ? old_path : "";
  // Putting the directory first in PATH means a lookup through the caller's PATH would find
  // varno-planted, so refusing the bare name shows that no such lookup happens.
  setenv("PATH", (std::string(directory) + ":" + saved).c_str(), 1);

  ProcessResult result;
  std::string error;
  EXPECT_FALSE(RunProcess({"varno-planted"}, ProcessLimits(), &result, &error));
  // Named with its path, the same program runs.
  EXPECT_TRUE(RunProcess({tool}, ProcessLimits(), &result, &error)) << error;
  EXPECT_EQ("planted\n", result.output);

  setenv("PATH", saved.c_str(), 1);
  unlink(tool.c_str());
  rmdir(directory);
}

TEST_F(ProcessTest, ChildInheritsNoDescriptorOfTheHost) {
  // dup2 does not mark descriptor 57 close-on-exec, so only RunProcess can stop the child seeing
  // it. The descriptor is closed before the check so that TearDown's count still matches.
  int inherited = dup2(STDERR_FILENO, 57);
  ASSERT_EQ(57, inherited);
  ProcessResult result;
  std::string error;
  ASSERT_TRUE(RunProcess(
      {"/bin/sh", "-c", "test -e /proc/self/fd/57 && echo open || echo closed"},
      ProcessLimits(), &result, &error))
      << error;
  close(inherited);
  EXPECT_EQ("closed\n", result.output);
}

// A journal row names the process that wrote it; the row is abandoned once
// that process is gone.
TEST_F(ProcessTest, RunningProcessesAreTheLivingOnes) {
  EXPECT_TRUE(ProcessRunning(getpid()));
  // Another user's process cannot be asked, and so counts as running.
  EXPECT_TRUE(ProcessRunning(1));

  ProcessResult result;
  std::string error;
  ASSERT_TRUE(RunProcess({"/bin/sh", "-c", "echo $$"}, ProcessLimits(), &result,
                         &error))
      << error;
  // The shell prints its own pid. That process has ended by the time RunProcess returns, so
  // ProcessRunning must report it gone.
  const long long ended = std::atoll(result.output.c_str());
  ASSERT_GT(ended, 0) << result.output;
  ASSERT_NE(getpid(), ended);
  EXPECT_FALSE(ProcessRunning(ended));

  // Zero and negative identifiers name process groups to the system, which
  // would answer for this process's own group.
  EXPECT_FALSE(ProcessRunning(0));
  EXPECT_FALSE(ProcessRunning(-1));
  EXPECT_FALSE(ProcessRunning(-static_cast<long long>(getpgrp())));
  // A stored number beyond the system's range must not wrap onto a process.
  EXPECT_FALSE(ProcessRunning((1LL << 32) + getpid()));
}

}  // namespace
}  // namespace platform
}  // namespace comm
