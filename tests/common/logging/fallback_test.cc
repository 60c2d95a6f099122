// Where the log goes when the folder beside the module cannot be written,
// and which old files go. The logging code runs in a copy of a small program
// placed in a directory of the test's own, whose "log" is a file: no folder
// can be made there, by root neither.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "common/platform/process.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// A file named as glog names the probe's, last written `days` ago.
fs::path OldLogFile(const fs::path& folder, const std::string& tag, int days) {
  fs::path path = folder / ("logging_probe.host.user.log.INFO." + tag);
  std::ofstream(path) << "old\n";
  fs::last_write_time(path, fs::file_time_type::clock::now() -
                                std::chrono::hours(24 * days));
  return path;
}

TEST(LoggingFallback, LogsToTheStateDirectoryAndRemovesOldFiles) {
  struct Case {
    const char* name;
    // Environment for the probe, "DIR" standing for the test's directory.
    std::vector<std::string> environment;
    const char* folder;  // where the files must appear, below DIR
    const char* manifest;
    int removed_after_days;  // a file this old goes, one a day younger stays
  };
  const Case cases[] = {
      {"XDG_STATE_HOME", {"XDG_STATE_HOME=DIR/state", "HOME=DIR/home"},
       "state/varno/log", "", 30},
      {"home without XDG_STATE_HOME", {"-u", "XDG_STATE_HOME", "HOME=DIR/home"},
       "home/.local/state/varno/log", "", 30},
      {"log_keep_days",
       {"XDG_STATE_HOME=DIR/state"},
       "state/varno/log",
       "{\"log_keep_days\": \"5\"}",
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    varno_test::TempDirectory directory("logging-fallback");
    ASSERT_FALSE(directory.path().empty());
    const fs::path library = directory.path() / "library";
    fs::create_directories(library);
    fs::copy_file(VARNO_BIN_DIR "/logging_probe", library / "logging_probe");
    std::ofstream(library / "log") << "a file where the log folder would be\n";
    if (c.manifest[0] != '\0') std::ofstream(library / "manifest.json") << c.manifest;

    const fs::path folder = directory.path() / c.folder;
    fs::create_directories(folder);
    const fs::path stale = OldLogFile(folder, "stale", c.removed_after_days + 1);
    const fs::path kept = OldLogFile(folder, "kept", c.removed_after_days - 1);
    const fs::path foreign =
        folder / "another_program.host.user.log.INFO.foreign";
    std::ofstream(foreign) << "not ours\n";
    fs::last_write_time(foreign, fs::file_time_type::clock::now() -
                                     std::chrono::hours(24 * 400));

    std::vector<std::string> argv = {"env"};
    for (std::string setting : c.environment) {
      size_t at = setting.find("DIR");
      if (at != std::string::npos) {
        setting.replace(at, 3, directory.path().string());
      }
      argv.push_back(setting);
    }
    argv.push_back((library / "logging_probe").string());
    comm::platform::ProcessResult result;
    std::string error;
    ASSERT_TRUE(comm::platform::RunProcess(argv, {}, &result, &error)) << error;
    ASSERT_EQ(result.exit_code, 0) << result.output;

    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(foreign));
    std::string logged;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("logging_probe.", 0) == 0 && entry.is_regular_file() &&
          !fs::is_symlink(entry.path()) && entry.path() != kept) {
        logged += Read(entry.path());
      }
    }
    EXPECT_NE(logged.find("(before logging was set up) probe: before the set-up"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("probe: after the set-up"), std::string::npos)
        << logged;
    const std::string notice = "log/ cannot be written (";
    const size_t first = logged.find(notice);
    EXPECT_NE(first, std::string::npos) << logged;
    EXPECT_EQ(logged.find(notice, first + 1), std::string::npos) << logged;
    EXPECT_NE(logged.find("logging to " + folder.string() + "/"),
              std::string::npos)
        << logged;
  }
}

}  // namespace
