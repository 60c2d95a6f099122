#include "common/logging/logging.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/config/ManagerConfig.h"
#include "common/configured/configured.h"
#include "common/platform/files.h"

namespace comm {
namespace {

namespace fs = std::filesystem;

// The settings beside the test program, as a library reads its own.
ConfiguredLogSettings Settings() {
  return ConfiguredLogSettings(config::ManagerConfig::Instance());
}

// Statically linked, the logging code lives in the test program and reads
// no manifest (there is none beside it): the files go to the shared folder
// when this user can write there, else to the state folder, which the test
// points into the build tree.
const char kStateHome[] = VARNO_BIN_DIR "/logging_test_state";

fs::path LogDirectory() {
  std::string problem;
  const std::string shared = PreferredLogDirectory("", &problem);
  std::string ignored;
  if (comm::platform::ProbeWritableDirectory(shared, &ignored)) return shared;
  return fs::path(kStateHome) / "varno" / "log";
}

// Fixed, because the death-test child runs the test body again from the
// start and must use the same name as the parent that cleans up.
constexpr char kProgram[] = "logging_test_probe";

void RemoveLogFilesOf(const std::string& program) {
  std::error_code ignored;
  std::vector<fs::path> doomed;
  for (const auto& entry : fs::directory_iterator(LogDirectory(), ignored)) {
    if (entry.path().filename().string().rfind(program + ".", 0) == 0) {
      doomed.push_back(entry.path());
    }
  }
  for (const fs::path& path : doomed) fs::remove(path, ignored);
}

bool HasLogFileOf(const std::string& program) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(LogDirectory(), ignored)) {
    if (entry.path().filename().string().rfind(program + ".", 0) == 0) {
      return true;
    }
  }
  return false;
}

// Set-up is once per process, so every scenario runs in a child process and
// reports its first broken expectation through the exit code and stderr.
[[noreturn]] void Finish(const char* failure) {
  if (failure != nullptr) std::fprintf(stderr, "FAILED: %s\n", failure);
  std::fflush(stderr);
  std::exit(failure == nullptr ? 0 : 1);
}

void SetUpTwiceWritesInfoToStderrAndFiles(const std::string& program) {
  SetUpLogging(program.c_str(), Settings());
  if (!google::IsGoogleLoggingInitialized()) Finish("not initialised");
  if (!fs::is_directory(LogDirectory())) Finish("no log folder");
  SetUpLogging("another_name",
               Settings());  // must be ignored, not rejected by glog

  testing::internal::CaptureStderr();
  LOG(INFO) << "GetDevAndPSAMID Error:"
            << "probe-info";
  LOG(ERROR) << "Login failed return["
             << "probe-error";
  std::string captured = testing::internal::GetCapturedStderr();
  if (captured.find("GetDevAndPSAMID Error:probe-info") == std::string::npos) {
    Finish("INFO line did not reach stderr");
  }
  if (captured.find("Login failed return[probe-error") == std::string::npos) {
    Finish("ERROR line did not reach stderr");
  }
  google::FlushLogFiles(google::GLOG_INFO);
  if (!HasLogFileOf(program)) Finish("no log file named after the program");
  if (HasLogFileOf("another_name")) Finish("second set-up renamed the files");
  // One file per program, user and day: none of glog's per-severity copies
  // or their links, in the folder or where glog would put them.
  for (const std::string& folder :
       {LogDirectory().string(), fs::temp_directory_path().string()}) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(program + ".", 0) == 0 &&
          (name.find(".log.") != std::string::npos ||
           fs::is_symlink(entry.path()))) {
        Finish("a file of glog's own naming was made");
      }
    }
  }

  ShutDownLogging();
  if (google::IsGoogleLoggingInitialized()) Finish("still initialised");
  ShutDownLogging();              // a second shut-down is harmless
  SetUpLogging(program.c_str(), Settings());  // and so is a late set-up
  if (google::IsGoogleLoggingInitialized()) Finish("initialised again");
  Finish(nullptr);
}

void HostThatInitialisedGlogKeepsIt() {
  FLAGS_log_dir = "/nonexistent-host-dir";
  FLAGS_stderrthreshold = google::GLOG_WARNING;
  google::InitGoogleLogging("host_program");
  SetUpLogging("varno_standard", Settings());
  if (FLAGS_log_dir != "/nonexistent-host-dir") Finish("host log_dir changed");
  if (FLAGS_stderrthreshold != google::GLOG_WARNING) {
    Finish("host stderr threshold changed");
  }
  ShutDownLogging();
  if (!google::IsGoogleLoggingInitialized()) Finish("host's glog shut down");
  LOG(WARNING) << "host still logs";
  google::ShutdownGoogleLogging();
  Finish(nullptr);
}

void ShutDownWithoutSetUpIsHarmless() {
  ShutDownLogging();
  if (google::IsGoogleLoggingInitialized()) Finish("initialised by shut-down");
  Finish(nullptr);
}

class LoggingSetUp : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LoggingSetUp, CreatesLogFolderAndCopiesInfoToStderr) {
  setenv("XDG_STATE_HOME", kStateHome, 1);
  RemoveLogFilesOf(kProgram);
  EXPECT_EXIT(SetUpTwiceWritesInfoToStderrAndFiles(kProgram),
              testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::is_directory(LogDirectory()));
  RemoveLogFilesOf(kProgram);
}

TEST_F(LoggingSetUp, LeavesAHostsOwnGlogAlone) {
  EXPECT_EXIT(HostThatInitialisedGlogKeepsIt(), testing::ExitedWithCode(0), "");
}

TEST_F(LoggingSetUp, ShutDownWithoutSetUp) {
  EXPECT_EXIT(ShutDownWithoutSetUpIsHarmless(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace comm
