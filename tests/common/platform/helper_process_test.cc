/*
 * Starts helper programs through a shell and checks the byte channel they share with the host as
 * descriptor 3. It covers a round trip, end of stream, how Stop words the way a helper ended, that
 * only the channel is inherited, and how a failed start is reported. ByteChannel is also tried on
 * its own as a connected pair. SharedLibrary is tried for loading, symbol lookup, moving, and a
 * failed open that keeps the library already loaded.
 */
#include "common/platform/helper_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "common/platform/library.h"

namespace comm {
namespace platform {
namespace {

// A helper that runs `script` in a shell, with the channel as descriptor 3.
bool StartShell(HelperProcess* helper, const std::string& script,
                std::string* error) {
  // The script is the argument to -c, so $$ inside it is the helper's own process id, which later
  // tests kill or list.
  return helper->Start({"/bin/sh", "-c", script}, error);
}

// Reads one byte per call, each with a five second wait, and returns what it has at the first
// result that is not data, so end of stream, a timeout or an error all end the loop alike.
std::string ReadAll(ByteChannel* channel) {
  std::string all;
  for (;;) {
    std::string byte;
    std::string error;
    if (channel->Read(1, &byte, 5000, &error) !=
        ByteChannel::ReadResult::kData) {
      return all;
    }
    all += byte;
  }
}

TEST(HelperProcess, TalksOverDescriptorThreeBothWays) {
  HelperProcess helper;
  std::string error;
  ASSERT_TRUE(StartShell(&helper, "read line <&3; echo \"got $line\" >&3", &error))
      << error;
  ASSERT_TRUE(helper.channel()->Write("hello\n", &error)) << error;
  std::string answer;
  ASSERT_EQ(ByteChannel::ReadResult::kData,
            helper.channel()->Read(10, &answer, 5000, &error));
  EXPECT_EQ("got hello\n", answer);
  // The shell closes descriptor 3 when it exits, so the next read reports end rather than timing
  // out.
  EXPECT_EQ(ByteChannel::ReadResult::kEnd,
            helper.channel()->Read(1, &answer, 5000, &error));
  EXPECT_EQ("exit status 0", helper.Stop(1000));
  EXPECT_FALSE(helper.running());
}

TEST(HelperProcess, ADeadHelperCostsAFailedWriteNotTheHost) {
  // The host's own action for SIGPIPE is to die of it.
  struct sigaction old_action;
  // With the default action in place, a write that let SIGPIPE through would kill the test
  // process; the test passes only if Write turns the broken channel into false with an error text.
  struct sigaction dying = {};
  dying.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dying, &old_action);

