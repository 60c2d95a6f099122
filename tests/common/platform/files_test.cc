// The file functions on every system, in a directory of the test's own;
// names hold Chinese characters, which cross our interfaces as UTF-8.

#include "common/platform/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace comm {
namespace platform {
namespace {

namespace fs = std::filesystem;

// "医保" in UTF-8.
const std::string kName = "\xE5\x8C\xBB\xE4\xBF\x9D";

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto stamp =
        std::chrono::steady_clock::now().time_since_epoch().count();
    root_path_ = fs::temp_directory_path() /
                 ("varno-files-" + std::to_string(stamp));
    fs::create_directory(root_path_);
    root_ = root_path_.generic_u8string() + "/";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_path_, ignored);
  }

  fs::path root_path_;
  std::string root_;  // UTF-8, with a trailing "/"
};

TEST_F(FilesTest, ReplacesReadsListsAndRemoves) {
  const std::string directory = root_ + kName;
  ASSERT_TRUE(EnsureDirectory(directory));
  EXPECT_TRUE(EnsureDirectory(directory));  // already there
  const std::string file = directory + "/" + kName + ".json";

  std::string bytes;
  EXPECT_FALSE(ReadFileBytes(file, &bytes));
  ASSERT_TRUE(ReplaceFileAtomically(file, "first"));
  ASSERT_TRUE(ReplaceFileAtomically(file, std::string("second\0\xFF", 8)));
  ASSERT_TRUE(ReadFileBytes(file, &bytes));
  EXPECT_EQ(std::string("second\0\xFF", 8), bytes);
  // Nothing of the temporary files is left beside it.
  EXPECT_EQ(std::vector<std::string>{kName + ".json"}, ListDirectory(directory));

  EXPECT_FALSE(EnsureDirectory(file));  // a file of that name
  EXPECT_FALSE(ReplaceFileAtomically(root_ + "missing/x", "x"));
  EXPECT_FALSE(ReplaceFileAtomically(directory + "/", "x"));

  EXPECT_TRUE(RemoveFile(file));
  EXPECT_FALSE(RemoveFile(file));
  EXPECT_TRUE(ListDirectory(directory).empty());
  EXPECT_TRUE(ListDirectory(root_ + "missing").empty());
}

TEST_F(FilesTest, MakesEveryMissingLevel) {
  ASSERT_TRUE(ReplaceFileAtomically(root_ + "file", "x"));
  const struct {
    std::string path;
    bool made;
  } cases[] = {
      {root_ + "a/b/c", true},
      {root_ + kName + "/d/" + kName + "/", true},
      {root_ + "a/b", true},  // already there
      {root_ + "file/below", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EnsureDirectories(c.path), c.made) << c.path;
    EXPECT_EQ(fs::is_directory(fs::u8path(c.path)), c.made) << c.path;
  }
}

TEST_F(FilesTest, RegularFilesUpToTheirLimit) {
  const std::string file = root_ + kName;
  ASSERT_TRUE(ReplaceFileAtomically(file, "0123456789"));
  std::string bytes = "kept";
  EXPECT_FALSE(ReadRegularFile(file, 9, &bytes));
  EXPECT_EQ("kept", bytes);
  ASSERT_TRUE(ReadRegularFile(file, 10, &bytes));
  EXPECT_EQ("0123456789", bytes);
  EXPECT_FALSE(ReadRegularFile(root_, 100, &bytes));  // a directory
  EXPECT_FALSE(ReadRegularFile(root_ + "missing", 100, &bytes));
}

