// varnoTool as an operator meets it: the real program on a virtual X display
// against the service simulator, typed into and clicked with xdotool.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/codec/text.h"
#include "common/protocol/fields.h"
#include "common/qtui/qt_ui.h"
#include "tests/common/fingerprint/fake_machine_reader.h"
#include "tests/support/abstract_name.h"
#include "tests/support/display.h"
#include "tests/support/simulator.h"
#include "tests/tool/verify_code_reader.h"
#include "tool/source/tool/Reviewer.h"
#include "tool/source/tool/WorkstationInfo.h"
#include "tool/source/ui/qt/DlgLogin.h"
#include "tool/source/ui/qt/VarnoToolDlg.h"

extern char** environ;

namespace varno {
namespace tool {
namespace {

namespace fs = std::filesystem;
using varno_test::ClickAt;
using varno_test::FindWindows;
using varno_test::PressKeys;
using varno_test::Screenshot;
using varno_test::ScreenshotDir;
using varno_test::SimRequest;
using varno_test::SimulatorProcess;
using varno_test::TypeText;
using varno_test::WaitForWindow;
using varno_test::WaitForWindowGone;
using varno_test::WaitUntil;

// The windows' titles as patterns: whole titles, or the start of one.
constexpr char kLoginTitle[] = "^终端设备申报助手$";
constexpr char kDeclarationTitle[] = "^终端设备申报【当前机构";
constexpr char kMessageTitle[] = "^申报程序提示$";
constexpr char kBusyTitle[] = "^终端设备申报助手 - 请稍候$";

// One installation of varnoTool in a folder of its own: a copy of the program
// (its settings are read beside the file itself, and the kernel resolves a
// symbolic link to the build's bin/) and a manifest.json naming the
// simulator and a log folder in the installation's own.
class Installation {
 public:
  explicit Installation(const std::string& url) {
    char pattern[] = "/tmp/varnotool-e2e-XXXXXX";
    dir_ = mkdtemp(pattern);
    fs::copy_file(VARNO_BIN_DIR "/varnoTool", program());
    fs::permissions(program(), fs::perms::owner_all);
    std::ofstream(dir_ + "/manifest.json")
        << "{\"main_url\": \"" << url << "\", \"log_dir\": \"" << dir_
        << "/log\"}\n";
  }
  ~Installation() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string program() const { return dir_ + "/varnoTool"; }
  std::string picture() const { return dir_ + "/varnoTool.bmp"; }
  std::string dir() const { return dir_; }

 private:
  std::string dir_;
};

// What the program logged in the installation's log folder, all its files.
std::string ToolLog(const Installation& installation) {
  std::string log;
  for (const auto& entry :
       fs::directory_iterator(installation.dir() + "/log")) {
    if (entry.path().filename().string().find("varno_tool") == 0 &&
        !fs::is_symlink(entry.path())) {
      std::ifstream in(entry.path());
      log.append(std::istreambuf_iterator<char>(in), {});
    }
  }
  return log;
}

// The program as a child process; killed and reaped at the end if still
// running.
class ToolProcess {
 public:
  ~ToolProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // `environment` replaces the test's own when it is not empty.
  bool Start(const std::string& program,
             const std::vector<std::string>& environment = {}) {
    const std::string output = program + ".out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
      envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    const int failed =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv,
                    environment.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) pid_ = -1;
    return failed == 0;
  }
  // True when the program ended by itself within `timeout_ms`; `code` is its
  // exit code (-1 after a signal).
  bool WaitForExit(int timeout_ms, int* code) {
    int status = 0;
    if (pid_ <= 0 ||
        !WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; },
                   timeout_ms)) {
      return false;
    }
    pid_ = -1;
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return true;
  }
  // The signal that ended it; 0 when it ended by itself.
  int signal() const { return signal_; }
  // The running program's process id; its windows are searched by it.
  pid_t pid() const { return pid_; }
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int signal_ = 0;
};

