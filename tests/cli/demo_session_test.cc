// The demo session end to end: varnoctl, the real library loaded at run time
// and the simulator playing the demo scenario, each in its own process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/platform/library.h"
#include "common/platform/process.h"
#include "tests/support/simulator.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

// A directory of the library's own with a manifest pointing at the
// simulator; removed afterwards.
class LibraryDirectory {
 public:
  bool Prepare(const varno_test::SimulatorProcess& simulator) {
    if (path().empty()) return false;
    std::error_code failure;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(VARNO_BIN_DIR, failure)) {
      const std::string name = entry.path().filename().string();
#ifdef _WIN32
      // Copies: making symbolic links takes a privilege there.
      if (entry.path().extension() != ".dll") continue;
      fs::copy_file(entry.path(), path() / name, failure);
#else
      if (name.rfind("lib", 0) != 0 || entry.path().extension() != ".so") {
        continue;
      }
      fs::create_symlink(entry.path(), path() / name, failure);
#endif
      if (failure) return false;
    }
    std::ofstream manifest(path() / "manifest.json");
    manifest << "{\"main_url\":\"" << simulator.business_url()
             << "\",\"settle_url\":\"" << simulator.settle_url()
             << "\",\"version\":\"v1.0.0\",\"timeout\":\"30\"}\n";
    manifest.close();
    return !failure && manifest.good();
  }

  const fs::path& path() const { return directory_.path(); }

 private:
  varno_test::TempDirectory directory_{"varnoctl-demo"};
};

TEST(DemoSession, EveryStepReturnsZero) {
  varno_test::SimulatorProcess simulator;
  std::string error;
  ASSERT_TRUE(
      simulator.Start(VARNO_SOURCE_DIR "/sim/scenarios/demo.json", {}, &error))
      << error;
  LibraryDirectory directory;
  ASSERT_TRUE(directory.Prepare(simulator));

  const std::string library =
      (directory.path() / VARNO_LIBRARY_FILE("varnostandard")).string();
  const std::string script = VARNO_SOURCE_DIR "/cli/examples/demo-session.txt";
#ifdef _WIN32
  // A Windows build has no dialogs, so the organisation's notice cannot
  // wait for a click; the code page is the system's.
  const std::vector<std::string> argv = {
      VARNO_BIN_DIR "/varnoctl.exe", "--lib", library, "--script", script};
#else
  // Run from the library's directory so the cookie file lands there, and
  // without a display so the organisation's notice cannot wait for a click.
  // The locale is this test's own: the session must work under each.
  const std::vector<std::string> argv = {
      "env",
      "-C",
      directory.path().string(),
      "-u",
      "DISPLAY",
      "-u",
      "WAYLAND_DISPLAY",
      VARNO_BIN_DIR "/varnoctl",
      "--lib",
      library,
      "--script",
      script};
#endif
  comm::platform::ProcessLimits limits;
  limits.timeout_ms = 120000;
  limits.max_output = 1 << 20;
  comm::platform::ProcessResult result;
  ASSERT_TRUE(comm::platform::RunProcess(argv, limits, &result, &error))
      << error;
  ASSERT_EQ(result.status, comm::platform::ProcessStatus::kExited)
      << result.output;
#ifdef _WIN32
  // Windows programs end their text lines with CR LF.
  result.output.erase(
      std::remove(result.output.begin(), result.output.end(), '\r'),
      result.output.end());
#endif
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const std::vector<std::string> steps = {
      "[1] authorization returned 0\n",
      "[2] get_login_state returned 0\n    state: 1\n",
      "[3] get_funid_list returned 0\n    functions: "
      "F04.02.01.20|yb04.01.01.01|yb04.07.01.04|yb04.08.01.01|\n",
      "[4] business_handle returned 0\n",
      "[5] settle_handle returned 0\n",
      "[6] cardno_exist returned 0\n    exists: 1\n"};
  for (const std::string& step : steps) {
    EXPECT_NE(result.output.find(step), std::string::npos) << step << "in:\n"
                                                           << result.output;
  }
  // The Chinese texts of the session reached the service intact, whatever
  // the locale's code page, and came back readable.
  EXPECT_NE(result.output.find("\"akf001\":\"内科门诊\""), std::string::npos)
      << result.output;
  bool registration_seen = false;
  for (const varno_test::SimRequest& request : simulator.Journal()) {
    if (request.funid != "yb04.01.01.01") continue;
    registration_seen = true;
    EXPECT_EQ(request.request["data"]["bkc192"].asString(), "头痛、发热三天");
    EXPECT_EQ(request.deciphered["aac003"].asString(), "林志强");
  }
  EXPECT_TRUE(registration_seen);
}

}  // namespace
