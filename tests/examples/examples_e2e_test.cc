// The example HIS programs of examples/ as a HIS developer runs them: the
// built library with its manifest, the card-reader simulators and a card in
// a directory of their own, the service simulator playing the demo
// scenario, and the program started in a process of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "common/codec/text.h"
#include "common/platform/process.h"
#include "tests/standard/util/reader_sim_files.h"
#include "tests/support/simulator.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

struct Example {
  const char* name;
  // The command before its arguments, after any assignments for env; the
  // library's path is appended for the programs that load it by path.
  std::vector<std::string> command;
  bool takes_library_path;
  // The first size of the reply buffers; a small one makes both requests
  // take the retry with the kept reply.
  const char* result_size;
  // The program's locale; its own texts are UTF-8, so a GBK locale shows
  // that the program follows the locale the library follows.
  const char* locale = "zh_CN.UTF-8";
};

void PrintTo(const Example& example, std::ostream* out) {
  *out << example.name;
}

std::vector<Example> Examples() {
  const std::vector<std::string> c = {VARNO_HIS_SESSION};
#ifdef VARNO_PYTHON
  std::vector<std::string> python = {VARNO_PYTHON};
#else
  std::vector<std::string> python = {"python3"};
#endif
#ifdef VARNO_PYTHON_PRELOAD
  python.insert(python.begin(),
                {"LD_PRELOAD=" VARNO_PYTHON_PRELOAD,
                 "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
#endif
  python.insert(python.end(),
                {VARNO_SOURCE_DIR "/examples/python/his_session.py", "--lib"});
  std::vector<Example> examples = {{"C", c, false, "4096"},
                                   {"CRetry", c, false, "16"},
                                   {"Python", python, true, "4096"},
                                   {"PythonRetry", python, true, "16"}};
#ifdef VARNO_JAVA
  // The JDK compiles the source file in memory and runs it.
  const std::vector<std::string> java = {
      VARNO_JAVA, "-cp", VARNO_JNA_JAR,
      VARNO_SOURCE_DIR "/examples/java/HisSession.java", "--lib"};
  examples.push_back({"Java", java, true, "4096"});
  examples.push_back({"JavaRetry", java, true, "16"});
  // A JVM under a GBK locale: the library reads GBK, and the program must
  // hand it GBK.
  examples.push_back({"JavaGbk", java, true, "4096", "zh_CN.GBK"});
#endif
  return examples;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ExampleTest : public ::testing::TestWithParam<Example> {};

TEST_P(ExampleTest, WholeSessionAgainstTheSimulator) {
  const Example& example = GetParam();
  varno_test::SimulatorProcess simulator;
  std::string error;
  ASSERT_TRUE(
      simulator.Start(VARNO_SOURCE_DIR "/sim/scenarios/demo.json", {}, &error))
      << error;

  // The library (under every name the loader may look for), what it loads
  // beside itself, and its manifest naming the simulator.
  varno_test::TempDirectory directory("varno-example");
  ASSERT_FALSE(directory.path().empty());
  std::error_code failure;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(VARNO_BIN_DIR, failure)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("lib", 0) != 0 || name.find(".so") == std::string::npos) {
      continue;
    }
    fs::create_symlink(entry.path(), directory.path() / name, failure);
    ASSERT_FALSE(failure) << name << ": " << failure.message();
  }
  std::ofstream(directory.path() / "manifest.json")
      << "{\"main_url\":\"" << simulator.business_url()
      << "\",\"settle_url\":\"" << simulator.settle_url()
      << "\",\"version\":\"v1.0.0\",\"timeout\":\"30\"}\n";
  varno_test::ReaderSimFiles reader(directory.path().string() + "/");
  reader.LinkAll();
  Json::Value card;
  ASSERT_TRUE(comm::ParseJson(
      ReadFile(VARNO_SOURCE_DIR "/examples/c/card-reader.json"), &card));
  reader.WriteScenario(card);

  // Without a display, as a HIS running unattended.
  const std::string library = (directory.path() / "libvarnostandard.so");
  std::vector<std::string> argv = {
      "env",
      "-C",
      directory.path().string(),
      "-u",
      "DISPLAY",
      "-u",
      "WAYLAND_DISPLAY",
      std::string("LC_ALL=") + example.locale,
      "LD_LIBRARY_PATH=" + directory.path().string()};
  argv.insert(argv.end(), example.command.begin(), example.command.end());
  if (example.takes_library_path) argv.push_back(library);
  argv.insert(argv.end(), {"demo_hospital", "demo123", example.result_size});
  comm::platform::ProcessLimits limits;
  limits.timeout_ms = 120000;
  limits.max_output = 1 << 20;
  comm::platform::ProcessResult result;
  ASSERT_TRUE(comm::platform::RunProcess(argv, limits, &result, &error))
      << error;
  if (std::string(example.locale) == "zh_CN.GBK") {
    result.output = comm::GbkToUtf8(result.output);
  }
  ASSERT_EQ(result.status, comm::platform::ProcessStatus::kExited)
      << result.output;
  EXPECT_EQ(result.exit_code, 0) << result.output;

  const std::vector<std::string> lines = {
      "authorization: ok, logged in: 1\n",
      "get_funid_list: F04.02.01.20|yb04.01.01.01|yb04.07.01.04|"
      "yb04.08.01.01|\n",
      "business_handle: flag 1, reply {",
      "settle_handle: flag 1, reply {",
      "read_cardnum_and_name: card D20000002, holder 林志强\n",
      "cardno_exist: 1\n",
      "session complete\n"};
  for (const std::string& line : lines) {
    EXPECT_NE(result.output.find(line), std::string::npos) << line << "\nin:\n"
                                                           << result.output;
  }
  const bool retried =
      result.output.find("did not fit; asking again") != std::string::npos;
  EXPECT_EQ(std::string(example.result_size) == "16", retried) << result.output;

  // Each request reached the service once, its Chinese text intact, however
  // often the program had to ask for the reply; the card was read from the
  // reader.
  int registrations = 0;
  int settlements = 0;
  for (const varno_test::SimRequest& request : simulator.Journal()) {
    if (request.funid == "yb04.01.01.01") {
      ++registrations;
      EXPECT_EQ(request.request["data"]["akf001"].asString(), "内科门诊");
    }
    if (request.funid == "yb04.07.01.04") ++settlements;
  }
  EXPECT_EQ(registrations, 1);
  EXPECT_EQ(settlements, 1);
  const std::vector<std::string> calls = reader.CallNames();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ykt_readopencardinfo_local"),
            calls.end());
}

INSTANTIATE_TEST_SUITE_P(Programs, ExampleTest, ::testing::ValuesIn(Examples()),
                         [](const ::testing::TestParamInfo<Example>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