// The virtual display and the simulator for the whole program; a Qt
// application on the same display lays the dialogs out once, so clicks land
// where the program draws its widgets.
class ToolEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new varno_test::VirtualDisplay;
    std::string error;
    ASSERT_TRUE(display_->Start(&error)) << error;
    ASSERT_TRUE(comm::qtui::EnsureApplication(&error)) << error;
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(nullptr, display_);
    std::string error;
    ASSERT_TRUE(sim_.Start(SimulatorProcess::Fixture("tool.json"), {}, &error))
        << error;
  }

  // Centre of the child `name` of `dialog`, in the dialog's coordinates.
  static QPoint CentreOf(QWidget* dialog, const char* name) {
    QWidget* widget = dialog->findChild<QWidget*>(QString::fromUtf8(name));
    EXPECT_NE(nullptr, widget) << name;
    if (widget == nullptr) return QPoint();
    return widget->mapTo(dialog, widget->rect().center());
  }
  static QPoint LoginCentre(const char* name) {
    const WorkstationInfo info =
        WorkstationInfo::Read(comm::testing::FakeMachineReader());
    CDlgLogin dialog(std::make_unique<Reviewer>(
        Reviewer::Service{"http://127.0.0.1:1/", false,
                          comm::protocol::kDefaultFieldKey},
        &info));
    return CentreOf(&dialog, name);
  }
  static QPoint DeclarationCentre(const char* name) {
    const WorkstationInfo info =
        WorkstationInfo::Read(comm::testing::FakeMachineReader());
    Reviewer reviewer(
        {"http://127.0.0.1:1/", false, comm::protocol::kDefaultFieldKey},
        &info);
    CVarnoToolDlg dialog(&reviewer, &info);
    return CentreOf(&dialog, name);
  }
  static bool Click(const std::string& window, const QPoint& at) {
    return ClickAt(window, at.x(), at.y());
  }
  static std::string Shot(const char* name) {
    return ScreenshotDir() + "/" + name + ".png";
  }

  static QRect LoginFrame(const char* name) {
    const WorkstationInfo info =
        WorkstationInfo::Read(comm::testing::FakeMachineReader());
    CDlgLogin dialog(std::make_unique<Reviewer>(
        Reviewer::Service{"http://127.0.0.1:1/", false,
                          comm::protocol::kDefaultFieldKey},
        &info));
    QWidget* widget = dialog.findChild<QWidget*>(QString::fromUtf8(name));
    EXPECT_NE(nullptr, widget) << name;
    if (widget == nullptr) return QRect();
    return QRect(widget->mapTo(&dialog, QPoint(0, 0)), widget->size());
  }

  // The code as an operator reads it off the login window: the picture in
  // its frame compared with the picture of each second since `since`,
  // scaled into the frame as the label scales it. Empty when none is close.
  static std::u16string ReadCodeOnScreen(const std::string& login,
                                         std::time_t since) {
    const std::string shot = Shot("varnotool_login_code_on_screen");
    if (!Screenshot(shot, login)) return std::u16string();
    const QRect frame = LoginFrame("verifyImage");
    const QImage shown = QImage(QString::fromStdString(shot))
                             .copy(frame)
                             .convertToFormat(QImage::Format_RGB32);
    std::u16string best;
    long long best_difference = -1;
    for (std::time_t seed = since - 1; seed <= std::time(nullptr) + 1; ++seed) {
      const QImage candidate = CVerifyCodeGenerator::PictureForSeed(seed)
                                   .scaled(frame.size(), Qt::IgnoreAspectRatio,
                                           Qt::SmoothTransformation)
                                   .convertToFormat(QImage::Format_RGB32);
      if (candidate.size() != shown.size()) continue;
      long long difference = 0;
      for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
          const QRgb a = shown.pixel(x, y);
          const QRgb b = candidate.pixel(x, y);
          difference += std::abs(qRed(a) - qRed(b)) +
                        std::abs(qGreen(a) - qGreen(b)) +
                        std::abs(qBlue(a) - qBlue(b));
        }
      }
      if (best_difference < 0 || difference < best_difference) {
        best_difference = difference;
        best = CVerifyCodeGenerator::CodeForSeed(seed);
      }
    }
    // A blank frame differs from every picture by its ink; the picture
    // shown differs from its own at most by rounding.
    const long long pixels = 1LL * frame.width() * frame.height();
    return best_difference >= 0 && best_difference < pixels * 3 * 4
               ? best
               : std::u16string();
  }

  // Starts the program and logs in through its window as the operator
  // would: the code read from the picture the program shows, from its file
  // unless `read_code` reads it another way.
  void LogIn(const Installation& installation, ToolProcess* tool,
             const char* screenshot,
             const std::vector<std::string>& environment = {},
             const std::function<std::u16string(const std::string&)>&
                 read_code = nullptr) {
    ASSERT_TRUE(tool->Start(installation.program(), environment));
    std::string login;
    ASSERT_TRUE(WaitForWindow(kLoginTitle, 20000, &login, tool->pid()));
    std::u16string code;
    WaitUntil(
        [&] {
          code = read_code ? read_code(login)
                           : varno_test::ReadVerifyCode(installation.picture());
          return !code.empty();
        },
        10000);
    ASSERT_EQ(5u, code.size()) << "no readable verify-code picture";
    ASSERT_TRUE(TypeText(login, "zhangsan"));
    ASSERT_TRUE(PressKeys(login, "Tab"));
    ASSERT_TRUE(TypeText(login, "123456"));
    ASSERT_TRUE(PressKeys(login, "Tab"));
    ASSERT_TRUE(TypeText(login, comm::WideToUtf8(code)));
    // Let the picture settle into the frame before the picture is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (screenshot != nullptr) {
      EXPECT_TRUE(Screenshot(Shot(screenshot), login));
    }
    ASSERT_TRUE(Click(login, LoginCentre("loginButton")));
    ASSERT_TRUE(WaitForWindowGone(kLoginTitle, 20000, tool->pid()));
  }

  std::vector<SimRequest> Requests(const std::string& funid) {
    std::vector<SimRequest> found;
    for (const SimRequest& request : sim_.Journal()) {
      if (request.funid == funid) found.push_back(request);
    }
    return found;
  }

  static varno_test::VirtualDisplay* display_;
  SimulatorProcess sim_;
};

