// The certificate code dialog end to end: the built libqem-certificate.so and
// the real dialog program in a scenario directory, a HIS process that calls
// EcTransInner without a code, and the simulator that decodes what the
// operator typed. On a virtual X display, driven with xdotool like an
// operator or a scanner, with screenshots: once from a host without Qt, once
// from a Qt host, whose own application the dialog leaves alone.

#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/codec/text.h"
#include "common/json/json.h"
#include "common/platform/library.h"
#include "tests/standard/e2e/e2e_fixture.h"
#include "tests/support/display.h"

namespace varno_e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kIdNo[] = "350102199001011234";
constexpr char kNoCode[] = R"({"data":{"orgId":"H0001","businessType":"110"}})";
const std::string kCancelled = "{\"cause\":\"\",\"data\":{},\"flag\":\"0\"}\n";

using EcTransInnerFunction = int (*)(const char*, const char*, char*);

Json::Value Parse(const std::string& text) {
  Json::Value value;
  comm::ParseJson(text, &value);
  return value;
}

// What one EcTransInner call gave back.
struct Result {
  int rc = 0;
  std::string output;
};

class CodeDialogE2eTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* name : {"libqem-certificate.so", "varno-dialogs"}) {
      fs::create_symlink(std::string(VARNO_BIN_DIR) + "/" + name, dir() + name);
    }
    std::string error;
    ASSERT_TRUE(sim().LoadScenarioText(
        ReadFile(std::string(VARNO_FIXTURE_DIR) + "/certificate/scenario.json"),
        &error))
        << error;
    url_ = sim().business_url();
  }

  // Loads the library of the scenario directory in this (child) process.
  EcTransInnerFunction LoadLibrary(comm::platform::SharedLibrary* library) {
    std::string error;
    if (!comm::platform::SharedLibrary::Open(dir() + "libqem-certificate.so",
                                             library, &error)) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    void* address = library->Symbol("EcTransInner", &error);
    EXPECT_NE(nullptr, address) << error;
    return reinterpret_cast<EcTransInnerFunction>(address);
  }

  Result Decode(EcTransInnerFunction function, const std::string& request) {
    std::vector<char> output(1 << 16, '#');
    Result result;
    result.rc = function(url_.c_str(), request.c_str(), output.data());
    result.output = output.data();
    return result;
  }

  // Whether this process has started a program of its own (the dialog
  // program).
  static bool DialogProgramStarted() {
    return varno_test::ProcessFamily(getpid()).size() > 1;
  }

  // The decoded identity of EC001 or EC002, with the code that was typed.
  static void ExpectIdentity(const Result& result, const std::string& idcode,
                             const std::string& id_no,
                             const std::string& name) {
    ASSERT_EQ(0, result.rc) << result.output;
    const Json::Value reply = Parse(result.output);
    EXPECT_EQ("1", reply["flag"].asString());
    EXPECT_EQ(idcode, reply["data"]["idcode"].asString());
    EXPECT_EQ(id_no, reply["data"]["aac002"].asString());
    // The library answers in the HIS's code page (GBK here).
    EXPECT_EQ(comm::Utf8ToAnsi(name), reply["data"]["aac003"].asString());
  }

  std::vector<std::string> DecodedCodes() {
    std::vector<std::string> codes;
    for (const auto& entry : Journal("N03.00.01.12")) {
      codes.push_back(entry.request["data"]["idcode"].asString());
    }
    return codes;
  }

  std::string url_;
};

// --- a host without Qt on a virtual X display ---

