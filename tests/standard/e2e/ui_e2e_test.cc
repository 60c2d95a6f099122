// The library's real dialogs on a virtual X display: a small HIS program
// loads the library from a directory of its own, beside the real UI module,
// against the service simulator, and the test types into the windows with
// xdotool as an operator would. Screenshots of every dialog go to
// ScreenshotDir().

#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/platform/process.h"
#include "tests/standard/e2e/e2e_fixture.h"
#include "tests/support/display.h"

extern char** environ;

namespace varno_e2e {
namespace {

namespace fs = std::filesystem;
using varno_test::PressKeys;
using varno_test::TypeText;

constexpr char kFieldKey[] = "dlgkey88";
constexpr int kWindowMs = 30000;

class RealUiTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    std::string error;
    ASSERT_TRUE(display_.Start(&error)) << error;
    ASSERT_TRUE(
        sim().LoadScenarioText(ReadFile(std::string(VARNO_FIXTURE_DIR) +
                                        "/standard/dialogs/scenario.json"),
                               &error))
        << error;
    Settings(Json::Value(Json::objectValue));
    fs::create_symlink(std::string(VARNO_BIN_DIR) + "/libvarnostandard-ui.so",
                       dir() + "libvarnostandard-ui.so");
  }

  void TearDown() override {
    if (host_ > 0) {
      kill(host_, SIGKILL);
      waitpid(host_, nullptr, 0);
    }
    E2eTest::TearDown();
  }

  void Settings(Json::Value settings) {
    settings["field_key"] = kFieldKey;
    WriteManifest(settings);
  }

  // Starts the HIS with `commands`, under a GBK locale, in dir()/host.
  void StartHis(const std::vector<std::string>& commands) {
    std::vector<std::string> args = {VARNO_BIN_DIR "/varno-his-host",
                                     dir() + "libvarnostandard.so"};
    args.insert(args.end(), commands.begin(), commands.end());
    std::vector<std::string> env = {"LC_ALL=zh_CN.GBK", "LANG=zh_CN.GBK"};
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("LC_", 0) == 0 || entry.rfind("LANG=", 0) == 0 ||
          entry.rfind("QT_QPA_PLATFORM=", 0) == 0) {
        continue;
      }
      env.push_back(entry);
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    output_ = dir() + "his-output.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, (dir() + "host").c_str());
    ASSERT_EQ(0, posix_spawn(&host_, argv[0], &actions, nullptr, argv.data(),
                             envp.data()));
    posix_spawn_file_actions_destroy(&actions);
  }

  // Waits for the HIS to end; its output lines.
  std::string FinishHis() {
    int status = 0;
    if (!varno_test::WaitUntil(
            [&] { return waitpid(host_, &status, WNOHANG) != 0; }, 60000)) {
      ADD_FAILURE() << "the HIS did not end";
      kill(host_, SIGKILL);
      waitpid(host_, &status, 0);
    }
    host_ = -1;
    EXPECT_TRUE(WIFEXITED(status)) << "the HIS crashed, status " << status;
    return ReadFile(output_);
  }

  // The visible window of the HIS whose title contains `title`.
  std::string Window(const std::string& title) const {
    std::string id;
    if (!varno_test::WaitForWindow(title, kWindowMs, &id, host_)) {
      ADD_FAILURE() << "no window " << title;
    }
    return id;
  }

  bool WindowGone(const std::string& title) const {
    return varno_test::WaitForWindowGone(title, kWindowMs, host_);
  }

  static void Shot(const std::string& name, const std::string& window) {
    const std::string path =
        varno_test::ScreenshotDir() + "/standard_" + name + ".png";
    EXPECT_TRUE(varno_test::Screenshot(path, window)) << path;
  }

  // Photographs the window titled `title` (a message box or the bulletin)
  // and answers it with Enter, which must close it.
  void Answer(const std::string& title, const std::string& shot) {
    const std::string window = Window(title);
    Shot(shot, window);
    Keys(window, "Return");
    ASSERT_TRUE(WindowGone(title));
  }

  // What the clipboard holds, as the operator would paste it.
  static std::string Clipboard() {
    comm::platform::ProcessResult result;
    std::string error;
    comm::platform::ProcessLimits limits;
    EXPECT_TRUE(comm::platform::RunProcess(
        {VARNO_BIN_DIR "/varno-x-helper", "clipboard"}, limits, &result,
        &error))
        << error;
    return result.output;
  }

  static void Keys(const std::string& window, const std::string& keys) {
    EXPECT_TRUE(PressKeys(window, keys)) << keys;
  }
  static void Type(const std::string& window, const std::string& text) {
    EXPECT_TRUE(TypeText(window, text)) << text;
  }

  // The operator at the login window: waits for the verify code, fills the
  // user name and password, copies the code from its read-only field with
  // the keyboard, types it and presses Enter in the verify-code field.
  void LogIn(const std::string& window, const std::string& user,
             const std::string& password, const std::string& shot) {
    // The first code comes half a second after opening and puts the focus
    // into the user-name field.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Type(window, user);
    Keys(window, "Tab");
    Type(window, password);
    Keys(window, "Tab");
    Keys(window, "Tab");
    Keys(window, "ctrl+a");
    Keys(window, "ctrl+c");
    const std::string code = Clipboard();
    EXPECT_TRUE(std::regex_match(code, std::regex("[a-z]{2}[A-Z][0-9]{2}")))
        << "[" << code << "]";
    Keys(window, "shift+Tab");
    // In other letter case: the comparison ignores it.
    std::string typed = code;
    for (char& c : typed) c = static_cast<char>(std::toupper(c));
    Type(window, typed);
    Shot(shot, window);
    Keys(window, "Return");
  }

  static std::string SentUser(const varno_test::SimRequest& entry) {
    return comm::DecryptField(entry.request["data"]["usr"].asString(),
                              kFieldKey);
  }

  varno_test::VirtualDisplay display_;
  pid_t host_ = -1;
  std::string output_;
};

