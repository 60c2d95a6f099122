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
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/json/json.h"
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
    fs::create_symlink(std::string(VARNO_BIN_DIR) + "/varno-dialogs",
                       dir() + "varno-dialogs");
  }

  void TearDown() override {
    if (host_ > 0) {
      KillDialogProgram();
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
  // `changes` alter its environment: "NAME=value" sets, a bare "NAME"
  // removes; a change of LANG replaces the GBK locale.
  void StartHis(const std::vector<std::string>& commands,
                const std::vector<std::string>& changes = {}) {
    StartHost({VARNO_BIN_DIR "/varno-his-host", dir() + "libvarnostandard.so"},
              commands, changes);
  }

  void StartHost(std::vector<std::string> args,
                 const std::vector<std::string>& commands,
                 const std::vector<std::string>& changes) {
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
    for (const std::string& change : changes) {
      const std::string name = change.substr(0, change.find('='));
      const bool locale = name == "LANG";
      env.erase(std::remove_if(env.begin(), env.end(),
                               [&](const std::string& entry) {
                                 return entry.rfind(name + "=", 0) == 0 ||
                                        (locale && entry.rfind("LC_ALL=", 0) == 0);
                               }),
                env.end());
      if (change.find('=') != std::string::npos) env.push_back(change);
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

  // The dialog programs the HIS started; killed, as a crash would end them.
  void KillDialogProgram() {
    for (pid_t pid : varno_test::ProcessFamily(host_)) {
      if (pid != host_) kill(pid, SIGKILL);
    }
  }

  // Waits until the HIS has written `lines` lines.
  bool WaitForOutputLines(size_t lines) const {
    return varno_test::WaitUntil(
        [&] {
          const std::string text = ReadFile(output_);
          return static_cast<size_t>(
                     std::count(text.begin(), text.end(), '\n')) >= lines;
        },
        kWindowMs);
  }

  static std::string XHelper(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {VARNO_BIN_DIR "/varno-x-helper"};
    argv.insert(argv.end(), args.begin(), args.end());
    comm::platform::ProcessResult result;
    std::string error;
    EXPECT_TRUE(comm::platform::RunProcess(
        argv, comm::platform::ProcessLimits(), &result, &error))
        << error;
    return result.output;
  }

  // The visible window of the HIS whose title contains `title`.
  std::string Window(const std::string& title) const {
    std::string id;
    if (!varno_test::WaitForWindow(title, kWindowMs, &id, host_)) {
      ADD_FAILURE() << "no window " << title;
    }
    return id;
  }

  bool WindowShownNow(const std::string& window) const {
    const auto shown = varno_test::FindWindows("", host_);
    return std::find(shown.begin(), shown.end(), window) != shown.end();
  }

  static size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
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
  static std::string Clipboard() { return XHelper({"clipboard"}); }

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


// A request whose card the operator must confirm (the login's card rule
// asks for it; no reader here).
std::string CardRequest() {
  Json::Value data;
  data["aaz500"] = "C001";
  data["bke284"] = "01";
  return Request("F09.09.09.09", data, "counter", "pw");
}

// An organisation whose login brings a notice, a message box of the
// library's own, and whose account logs in without a dialog.
Json::Value WithNoticeOrganisation(Json::Value scenario,
                                   const std::string& notice) {
  Json::Value org;
  org["account"] = "notice";
  org["password"] = "pw";
  org["akb020"] = "H0002";
  org["bka540"] = "A00000000";
  org["bae001"] = "";
  org["bkeb05"] = notice;
  scenario["organisations"].append(org);
  return scenario;
}

// Three threads of one HIS: the login dialog on the first, then the card
// confirmation on a second while a third logs in an organisation whose
// notice is a message box. No Qt ever enters the HIS.
TEST_F(RealUiTest, DialogsForThreeThreadsOfOneHis) {
  Json::Value scenario;
  comm::ParseJson(ReadFile(std::string(VARNO_FIXTURE_DIR) +
                           "/standard/dialogs/scenario.json"),
                  &scenario);
  std::string error;
  ASSERT_TRUE(sim().LoadScenarioText(
      comm::WriteCompactJson(WithNoticeOrganisation(scenario, "请于月底前完成升级")),
      &error))
      << error;
  std::ofstream(dir() + "card.json") << CardRequest();
  StartHis({"authorization", "counter", "pw", "wait-file", dir() + "go",
            "thread", "business", dir() + "card.json", "thread",
            "authorization", "notice", "pw", "join", "qt"});
  LogIn(Window("授权码获取"), "op01", "op01pw", "threads_login");
  ASSERT_TRUE(WindowGone("授权码获取"));
  // The other threads start once the operator's keys are all in, so that
  // none of them lands in their windows.
  ASSERT_TRUE(WaitForOutputLines(1));
  std::ofstream(dir() + "go") << "go";

  // The other two, one at a time, in whichever order they came.
  bool confirmed = false;
  bool noticed = false;
  for (int dialog = 0; dialog < 2; ++dialog) {
    std::string window;
    ASSERT_TRUE(varno_test::WaitUntil(
        [&] {
          for (const char* title : {"请输入卡号进行校验", "医保提示"}) {
            const auto found = varno_test::FindWindows(title, host_);
            if (!found.empty()) {
              window = found.front();
              return true;
            }
          }
          return false;
        },
        kWindowMs))
        << ReadFile(output_);
    if (varno_test::WindowTitle(window).find("卡号") != std::string::npos) {
      Shot("threads_card_confirmation", window);
      Type(window, "C001");
      Keys(window, "Return");
      confirmed = true;
    } else {
      Shot("threads_notice", window);
      Keys(window, "Return");
      noticed = true;
    }
    ASSERT_TRUE(varno_test::WaitUntil(
        [&] { return !WindowShownNow(window); }, kWindowMs));
  }
  EXPECT_TRUE(confirmed);
  EXPECT_TRUE(noticed);

  const std::string output = FinishHis();
  EXPECT_EQ(0u, output.find("authorization rc=0 text=\n")) << output;
  EXPECT_NE(std::string::npos, output.find("business rc=0")) << output;
  EXPECT_EQ(std::string::npos, output.find("rc=-1")) << output;
  EXPECT_NE(std::string::npos, output.find("qt no\n")) << output;
  auto sent = Journal("F09.09.09.09");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("02", sent[0].request["data"]["bkc616"].asString());
}

// A Qt HIS with its own QApplication: the login from its GUI thread, with a
// timer of its own that calls again while the dialog is open, then a card
// confirmation from a worker while the GUI thread goes on. One login only,
// the host's application untouched, and the dialog kept above the HIS.
TEST_F(RealUiTest, QtHostCallsFromItsGuiThreadAndAWorker) {
  std::ofstream(dir() + "plain.json")
      << Request("F01.01.01.01", Json::Value(Json::objectValue), "counter",
                 "pw");
  std::ofstream(dir() + "card.json") << CardRequest();
  StartHost({VARNO_BIN_DIR "/varno-qt-host", dir() + "libvarnostandard.so",
             dir() + "plain.json", dir() + "card.json"},
            {}, {});
  std::string main_window;
  ASSERT_TRUE(varno_test::WaitForWindow("HIS 主窗口", kWindowMs, &main_window,
                                        host_));
  const std::string login = Window("授权码获取");
  EXPECT_EQ(main_window, XHelper({"owner", login}));
  LogIn(login, "op01", "op01pw", "qt_host_login");
  ASSERT_TRUE(WindowGone("授权码获取"));
  const std::string confirm = Window("请输入卡号进行校验");
  Shot("qt_host_card_confirmation", confirm);
  Type(confirm, "C001");
  Keys(confirm, "Return");

  const std::string output = FinishHis();
  EXPECT_NE(std::string::npos, output.find("authorization rc=0")) << output;
  EXPECT_EQ(3u, CountOf(output, "timer business rc=0")) << output;
  EXPECT_NE(std::string::npos, output.find("worker business rc=0")) << output;
  EXPECT_EQ(std::string::npos, output.find("rc=-1")) << output;
  EXPECT_EQ(std::string::npos, output.find("gui ticks 0\n")) << output;
  EXPECT_NE(std::string::npos, output.find("application kept")) << output;
  // The timer's calls waited for the login instead of starting their own.
  EXPECT_EQ(1u, Journal("F04.10.04.05").size());
  ASSERT_EQ(1u, Journal("F04.10.04.01").size());
  const auto posted = Journal("F01.01.01.01");
  ASSERT_EQ(3u, posted.size());
  for (const auto& entry : posted) {
    EXPECT_FALSE(entry.request["bkeb20"].asString().empty());
    EXPECT_EQ(posted[0].request["bkeb20"], entry.request["bkeb20"]);
  }
}

// The dialog program is killed while the login dialog is open: the call
// fails with a text, the HIS lives on, and the next dialog starts a new
// program.
TEST_F(RealUiTest, TheHisOutlivesItsDialogProgram) {
  StartHis({"authorization", "counter", "pw", "wait-file", dir() + "go",
            "authorization", "counter", "pw"});
  Window("授权码获取");
  KillDialogProgram();
  ASSERT_TRUE(WaitForOutputLines(1));
  std::ofstream(dir() + "go") << "go";
  LogIn(Window("授权码获取"), "op01", "op01pw", "login_after_crash");
  const std::string output = FinishHis();
  EXPECT_EQ(
      "authorization rc=-1 text=the login dialog cannot be shown: the dialog "
      "program ended (killed by signal 9 (Killed))\n"
      "authorization rc=0 text=\n",
      output);
}

// The X server goes away while the login dialog is open (a remote session
// drops): the call fails, the HIS lives on, and once the display is back the
// next dialog works.
TEST_F(RealUiTest, TheHisOutlivesItsDisplay) {
  StartHis({"authorization", "counter", "pw", "wait-file", dir() + "go",
            "authorization", "counter", "pw"});
  Window("授权码获取");
  display_.Stop();
  ASSERT_TRUE(WaitForOutputLines(1));
  std::string error;
  ASSERT_TRUE(display_.Restart(&error)) << error;
  std::ofstream(dir() + "go") << "go";
  LogIn(Window("授权码获取"), "op01", "op01pw", "login_after_display_loss");
  const std::string output = FinishHis();
  const std::string first = output.substr(0, output.find('\n'));
  EXPECT_EQ(0u, first.find("authorization rc=-1 text=the login dialog cannot "
                           "be shown: the dialog program ended"))
      << first;
  EXPECT_NE(std::string::npos, first.find("X11")) << first;
  EXPECT_NE(std::string::npos, output.find("\nauthorization rc=0 text=\n"))
      << output;
}

// Where no window can be shown at all, the call fails with the toolkit's
// own reason and the HIS goes on.
TEST_F(RealUiTest, NoUsableDisplayFailsTheCallNotTheHis) {
  const std::vector<std::vector<std::string>> environments = {
      // A Wayland session without its compositor, and no X server.
      {"DISPLAY", "WAYLAND_DISPLAY=varno-no-compositor",
       "XDG_RUNTIME_DIR=" + dir()},
      // A platform plugin that is not installed.
      {"QT_QPA_PLATFORM=varno-no-such-plugin"},
  };
  for (const auto& environment : environments) {
    StartHis({"authorization", "counter", "pw", "qt"}, environment);
    const std::string output = FinishHis();
    std::printf("%s", output.c_str());
    EXPECT_EQ(0u, output.find("authorization rc=-1 text=the login dialog "
                              "cannot be shown: the dialog program could not "
                              "show windows"))
        << output;
    EXPECT_NE(std::string::npos, output.find("\nqt no\n")) << output;
  }
}

// A HIS that sets a GBK locale itself in a UTF-8 environment keeps it
// through a dialog, and its texts reach the service intact.
TEST_F(RealUiTest, TheHisLocaleStaysThroughADialog) {
  Json::Value data;
  data["dept"] = comm::Utf8ToGbk("内科门诊");
  std::ofstream(dir() + "dept.json", std::ios::binary)
      << Request("F01.01.01.01", data, "counter", "pw");
  StartHis({"setlocale", "zh_CN.GBK", "authorization", "counter", "pw",
            "business", dir() + "dept.json", "locale"},
           {"LANG=zh_CN.UTF-8"});
  LogIn(Window("授权码获取"), "op01", "op01pw", "login_his_locale");
  const std::string output = FinishHis();
  auto sent = Journal("F01.01.01.01");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("内科门诊", sent[0].request["data"]["dept"].asString());
  // The echo comes back in the HIS's code page.
  EXPECT_NE(std::string::npos, output.find(comm::Utf8ToGbk("内科门诊")))
      << output;
  EXPECT_NE(std::string::npos, output.find("locale zh_CN.GBK\n")) << output;
}

// A notice with markup is shown as the text it is: no picture is read, no
// link is offered.
TEST_F(RealUiTest, ServiceMarkupIsShownAsText) {
  const std::string picture = dir() + "notice.png";
  {
    std::ofstream out(picture, std::ios::binary);
    out << ReadFile(std::string(VARNO_FIXTURE_DIR) +
                    "/standard/dialogs/scenario.json");
  }
  Json::Value scenario;
  comm::ParseJson(ReadFile(std::string(VARNO_FIXTURE_DIR) +
                           "/standard/dialogs/scenario.json"),
                  &scenario);
  const std::string notice = "<b>版本过旧</b><img src=\"" + picture +
                             "\"><a href=\"http://update.invalid/\">点此更新</a>";
  std::string error;
  ASSERT_TRUE(sim().LoadScenarioText(
      comm::WriteCompactJson(WithNoticeOrganisation(scenario, notice)), &error))
      << error;
  const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watcher, 0);
  ASSERT_GE(inotify_add_watch(watcher, picture.c_str(), IN_OPEN | IN_ACCESS), 0);

  StartHis({"authorization", "notice", "pw"});
  ASSERT_NO_FATAL_FAILURE(Answer("医保提示", "notice_markup_as_text"));
  EXPECT_EQ("authorization rc=0 text=\n", FinishHis());
  char events[4096];
  EXPECT_LT(read(watcher, events, sizeof(events)), 1)
      << "the notice's picture was read";
  close(watcher);
}

}  // namespace
}  // namespace varno_e2e
