#ifndef TESTS_COMMON_LOGGING_PROBE_RUN_H_
#define TESTS_COMMON_LOGGING_PROBE_RUN_H_

// The logging probe copied into a directory of a test's own, with a
// manifest of the test's choosing, and run there.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/platform/process.h"

namespace varno_test {

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// The name this test runs as, as the log files carry it.
inline std::string ThisUser() {
  const struct passwd* entry = getpwuid(geteuid());
  return entry != nullptr ? entry->pw_name : std::to_string(geteuid());
}

// The probe placed in `directory`/library with `manifest` beside it.
inline std::filesystem::path PlaceProbe(const std::filesystem::path& directory,
                                        const std::string& manifest) {
  const std::filesystem::path library = directory / "library";
  std::filesystem::create_directories(library);
  std::filesystem::copy_file(VARNO_BIN_DIR "/logging_probe",
                             library / "logging_probe");
  if (!manifest.empty()) std::ofstream(library / "manifest.json") << manifest;
  return library / "logging_probe";
}

// Runs the probe through env(1): `environment` holds its words ("NAME=value",
// "-u NAME"), `arguments` the probe's own. Fails the test when it does not
// end with 0.
inline void RunProbe(const std::filesystem::path& probe,
                     const std::vector<std::string>& environment,
                     const std::vector<std::string>& arguments = {}) {
  std::vector<std::string> argv = {"env"};
  argv.insert(argv.end(), environment.begin(), environment.end());
  argv.push_back(probe.string());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  comm::platform::ProcessResult result;
  std::string error;
  comm::platform::ProcessLimits limits;
  limits.timeout_ms = 30000;
  limits.max_output = 8 << 20;  // every line goes to standard error too
  ASSERT_TRUE(comm::platform::RunProcess(argv, limits, &result, &error))
      << error;
  ASSERT_EQ(result.exit_code, 0) << result.output;
}

// The names of the probe's log files in `folder`.
inline std::vector<std::string> ProbeFiles(
    const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("logging_probe.", 0) == 0) names.push_back(name);
  }
  return names;
}

}  // namespace varno_test

#endif  // TESTS_COMMON_LOGGING_PROBE_RUN_H_