TEST_F(RealUiTest, OperatorLogsInThroughTheLoginWindow) {
  Json::Value settings;
  settings["env"] = "test";
  Settings(settings);
  StartHis({"authorization", "counter", "pw"});

  // The test environment says so once, over the dialog.
  ASSERT_NO_FATAL_FAILURE(Answer("医保提示", "test_environment_notice"));

  const std::string login = Window("获取授权");
  Keys(login, "Escape");  // stays open
  LogIn(login, "op01", "op01pw", "login_test_environment");
  EXPECT_TRUE(WindowGone("获取授权"));

  EXPECT_EQ("authorization rc=0 text=\n", FinishHis());
  // The test environment's function identifiers begin with "T".
  EXPECT_TRUE(Journal("F04.10.04.01").empty());
  auto sent = Journal("T04.10.04.01");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("10000000", sent[0].request["data"]["bka540"].asString());
  EXPECT_EQ("op01", SentUser(sent[0]));
  EXPECT_EQ(comm::Md5Hex(std::string("op01pw")),
            sent[0].request["data"]["pwd"].asString());
}

TEST_F(RealUiTest, WrongVerifyCodeIsRefusedAndTheLoginWindowStays) {
  StartHis({"authorization", "counter", "pw"});
  const std::string login = Window("授权码获取");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Type(login, "op01");
  Keys(login, "Tab");
  Type(login, "op01pw");
  Keys(login, "Tab");
  Type(login, "00000");
  Keys(login, "Return");
  ASSERT_NO_FATAL_FAILURE(Answer("医保提示", "message_box_wrong_code"));
  EXPECT_TRUE(Journal("F04.10.04.01").empty());

  // The close box of the window: the operator gave up.
  comm::platform::ProcessResult closed;
  std::string error;
  EXPECT_TRUE(comm::platform::RunProcess(
      {VARNO_BIN_DIR "/varno-x-helper", "close", login},
      comm::platform::ProcessLimits(), &closed, &error));
  EXPECT_EQ(0, closed.exit_code) << closed.output;
  EXPECT_TRUE(WindowGone("授权码获取"));
  const std::string output = FinishHis();
  EXPECT_EQ("authorization rc=-1 text=\n", output);
}

TEST_F(RealUiTest, ForcedPasswordChangeWithAChineseUser) {
  StartHis({"authorization", "counter", "pw"});
  const std::string login = Window("授权码获取");
  LogIn(login, "张三", "zs01pw", "login");

  // The bulletin comes with the login; "不再提示" is its default button.
  ASSERT_NO_FATAL_FAILURE(Answer("信息公告", "bulletin"));

  // The service demands a new password; the user name is filled in.
  const std::string change = Window("用户密码修改");
  Shot("password_change", change);
  Type(change, "zs01pw");
  Keys(change, "Tab");
  Type(change, "新密码9");
  Keys(change, "Tab");
  Type(change, "新密码9");
  Shot("password_change_filled", change);
  Keys(change, "Return");
  ASSERT_NO_FATAL_FAILURE(Answer("医保提示", "password_changed"));
  EXPECT_TRUE(WindowGone("用户密码修改"));

  EXPECT_EQ("authorization rc=0 text=\n", FinishHis());
  const std::string user = comm::Utf8ToGbk("张三");
  auto login_sent = Journal("F04.10.04.01");
  ASSERT_EQ(1u, login_sent.size());
  EXPECT_EQ(user, SentUser(login_sent[0]));
  auto change_sent = Journal("F12.02.01.01");
  ASSERT_EQ(1u, change_sent.size());
  EXPECT_EQ(user, SentUser(change_sent[0]));
  EXPECT_EQ(comm::Md5Hex(std::string("zs01pw")),
            change_sent[0].request["data"]["oldpwd"].asString());
  EXPECT_EQ(comm::Md5Hex(comm::Utf8ToGbk("新密码9")),
            change_sent[0].request["data"]["newpwd"].asString());
  // "不再提示" kept the bulletin's id for the next login.
  EXPECT_NE(std::string::npos,
            ReadFile(dir() + "manifest.json.user").find("NOTE-9"));
}

TEST_F(RealUiTest, CardNumberConfirmedByTheOperator) {
  Json::Value data;
  data["aaz500"] = "C001";
  data["bke284"] = "01";
  std::ofstream(dir() + "request.json")
      << Request("F09.09.09.09", data, "counter", "pw");
  StartHis(
      {"authorization", "counter", "pw", "business", dir() + "request.json"});
  LogIn(Window("授权码获取"), "op01", "op01pw", "login_card_operator");

  // No card reader here, and the login's card rule asks the operator.
  const std::string confirm = Window("请输入卡号进行校验");
  Type(confirm, "c001");
  Shot("card_confirmation", confirm);
  Keys(confirm, "Return");
  ASSERT_NO_FATAL_FAILURE(Answer("医保提示", "message_box_card_mismatch"));
  Keys(confirm, "ctrl+a");
  Type(confirm, "C001");
  Keys(confirm, "Return");
  EXPECT_TRUE(WindowGone("请输入卡号进行校验"));

  const std::string output = FinishHis();
  EXPECT_EQ(0u, output.find("authorization rc=0 text=\nbusiness rc=0 text="))
      << output;
  auto sent = Journal("F09.09.09.09");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("02", sent[0].request["data"]["bkc616"].asString());
}

}  // namespace
}  // namespace varno_e2e