// The host process: runs `body` with the library loaded, like RunHis, but
// returns at once so that this process can work the windows meanwhile.
pid_t StartHost(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("LC_ALL", "zh_CN.GBK", 1);
  setenv("LANG", "zh_CN.GBK", 1);
  body();
  std::fflush(nullptr);
  _exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Waits for the host to end; kills it after `timeout_ms`.
void ExpectHostSucceeds(pid_t pid, int timeout_ms) {
  int status = 0;
  if (!varno_test::WaitUntil(
          [&] { return waitpid(pid, &status, WNOHANG) != 0; }, timeout_ms)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the host did not end";
    return;
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the host crashed, status " << status;
  EXPECT_EQ(0, WEXITSTATUS(status)) << "expectations failed in the host";
}

// The code dialog has an empty title: it is found among the visible windows
// of the host process, which the empty pattern matches whatever their title.
constexpr char kAnyTitle[] = "";

bool WindowShown(pid_t pid, const std::string& window_id) {
  const std::vector<std::string> shown =
      varno_test::FindWindows(kAnyTitle, pid);
  return std::find(shown.begin(), shown.end(), window_id) != shown.end();
}

bool WaitUntilHidden(pid_t pid, const std::string& window_id, int timeout_ms) {
  return varno_test::WaitUntil([&] { return !WindowShown(pid, window_id); },
                               timeout_ms);
}

std::string ScreenshotPath(const std::string& name) {
  return varno_test::ScreenshotDir() + "/certificate-code-dialog-" + name +
         ".png";
}

TEST_F(CodeDialogE2eTest, OperatorAndScannerOnARealDisplay) {
  varno_test::VirtualDisplay display;
  std::string error;
  ASSERT_TRUE(display.Start(&error)) << error;

  const pid_t host = StartHost([this] {
    comm::platform::SharedLibrary library;
    EcTransInnerFunction ec_trans_inner = LoadLibrary(&library);
    if (ec_trans_inner == nullptr) return;
    // A code in the request: no dialog, and no dialog program.
    ExpectIdentity(Decode(ec_trans_inner,
                          R"({"idcode":"EC001","data":{"orgId":"H0001"}})"),
                   "EC001", kIdNo, "张三");
    EXPECT_FALSE(DialogProgramStarted());

    // Typed by hand, then scanned.
    ExpectIdentity(Decode(ec_trans_inner, kNoCode), "EC001", kIdNo, "张三");
    EXPECT_TRUE(DialogProgramStarted());
    EXPECT_EQ(nullptr, QCoreApplication::instance());
    ExpectIdentity(Decode(ec_trans_inner, kNoCode), "EC002",
                   "350102198512120021", "李四");
    // Enter on the empty box, then Escape.
    const Result cancelled = Decode(ec_trans_inner, kNoCode);
    EXPECT_EQ(-1, cancelled.rc);
    EXPECT_EQ(kCancelled, cancelled.output);
  });
  ASSERT_GT(host, 0);

  std::string window;
  // The operator types the code and presses Enter.
  ASSERT_TRUE(varno_test::WaitForWindow(kAnyTitle, 20000, &window, host));
  EXPECT_TRUE(varno_test::Screenshot(ScreenshotPath("empty"), window));
  EXPECT_TRUE(varno_test::TypeText(window, "EC001"));
  EXPECT_TRUE(varno_test::Screenshot(ScreenshotPath("typed"), window));
  EXPECT_TRUE(varno_test::PressKeys(window, "Return"));
  EXPECT_TRUE(WaitUntilHidden(host, window, 10000));

  // A scanner sends the code and a carriage return in one burst.
  ASSERT_TRUE(varno_test::WaitForWindow(kAnyTitle, 20000, &window, host));
  EXPECT_TRUE(varno_test::TypeText(window, "EC002\r"));
  EXPECT_TRUE(WaitUntilHidden(host, window, 10000));

  // Enter on the empty box changes nothing; Escape gives up.
  ASSERT_TRUE(varno_test::WaitForWindow(kAnyTitle, 20000, &window, host));
  EXPECT_TRUE(varno_test::PressKeys(window, "Return"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(WindowShown(host, window));
  EXPECT_TRUE(varno_test::PressKeys(window, "Escape"));

  ExpectHostSucceeds(host, 30000);
  EXPECT_EQ((std::vector<std::string>{"EC001", "EC001", "EC002"}),
            DecodedCodes());
}

// A Qt host, here one without widgets, on its own GUI thread: the dialog is
// the dialog program's, and the host's application is neither replaced nor
// disturbed.
TEST_F(CodeDialogE2eTest, QtHostWithoutWidgetsGetsTheDialog) {
  varno_test::VirtualDisplay display;
  std::string error;
  ASSERT_TRUE(display.Start(&error)) << error;

  const pid_t host = StartHost([this] {
    int argc = 1;
    char name[] = "his";
    char* argv[] = {name, nullptr};
    QCoreApplication his(argc, argv);
    comm::platform::SharedLibrary library;
    EcTransInnerFunction ec_trans_inner = LoadLibrary(&library);
    if (ec_trans_inner == nullptr) return;
    ExpectIdentity(Decode(ec_trans_inner, kNoCode), "EC002",
                   "350102198512120021", "李四");
    EXPECT_EQ(&his, QCoreApplication::instance());
  });
  ASSERT_GT(host, 0);
  std::string window;
  ASSERT_TRUE(varno_test::WaitForWindow(kAnyTitle, 20000, &window, host));
  EXPECT_TRUE(varno_test::TypeText(window, "EC002\r"));
  ExpectHostSucceeds(host, 30000);
  EXPECT_EQ(std::vector<std::string>{"EC002"}, DecodedCodes());
}

}  // namespace
}  // namespace varno_e2e