varno_test::VirtualDisplay* ToolEndToEnd::display_ = nullptr;

TEST_F(ToolEndToEnd, LogsInAndDeclaresTheTerminal) {
  Installation installation(sim_.business_url());
  ToolProcess tool;
  LogIn(installation, &tool, "varnotool_login");
  if (HasFatalFailure()) return;

  std::string main_window;
  ASSERT_TRUE(
      WaitForWindow(kDeclarationTitle, 30000, &main_window, tool.pid()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Screenshot(Shot("varnotool_declaration"), main_window));

  const auto settle = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  ASSERT_TRUE(Click(main_window, DeclarationCentre("edit1010")));
  settle();
  ASSERT_TRUE(PressKeys(main_window, "ctrl+a"));
  ASSERT_TRUE(TypeText(main_window, "门诊大厅"));
  settle();
  ASSERT_TRUE(Click(main_window, DeclarationCentre("edit1011")));
  settle();
  ASSERT_TRUE(TypeText(main_window, "东侧第1台"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Screenshot(Shot("varnotool_declaration_filled"), main_window));
  ASSERT_TRUE(Click(main_window, DeclarationCentre("button1003")));

  std::string message;
  ASSERT_TRUE(WaitForWindow(kMessageTitle, 20000, &message, tool.pid()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Screenshot(Shot("varnotool_declared_message"), message));
  ASSERT_TRUE(PressKeys(message, "Return"));
  ASSERT_TRUE(WaitForWindowGone(kMessageTitle, 10000, tool.pid()));

  const std::vector<SimRequest> declarations = Requests("F04.13.01.15");
  ASSERT_EQ(1u, declarations.size());
  const SimRequest& sent = declarations[0];
  EXPECT_EQ("json", sent.form);
  const Json::Value& data = sent.request["data"];
  const std::string position = data["bkf235"].asString();
  EXPECT_NE(std::string::npos, position.find("门诊大厅")) << position;
  EXPECT_NE(std::string::npos, position.find("东侧第1台")) << position;
  // UTF-8 on the wire whatever the locale.
  EXPECT_NE(std::string::npos, sent.body.find("东侧第1台"));
  for (const char* row :
       {"bkeb48", "bkeb49", "bkeb50", "bke724", "bke726", "bke727", "bkec23"}) {
    EXPECT_FALSE(data[row].asString().empty()) << row;
  }
  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  EXPECT_EQ(host, data["bke724"].asString());
  EXPECT_EQ("zhangsan", sent.deciphered["usr"].asString());
  EXPECT_EQ(1u, Requests("F04.13.01.14").size());

  // "退出" ends the program.
  ASSERT_TRUE(Click(main_window, DeclarationCentre("button2")));
  int code = -1;
  ASSERT_TRUE(tool.WaitForExit(10000, &code));
  EXPECT_EQ(0, code);

  // The program's log has the workstation's addresses and the number the
  // declaration got.
  const std::string log = ToolLog(installation);
  EXPECT_NE(std::string::npos, log.find("mac和ip 地址")) << log;
  EXPECT_NE(std::string::npos, log.find("MAC地址:" + data["bke726"].asString()))
      << log;
  EXPECT_NE(std::string::npos,
            log.find("workstation declared: terminal registration number ZD"))
      << log;
}

TEST_F(ToolEndToEnd, RefusedReviewShowsTheCauseAndNoDeclarationDialog) {
  std::string error;
  ASSERT_TRUE(sim_.LoadScenarioText(
      R"({"users": [{"account": "zhangsan", "password": "123456",
                     "usernm": "张三", "org": "org001"}],
          "organisations": [{"account": "org001", "akb021": "测试医院"}],
          "reviews": [{"bke724": "*", "bae451": "1",
                       "cause": "该终端已审核通过,无需再次申报"}]})",
      &error))
      << error;
  // Slow answers to the login and the query, so the note shown meanwhile can
  // be seen.
  varno_test::SimFault slow;
  slow.delay_ms = 2500;
  slow.count = 2;
  ASSERT_TRUE(sim_.SetFault(slow, &error)) << error;
  Installation installation(sim_.business_url());
  ToolProcess tool;
  LogIn(installation, &tool, nullptr);
  if (HasFatalFailure()) return;
  std::string busy;
  ASSERT_TRUE(WaitForWindow(kBusyTitle, 10000, &busy, tool.pid()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Screenshot(Shot("varnotool_busy_note"), busy));

  std::string message;
  ASSERT_TRUE(WaitForWindow(kMessageTitle, 30000, &message, tool.pid()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Screenshot(Shot("varnotool_review_refused"), message));
  EXPECT_EQ(0u, FindWindows(kDeclarationTitle).size());
  ASSERT_TRUE(PressKeys(message, "Return"));
  int code = -1;
  ASSERT_TRUE(tool.WaitForExit(10000, &code));
  EXPECT_EQ(0, code);
  EXPECT_EQ(0u, FindWindows(kDeclarationTitle).size());
  EXPECT_TRUE(Requests("F04.13.01.15").empty());
  EXPECT_EQ(1u, Requests("F04.13.01.14").size());
}

// A refusal of a million characters, with markup, shows as text, cut with
// an ellipsis, in a box that fits on the screen.
TEST_F(ToolEndToEnd, AHugeCauseShowsAtOnceAsText) {
  std::string cause = "<b>该终端已审核通过</b>";
  while (cause.size() < 1000000) cause += "，无需再次申报";
  Json::Value scenario;
  scenario["users"][0]["account"] = "zhangsan";
  scenario["users"][0]["password"] = "123456";
  scenario["users"][0]["usernm"] = "张三";
  scenario["users"][0]["org"] = "org001";
  scenario["organisations"][0]["account"] = "org001";
  scenario["reviews"][0]["bke724"] = "*";
  scenario["reviews"][0]["bae451"] = "1";
  scenario["reviews"][0]["cause"] = cause;
  Json::StreamWriterBuilder writer;
  writer["emitUTF8"] = true;
  std::string error;
  ASSERT_TRUE(
      sim_.LoadScenarioText(Json::writeString(writer, scenario), &error))
      << error;
  Installation installation(sim_.business_url());
  ToolProcess tool;
  LogIn(installation, &tool, nullptr);
  if (HasFatalFailure()) return;
  std::string message;
  ASSERT_TRUE(WaitForWindow(kMessageTitle, 30000, &message, tool.pid()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Screenshot(Shot("varnotool_huge_cause"), message));
  std::string geometry;
  ASSERT_TRUE(varno_test::XdoTool({"getwindowgeometry", "--shell", message},
                                  &geometry));
  const size_t width_at = geometry.find("WIDTH=");
  ASSERT_NE(std::string::npos, width_at) << geometry;
  EXPECT_LE(std::atoi(geometry.c_str() + width_at + 6), 1280) << geometry;
  ASSERT_TRUE(PressKeys(message, "Return"));
  int code = -1;
  ASSERT_TRUE(tool.WaitForExit(10000, &code));
  EXPECT_EQ(0, code);
}

// Where no window can be shown the program says so and ends with a status,
// never with a core dump.
TEST_F(ToolEndToEnd, NoUsableDisplayEndsWithAStatus) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) {
      environment.push_back(*e);
    }
  }
  environment.push_back("QT_QPA_PLATFORM=varno-no-such-plugin");
  Installation installation(sim_.business_url());
  ToolProcess tool;
  ASSERT_TRUE(tool.Start(installation.program(), environment));
  int code = -1;
  ASSERT_TRUE(tool.WaitForExit(20000, &code));
  EXPECT_EQ(0, tool.signal());
  EXPECT_EQ(3, code);
  std::ifstream in(installation.program() + ".out");
  const std::string said((std::istreambuf_iterator<char>(in)),
                         std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, said.find("varnoTool: 无法显示窗口")) << said;
}