TEST_F(FilesTest, WhatStatTellsAndWhatTheCallerMayDo) {
  const std::string file = root_ + kName;
  ASSERT_TRUE(ReplaceFileAtomically(file, "x"));
  const long long now = static_cast<long long>(std::time(nullptr));

  const PathFacts facts = StatPath(file);
  EXPECT_TRUE(facts.exists);
  EXPECT_TRUE(facts.regular);
  EXPECT_FALSE(facts.directory);
  EXPECT_LE(std::abs(facts.modified - now), 120) << facts.modified;
  const PathFacts directory = StatPath(root_);
  EXPECT_TRUE(directory.exists);
  EXPECT_TRUE(directory.directory);
  EXPECT_FALSE(directory.regular);
  EXPECT_FALSE(StatPath(root_ + "missing").exists);

  std::string reason;
  EXPECT_TRUE(ProbeWritableDirectory(root_, &reason)) << reason;
  EXPECT_EQ(std::vector<std::string>{kName}, ListDirectory(root_));
  EXPECT_FALSE(ProbeWritableDirectory(root_ + "missing", &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_TRUE(CanReadAndWrite(file, &reason)) << reason;
  reason.clear();
  EXPECT_FALSE(CanReadAndWrite(root_ + "missing", &reason));
  EXPECT_FALSE(reason.empty());
}

TEST_F(FilesTest, PrivateFileIsMadeEmptyAndAnExistingOneKept) {
  const std::string file = root_ + kName + ".db";
  std::string reason;
  ASSERT_TRUE(EnsurePrivateFile(file, &reason)) << reason;
  std::string bytes = "unread";
  ASSERT_TRUE(ReadFileBytes(file, &bytes));
  EXPECT_EQ("", bytes);

  // Rows a journal already holds must survive every later start.
  ASSERT_TRUE(ReplaceFileAtomically(file, std::string("rows\0\xFF", 6)));
  ASSERT_TRUE(EnsurePrivateFile(file, &reason)) << reason;
  ASSERT_TRUE(ReadFileBytes(file, &bytes));
  EXPECT_EQ(std::string("rows\0\xFF", 6), bytes);
  EXPECT_EQ(std::vector<std::string>{kName + ".db"}, ListDirectory(root_));
}

TEST_F(FilesTest, PrivateFileRefusesADirectory) {
  const std::string directory = root_ + kName;
  ASSERT_TRUE(EnsureDirectory(directory));
  std::string reason;
  EXPECT_FALSE(EnsurePrivateFile(directory, &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_TRUE(StatPath(directory).directory);
  EXPECT_TRUE(ListDirectory(directory).empty());
}

#ifdef _WIN32
// Another process that reads the settings just as they are replaced has the
// file open for a moment, sharing everything; Windows still refuses to
// rename over an open file, so the replacement waits for the reader instead
// of failing.
TEST_F(FilesTest, ReplacementWaitsForAReaderThatHasTheFileOpen) {
  const std::string file = root_ + kName + ".json";
  ASSERT_TRUE(ReplaceFileAtomically(file, "old"));
  HANDLE reader = CreateFileW(
      (root_path_ / fs::u8path(kName + ".json")).wstring().c_str(),
      GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, reader);
  std::thread closer([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CloseHandle(reader);
  });
  const bool replaced = ReplaceFileAtomically(file, "new");
  closer.join();
  EXPECT_TRUE(replaced);
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(file, &bytes));
  EXPECT_EQ("new", bytes);
  EXPECT_EQ(1u, ListDirectory(root_).size()) << "a temporary file was left";
}
#endif

// Links and modes on Linux alone: the Windows form refuses a reparse point,
// but neither mingw's std::filesystem nor wine's CreateSymbolicLinkW, which
// reports success, makes one to try it with.
#ifndef _WIN32
// A link planted where the journal goes would have it written wherever the
// link points, through another user's file or into a file of their naming.
TEST_F(FilesTest, PrivateFileRefusesASymbolicLink) {
  const fs::path target = root_path_ / "target";
  const fs::path dangling = root_path_ / "dangling";
  ASSERT_TRUE(ReplaceFileAtomically(root_ + "target", "theirs"));
  fs::create_symlink(target, root_path_ / "link");
  fs::create_symlink(dangling, root_path_ / "to-nothing");

  std::string reason;
  EXPECT_FALSE(EnsurePrivateFile(root_ + "link", &reason));
  EXPECT_FALSE(reason.empty());
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(root_ + "target", &bytes));
  EXPECT_EQ("theirs", bytes);
  reason.clear();
  EXPECT_FALSE(EnsurePrivateFile(root_ + "to-nothing", &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(fs::exists(dangling));
}

mode_t ModeOf(const std::string& path) {
  struct stat facts {};
  return stat(path.c_str(), &facts) == 0 ? (facts.st_mode & 07777) : 0;
}

// The umask is the host's: one that lets others read would open the journal
// to them, and one that keeps the user from writing would leave a journal
// nobody can write.
TEST_F(FilesTest, PrivateFileIsTheUsersAloneWhateverTheUmask) {
  for (const mode_t mask : {0000, 0022, 0277}) {
    SCOPED_TRACE(::testing::Message() << "umask 0" << std::oct << mask);
    const std::string file = root_ + "mask-" + std::to_string(mask);
    const mode_t saved = umask(mask);
    std::string reason;
    const bool made = EnsurePrivateFile(file, &reason);
    umask(saved);
    ASSERT_TRUE(made) << reason;
    EXPECT_EQ(0600u, ModeOf(file));
  }
  // A file that is there keeps its rights, as it keeps its content.
  const std::string shared = root_ + "shared";
  ASSERT_TRUE(ReplaceFileAtomically(shared, "x"));
  ASSERT_EQ(0, chmod(shared.c_str(), 0640));
  std::string reason;
  ASSERT_TRUE(EnsurePrivateFile(shared, &reason)) << reason;
  EXPECT_EQ(0640u, ModeOf(shared));
}
#endif

}  // namespace
}  // namespace platform
}  // namespace comm