  HelperProcess helper;
  std::string error;
  ASSERT_TRUE(StartShell(&helper, "exit 3", &error)) << error;
  std::string ignored;
  // Waiting for end of stream first ensures the helper has exited before the write is tried.
  EXPECT_EQ(ByteChannel::ReadResult::kEnd,
            helper.channel()->Read(1, &ignored, 5000, &error));
  EXPECT_FALSE(helper.channel()->Write(std::string(1 << 20, 'x'), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ("exit status 3", helper.Stop(1000));
  sigaction(SIGPIPE, &old_action, nullptr);
}

TEST(HelperProcess, SaysHowItEnded) {
  struct Case {
    const char* script;
    const char* ended;
  };
  const Case cases[] = {
      {"kill -ABRT $$", "killed by signal 6 (Aborted)"},
      // The host ignores SIGTERM; the helper must not inherit that.
      {"kill -TERM $$; sleep 5", "killed by signal 15 (Terminated)"},
      // A helper that does not end with its channel is killed.
      {"trap '' TERM; exec 3<&-; exec sleep 30", "killed by signal 9 (Killed)"},
  };
  struct sigaction old_action;
  struct sigaction ignoring = {};
  ignoring.sa_handler = SIG_IGN;
  // SIGTERM stays ignored in the test process for every case and is put back only after the loop.
  sigaction(SIGTERM, &ignoring, &old_action);
  for (const Case& c : cases) {
    HelperProcess helper;
    std::string error;
    ASSERT_TRUE(StartShell(&helper, c.script, &error)) << error;
    // In the first two cases the helper dies of its own signal, and reading until the channel ends
    // lets Stop report that death rather than cause one. The third closes descriptor 3 and ignores
    // SIGTERM, so Stop's 300 millisecond limit must run out and end in SIGKILL.
    if (std::string(c.ended).find("signal 9") == std::string::npos) {
      std::string ignored;
      helper.channel()->Read(1, &ignored, 5000, &error);
    }
    EXPECT_EQ(c.ended, helper.Stop(300)) << c.script;
  }
  sigaction(SIGTERM, &old_action, nullptr);
}

TEST(HelperProcess, GetsNoDescriptorOfTheHostButItsChannel) {
  // No close-on-exec, and above the helper's own descriptors.
  const int opened = open("/dev/null", O_RDONLY);
  // F_DUPFD takes the lowest free descriptor from 20 up and does not copy close-on-exec, so this
  // copy would reach the helper unless Start shuts it out.
  const int leaked = fcntl(opened, F_DUPFD, 20);
  close(opened);
  ASSERT_GE(leaked, 20);
  HelperProcess helper;
  std::string error;
  ASSERT_TRUE(StartShell(&helper,
                         "for d in /proc/$$/fd/*; do echo \"${d##*/}\"; "
                         "done >&3",
                         &error))
      << error;
  const std::string listed = ReadAll(helper.channel());
  close(leaked);
  EXPECT_NE(std::string::npos, listed.find("3\n")) << listed;
  EXPECT_EQ(std::string::npos, listed.find(std::to_string(leaked) + "\n"))
      << listed;
  helper.Stop(1000);
}

TEST(HelperProcess, AProgramThatCannotStartIsNamed) {
  HelperProcess helper;
  std::string error;
  EXPECT_FALSE(helper.Start({"/nonexistent/varno-dialogs"}, &error));
  EXPECT_NE(std::string::npos, error.find("/nonexistent/varno-dialogs")) << error;
  EXPECT_FALSE(helper.Start({"relative/program"}, &error));
  EXPECT_FALSE(helper.running());
  EXPECT_EQ("", helper.Stop(0));
}

TEST(ByteChannel, ReadWaitsOnlyAsLongAsAsked) {
  ByteChannel first;
  ByteChannel second;
  std::string error;
  ASSERT_TRUE(ByteChannel::Pair(&first, &second, &error)) << error;
  std::string bytes;
  EXPECT_EQ(ByteChannel::ReadResult::kTimedOut,
            second.Read(1, &bytes, 50, &error));
  EXPECT_FALSE(second.WaitReadable(0));
  ASSERT_TRUE(first.Write("ab", &error));
  EXPECT_TRUE(second.WaitReadable(0));
  EXPECT_EQ(ByteChannel::ReadResult::kData, second.Read(2, &bytes, 50, &error));
  EXPECT_EQ("ab", bytes);
  first.Close();
  // End of stream counts as readable, so WaitReadable returns true at once after the peer closes.
  EXPECT_TRUE(second.WaitReadable(0));
  EXPECT_EQ(ByteChannel::ReadResult::kEnd, second.Read(1, &bytes, 50, &error));
}

TEST(SharedLibrary, LoadsAndFindsSymbolsAndMoves) {
  SharedLibrary library;
  std::string error;
  ASSERT_TRUE(SharedLibrary::Open(VARNO_TEST_LIBRARY, &library, &error))
      << error;
  EXPECT_TRUE(library.is_open());
  EXPECT_NE(nullptr, library.Symbol(VARNO_TEST_SYMBOL, &error)) << error;
  error.clear();
  EXPECT_EQ(nullptr, library.Symbol("NoSuchEntryPoint", &error));
  EXPECT_NE(std::string::npos, error.find("NoSuchEntryPoint")) << error;

  // Moving hands the handle over: the source reports closed and the new holder open.
  SharedLibrary moved(std::move(library));
  EXPECT_FALSE(library.is_open());
  EXPECT_TRUE(moved.is_open());
  moved.Close();
  EXPECT_FALSE(moved.is_open());
  error.clear();
  EXPECT_EQ(nullptr, moved.Symbol(VARNO_TEST_SYMBOL, &error));
  EXPECT_FALSE(error.empty());
}

TEST(SharedLibrary, MissingFileLeavesTheHolderAsItWas) {
  SharedLibrary library;
  std::string error;
  ASSERT_TRUE(SharedLibrary::Open(VARNO_TEST_LIBRARY, &library, &error));
  // A failed Open leaves the library the holder already had loaded.
  EXPECT_FALSE(SharedLibrary::Open("/nonexistent-varno-dir/libnothing.so",
                                   &library, &error));
  EXPECT_NE(std::string::npos, error.find("libnothing.so")) << error;
  EXPECT_TRUE(library.is_open());
}

}  // namespace
}  // namespace platform
}  // namespace comm