// Where the picture can be written neither beside the program nor in the
// cache, the login window shows it all the same, the operator logs in, and
// the log says why no file was written.
TEST_F(ToolEndToEnd, ShowsTheCodeItCanWriteNowhere) {
  Installation installation(sim_.business_url());
  // A directory in the picture's place, and a cache below a plain file:
  // nothing can be written there, even by root.
  ASSERT_TRUE(fs::create_directory(installation.picture()));
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("XDG_CACHE_HOME=", 0) != 0) {
      environment.push_back(*e);
    }
  }
  const std::string cache = installation.dir() + "/manifest.json/cache";
  environment.push_back("XDG_CACHE_HOME=" + cache);
  const std::time_t since = std::time(nullptr);
  ToolProcess tool;
  LogIn(installation, &tool, "varnotool_login_unwritable", environment,
        [since](const std::string& login) {
          return ReadCodeOnScreen(login, since);
        });
  if (HasFatalFailure()) return;
  std::string main_window;
  EXPECT_TRUE(
      WaitForWindow(kDeclarationTitle, 30000, &main_window, tool.pid()));
  tool.Kill();

  const std::string log = ToolLog(installation);
  EXPECT_NE(std::string::npos,
            log.find("the verify-code picture is shown but written nowhere: " +
                     installation.picture() + " (" + std::strerror(EISDIR) +
                     "); " + cache + "/varno (cannot be created: " +
                     std::strerror(ENOTDIR) + ")"))
      << log;
}

