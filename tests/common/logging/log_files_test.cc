// Where the log files go, what they are called, what goes in them and which
// old ones go. The logging code runs in a copy of a small program placed in
// a directory of the test's own, with a manifest of the test's.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/logging/probe_run.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using varno_test::PlaceProbe;
using varno_test::ProbeFiles;
using varno_test::ReadText;
using varno_test::RunProbe;

// A file named as the probe's files are named, last written `days` ago.
fs::path OldFile(const fs::path& folder, const std::string& name, int days) {
  fs::path path = folder / name;
  std::ofstream(path) << "old\n";
  fs::last_write_time(
      path, fs::file_time_type::clock::now() - std::chrono::hours(24 * days));
  return path;
}

std::string Replaced(std::string text, const std::string& directory) {
  for (size_t at = text.find("DIR"); at != std::string::npos;
       at = text.find("DIR", at + directory.size())) {
    text.replace(at, 3, directory);
  }
  return text;
}

// The one file of the day, named after the program and the user; its
// lines in the form the files keep.
TEST(LogFiles, OneFilePerProgramUserAndDayInLogDir) {
  varno_test::TempDirectory directory("log-files");
  ASSERT_FALSE(directory.path().empty());
  const fs::path logs = directory.path() / "site" / "logs";
  const fs::path probe =
      PlaceProbe(directory.path(), "{\"log_dir\": \"" + logs.string() + "\"}");
  // Twice: the second run appends to the first one's file.
  RunProbe(probe, {"XDG_STATE_HOME=" + (directory.path() / "state").string()});
  RunProbe(probe, {"XDG_STATE_HOME=" + (directory.path() / "state").string()});

  const std::vector<std::string> files = ProbeFiles(logs);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      files[0], std::regex("logging_probe\\." + varno_test::ThisUser() +
                           "\\.20[0-9]{6}\\.log")))
      << files[0];
  EXPECT_FALSE(fs::exists(directory.path() / "state"));
  EXPECT_FALSE(fs::is_symlink(logs / files[0]));

  const std::string text = ReadText(logs / files[0]);
  std::istringstream lines(text);
  std::string line;
  int after = 0;
  int before = 0;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(std::regex_match(
        line, std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9] "
                         "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{6} "
                         "[IWEF] [0-9]+ [0-9]+ [a-z_]+\\.cc:[0-9]+\\] .*")))
        << line;
    if (line.find("] probe: after the set-up") != std::string::npos) ++after;
    if (line.find("] (before logging was set up) probe: before the set-up") !=
        std::string::npos) {
      ++before;
    }
  }
  EXPECT_EQ(after, 2) << text;
  EXPECT_EQ(before, 2) << text;
}

// Processes of the same user share the day's file; no line of one is ever
// cut into by another's.
TEST(LogFiles, ProcessesAppendingAtOnceNeverInterleave) {
  varno_test::TempDirectory directory("log-files");
  ASSERT_FALSE(directory.path().empty());
  const fs::path logs = directory.path() / "logs";
  const fs::path probe =
      PlaceProbe(directory.path(), "{\"log_dir\": \"" + logs.string() + "\"}");
  constexpr int kLines = 3000;
  std::vector<std::thread> runs;
  for (int i = 0; i < 3; ++i) {
    runs.emplace_back([&] { RunProbe(probe, {}, {std::to_string(kLines)}); });
  }
  for (std::thread& run : runs) run.join();

  const std::vector<std::string> files = ProbeFiles(logs);
  ASSERT_EQ(files.size(), 1u);
  std::istringstream lines(ReadText(logs / files[0]));
  std::string line;
  int whole = 0;
  const std::string filler(200, 'x');
  while (std::getline(lines, line)) {
    const size_t at = line.find("] probe line ");
    if (at == std::string::npos) continue;
    EXPECT_NE(line.find(" " + filler + " end"), std::string::npos) << line;
    EXPECT_EQ(line.find("] ", at + 2), std::string::npos) << line;
    ++whole;
  }
  EXPECT_EQ(whole, 3 * kLines);
}