// Another user who binds the program's lock name, the old way or today's,
// cannot keep it from starting; the log says why there is no lock.
TEST_F(ToolEndToEnd, AnotherUserHoldingTheLockNameStopsNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  const std::string name = "QEM_VARNO_TOOL_MUTEXT." + std::to_string(getuid());
  // Without a runtime folder the socket is the only lock, and the one that
  // another user can reach.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) {
      environment.push_back(*e);
    }
  }
  const bool runtime_folder =
      fs::exists("/run/user/" + std::to_string(getuid()));
  for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
    SCOPED_TRACE(type == SOCK_DGRAM ? "datagram" : "stream");
    const pid_t squatter = varno_test::HoldAbstractName(name, 65534, type);
    ASSERT_GT(squatter, 0);
    Installation installation(sim_.business_url());
    ToolProcess tool;
    ASSERT_TRUE(tool.Start(installation.program(), environment));
    std::string login;
    EXPECT_TRUE(WaitForWindow(kLoginTitle, 20000, &login, tool.pid()));
    tool.Kill();
    kill(squatter, SIGKILL);
    waitpid(squatter, nullptr, 0);
    if (type == SOCK_STREAM && !runtime_folder) {
      const std::string log = ToolLog(installation);
      EXPECT_NE(std::string::npos,
                log.find("single-instance lock unavailable: no runtime "
                         "folder of this user's; the lock's name is taken "
                         "by user 65534"))
          << log;
    }
  }
}

TEST_F(ToolEndToEnd, OneCopyPerUserUntilTheFirstIsKilled) {
  Installation first_install(sim_.business_url());
  Installation second_install(sim_.business_url());
  ToolProcess first;
  ASSERT_TRUE(first.Start(first_install.program()));
  std::string login;
  ASSERT_TRUE(WaitForWindow(kLoginTitle, 20000, &login, first.pid()));

  // A second start, from another folder, ends at once without a window.
  ToolProcess second;
  ASSERT_TRUE(second.Start(second_install.program()));
  int code = -1;
  ASSERT_TRUE(second.WaitForExit(10000, &code));
  EXPECT_EQ(0, code);
  // Any copy's windows count: the display is this test's alone.
  EXPECT_EQ(1u, FindWindows(kLoginTitle).size());
  EXPECT_FALSE(fs::exists(second_install.dir() + "/log"))
      << "the second copy got as far as its log";

  // Killed outright, the first leaves nothing that blocks the next start.
  first.Kill();
  ASSERT_TRUE(WaitForWindowGone(kLoginTitle, 10000));
  ToolProcess third;
  ASSERT_TRUE(third.Start(second_install.program()));
  ASSERT_TRUE(WaitForWindow(kLoginTitle, 20000, &login, third.pid()));
  ASSERT_TRUE(Click(login, LoginCentre("cancelButton")));
  ASSERT_TRUE(third.WaitForExit(10000, &code));
  EXPECT_EQ(0, code);
  EXPECT_TRUE(sim_.Journal().empty());
}

}  // namespace
}  // namespace tool
}  // namespace varno