TEST(LogFiles, FallsBackToTheStateFolderAndRemovesOldFiles) {
  struct Case {
    const char* name;
    // Environment for the probe, "DIR" standing for the test's directory.
    std::vector<std::string> environment;
    const char* folder;  // where the files must appear, below DIR
    const char* manifest;
    const char* reason;      // why log_dir was passed over
    int removed_after_days;  // a file this old goes, one a day younger stays
  };
  const Case cases[] = {
      {"log_dir a file, XDG_STATE_HOME",
       {"XDG_STATE_HOME=DIR/state", "HOME=DIR/home"},
       "state/varno/log",
       "{\"log_dir\": \"DIR/library/log\"}",
       "log folder DIR/library/log/ cannot be used (",
       30},
      {"log_dir a file, home without XDG_STATE_HOME",
       {"-u", "XDG_STATE_HOME", "HOME=DIR/home"},
       "home/.local/state/varno/log",
       "{\"log_dir\": \"DIR/library/log\"}",
       "log folder DIR/library/log/ cannot be used (",
       30},
      {"relative log_dir",
       {"XDG_STATE_HOME=DIR/state"},
       "state/varno/log",
       "{\"log_dir\": \"logs\"}",
       "log folder logs cannot be used (log_dir is not an absolute path)",
       30},
      {"log_dir under /usr",
       {"XDG_STATE_HOME=DIR/state"},
       "state/varno/log",
       "{\"log_dir\": \"/usr/lib/varno-test-log\"}",
       "log folder /usr/lib/varno-test-log cannot be used (/usr holds the "
       "installed software, never its logs)",
       30},
      {"log_keep_days",
       {"XDG_STATE_HOME=DIR/state"},
       "state/varno/log",
       "{\"log_dir\": \"DIR/library/log\", \"log_keep_days\": \"5\"}",
       "log folder DIR/library/log/ cannot be used (",
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    varno_test::TempDirectory directory("logging-fallback");
    ASSERT_FALSE(directory.path().empty());
    const std::string dir = directory.path().string();
    const fs::path probe =
        PlaceProbe(directory.path(), Replaced(c.manifest, dir));
    // A file where the folder would be: no folder can be made there, by
    // root neither.
    std::ofstream(directory.path() / "library" / "log") << "a file\n";

    const fs::path folder = directory.path() / c.folder;
    fs::create_directories(folder);
    const int days = c.removed_after_days;
    const std::vector<fs::path> stale = {
        OldFile(folder, "logging_probe.host.user.log.INFO.stale", days + 1),
        OldFile(folder, "logging_probe.someone.20200101.log", days + 1)};
    const std::vector<fs::path> kept = {
        OldFile(folder, "logging_probe.host.user.log.INFO.kept", days - 1),
        OldFile(folder, "logging_probe.someone.20200102.log", days - 1),
        OldFile(folder, "another_program.someone.20200101.log", 400),
        OldFile(folder, "logging_probe.notes.txt", 400)};

    std::vector<std::string> environment;
    for (const std::string& word : c.environment) {
      environment.push_back(Replaced(word, dir));
    }
    RunProbe(probe, environment);

    for (const fs::path& path : stale) EXPECT_FALSE(fs::exists(path)) << path;
    for (const fs::path& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    std::string logged;
    for (const std::string& name : ProbeFiles(folder)) {
      if (name.find("." + varno_test::ThisUser() + ".") != std::string::npos) {
        logged += ReadText(folder / name);
      }
    }
    EXPECT_NE(logged.find("probe: after the set-up"), std::string::npos)
        << logged;
    const std::string notice = Replaced(c.reason, dir);
    const size_t first = logged.find(notice);
    EXPECT_NE(first, std::string::npos) << notice << "\nin:\n" << logged;
    EXPECT_EQ(logged.find(notice, first + 1), std::string::npos) << logged;
    EXPECT_NE(logged.find("logging to " + folder.string() + "/"),
              std::string::npos)
        << logged;
  }
}

}  // namespace
