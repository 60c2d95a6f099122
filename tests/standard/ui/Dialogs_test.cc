/*
 * Tests the process-wide dialogs. Without a display, messages are only logged and dialogs fail
 * with "no display". A testing replacement takes over until it is cleared, and common message
 * boxes reach the dialogs only while they are routed. The remote dialogs are driven through a
 * separate program that answers from a script named by VARNO_UI_SCRIPT and appends what it showed
 * to the file named by VARNO_UI_LOG. The remote tests cover the login and password change,
 * bulletins, card confirmation, a program that dies, cutting of long texts and two threads sharing
 * one program.
 */
#include "standard/source/ui/Dialogs.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/json/json.h"
#include "common/ui/dialog_program.h"
#include "common/ui/display_text.h"
#include "common/ui/message_box.h"
#include "standard/source/ui/RemoteDialogs.h"
#include "tests/support/temp_directory.h"

namespace varno {
namespace ui {
namespace {

TEST(Dialogs, WithoutADisplayMessagesAreLoggedAndDialogsFail) {
  // Every display variable is cleared and any cached instance is released, so GetDialogs must
  // build the display-less implementation afresh.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
  ReleaseDialogs();
  Dialogs* dialogs = GetDialogs();
  ASSERT_NE(nullptr, dialogs);
  dialogs->ShowMessage("\xE6\x8F\x90\xE7\xA4\xBA", "caption");  // no abort

  // The choice is preset, so the check below proves that a failed bulletin leaves it untouched.
  BulletinChoice choice = BulletinChoice::kDoNotRemind;
  std::string error;
  EXPECT_FALSE(dialogs->ShowBulletin("text", &choice, &error));
  EXPECT_NE(std::string::npos, error.find("no display")) << error;
  EXPECT_EQ(BulletinChoice::kDoNotRemind, choice);

  class NoChange : public PasswordChangeDelegate {
    bool ChangePassword(const std::string&, const std::string&,
                        const std::string&, std::string*) override {
      return true;
    }
  } nobody;
  bool changed = true;
  error.clear();
  EXPECT_FALSE(dialogs->ChangePassword("user", &nobody, &changed, &error));
  EXPECT_NE(std::string::npos, error.find("no display")) << error;
  // The instance is released so later tests start from a fresh GetDialogs.
  ReleaseDialogs();
}

// Keeps the last message and caption it was given and reports success for every other dialog
// without setting any output.
class FakeDialogs : public Dialogs {
 public:
  void ShowMessage(const std::string& text,
                   const std::string& caption) override {
    shown = text;
    shown_caption = caption;
  }
  bool ShowBulletin(const std::string&, BulletinChoice*,
                    std::string*) override {
    return true;
  }
  bool ChangePassword(const std::string&, PasswordChangeDelegate*, bool*,
                      std::string*) override {
    return true;
  }
  std::string shown;
  std::string shown_caption;
};

TEST(Dialogs, TestingReplacementWinsUntilCleared) {
  FakeDialogs fake;
  SetDialogsForTesting(&fake);
  EXPECT_EQ(&fake, GetDialogs());
  GetDialogs()->ShowMessage("hello", "c");
  EXPECT_EQ("hello", fake.shown);
  SetDialogsForTesting(nullptr);
  // Once the replacement is cleared, GetDialogs hands out its own instance again.
  EXPECT_NE(&fake, GetDialogs());
  ReleaseDialogs();
}

TEST(Dialogs, CommonMessageBoxesReachTheDialogsWhileRouted) {
  FakeDialogs fake;
  SetDialogsForTesting(&fake);
  // Before routing starts, a common message box never reaches the dialogs.
  comm::ShowMessageBox("logged only", "c");
  EXPECT_EQ("", fake.shown);

  // The dialogs are looked up when a box is shown, not when routing starts.
  SetDialogsForTesting(nullptr);
  RouteMessageBoxes();
  SetDialogsForTesting(&fake);
  comm::ShowMessageBox("LoadHardwareInfo failed(no disk)", "医保提示");
  EXPECT_EQ("LoadHardwareInfo failed(no disk)", fake.shown);
  EXPECT_EQ("医保提示", fake.shown_caption);

  // After routing stops, the fake keeps the earlier text, so the box below went only to the log.
  StopRoutingMessageBoxes();
  comm::ShowMessageBox("logged again", "c");
  EXPECT_EQ("LoadHardwareInfo failed(no disk)", fake.shown);
  SetDialogsForTesting(nullptr);
  ReleaseDialogs();
}

// The library's dialogs carried to the scripted dialog program, which
// answers from a script and keeps a log of what the operator saw.
class RemoteDialogsTest : public ::testing::Test {
 protected:
  // The offscreen platform lets the dialog program run without a display, and the log path is set
  // before any program starts.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VARNO_UI_LOG", (dir_.path() / "ui-log.jsonl").c_str(), 1);
  }

  void Script(const std::string& json) {
    const std::string path = (dir_.path() / "ui-script.json").string();
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before a program reads it.
    std::ofstream(path) << json;
    setenv("VARNO_UI_SCRIPT", path.c_str(), 1);
  }

  // The program's own output lines are collected under mutex_, which the threads test also takes
  // before reading them.
  std::unique_ptr<Dialogs> Remote() {
    return NewRemoteDialogs(std::make_unique<comm::ui::DialogProgram>(
        std::string(VARNO_TEST_UI_DIR) + "/varno-dialogs",
        [this](const std::string& line) {
          std::lock_guard<std::mutex> lock(mutex_);
          logged_.push_back(line);
        }));
  }

  std::vector<Json::Value> UiLog() const {
    std::vector<Json::Value> lines;
    std::ifstream in(dir_.path() / "ui-log.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      Json::Value value;
      // Lines that do not parse are skipped.
      if (comm::ParseJson(line, &value)) lines.push_back(value);
    }
    return lines;
  }

  varno_test::TempDirectory dir_{"varno-remote-dialogs"};
  std::mutex mutex_;
  std::vector<std::string> logged_;
};

// What the login dialog reports, and a password change it asks for through
// the same dialogs while it is open.
class Operator : public AuthDelegate, public PasswordChangeDelegate {
 public:
  explicit Operator(Dialogs* dialogs) : dialogs_(dialogs) {}

  bool Face(const std::string& image, std::string* auth_code,
            std::string* error) override {
    steps.push_back("face " + image);
    *auth_code = "CODE-" + image;
    return true;
  }
  bool Password(const std::string& user, const std::string& password,
                const std::string& extra, std::string* error) override {
    steps.push_back("password " + user + " " + password);
    if (password == "wrong") {
      *error = "用户名或密码错误";
      return false;
    }
    return true;
  }
  void ModifyPassword() override {
    bool changed = false;
    std::string error;
    const bool shown = dialogs_->ChangePassword("", this, &changed, &error);
    // Records "changed" only when the dialog was shown and the change went through, and otherwise
    // records the error text.
    steps.push_back(std::string("modify ") + (shown && changed ? "changed" : error));
  }
  bool ChangePassword(const std::string& user, const std::string& old_password,
                      const std::string& new_password,
                      std::string* error) override {
    steps.push_back("change " + old_password + ">" + new_password);
    return true;
  }

  std::vector<std::string> steps;

 private:
  Dialogs* dialogs_;
};

TEST_F(RemoteDialogsTest, EveryDialogAndTheOperatorsStepsCrossBothWays) {
  // The first login session fails a password, asks for a change in the middle of the session and
  // then succeeds; the second session uses a face image. The card answer types c9 first, which
  // does not match C9.
  Script(R"({
    "login": [[{"password": {"user": "op", "password": "wrong"}},
               {"modify_password": true},
               {"password": {"user": "op", "password": "right"}}],
              [{"face": "IMG"}]],
    "change_password": [{"old": "old1", "new": "new1"}],
    "bulletin": ["do_not_remind", "close"],
    "card_confirm": [{"typed": ["c9", "C9"]}, "cancel"]})");
  std::unique_ptr<Dialogs> dialogs = Remote();
  Operator op(dialogs.get());

  LoginOptions options;
  options.test_env = true;
  options.ssc_city = "3502";
  bool accepted = false;
  std::string error;
  ASSERT_TRUE(dialogs->ShowLogin(options, &op, &accepted, &error)) << error;
  EXPECT_TRUE(accepted);
  ASSERT_TRUE(dialogs->ShowLogin(options, &op, &accepted, &error)) << error;
  EXPECT_TRUE(accepted);
  EXPECT_EQ((std::vector<std::string>{"password op wrong", "change old1>new1",
                                      "modify changed", "password op right",
                                      "face IMG"}),
            op.steps);

  BulletinChoice choice = BulletinChoice::kClose;
  ASSERT_TRUE(dialogs->ShowBulletin("公告", &choice, &error)) << error;
  EXPECT_EQ(BulletinChoice::kDoNotRemind, choice);
  ASSERT_TRUE(dialogs->ShowBulletin("公告", &choice, &error)) << error;
  EXPECT_EQ(BulletinChoice::kClose, choice);

  bool confirmed = false;
  ASSERT_TRUE(dialogs->ConfirmCardNo("C9", &confirmed, &error)) << error;
  EXPECT_TRUE(confirmed);
  ASSERT_TRUE(dialogs->ConfirmCardNo("C9", &confirmed, &error)) << error;
  EXPECT_FALSE(confirmed);

  // The program saw the options and showed the login's failure and the
  // card mismatch as message boxes.
  std::vector<std::string> kinds;
  for (const Json::Value& line : UiLog()) kinds.push_back(line["kind"].asString());
  // Each login is logged only after its nested message and password change, and the card mismatch
  // is logged as a message before the card entries.
  EXPECT_EQ((std::vector<std::string>{"message", "change_password", "login",
                                      "login", "bulletin", "bulletin",
                                      "message", "card_confirm",
                                      "card_confirm"}),
            kinds);
  const std::vector<Json::Value> log = UiLog();
  EXPECT_EQ("用户名或密码错误", log[0]["text"].asString());
  // The first login entry carries the options passed to ShowLogin.
  EXPECT_TRUE(log[2]["test_env"].asBool());
  EXPECT_EQ("3502", log[2]["ssc_city"].asString());
}

TEST_F(RemoteDialogsTest, AProgramThatDiesFailsTheDialogAndTheNextOneStartsAnew) {
  Script(R"({"bulletin": ["die", "do_not_remind"]})");
  std::unique_ptr<Dialogs> dialogs = Remote();
  BulletinChoice choice = BulletinChoice::kClose;
  std::string error;
  EXPECT_FALSE(dialogs->ShowBulletin("公告", &choice, &error));
  EXPECT_NE(std::string::npos, error.find("the bulletin cannot be shown"))
      << error;
  // The error carries both the dialog's failure and the program's exit status.
  EXPECT_NE(std::string::npos, error.find("exit status 7")) << error;
  // A new program reads the script from its start: "die" again, then the
  // third program answers.
  EXPECT_FALSE(dialogs->ShowBulletin("公告", &choice, &error));
  // The script is replaced before the third program starts, and that program reads it from its
  // start.
  Script(R"({"bulletin": ["do_not_remind"]})");
  EXPECT_TRUE(dialogs->ShowBulletin("公告", &choice, &error)) << error;
  EXPECT_EQ(BulletinChoice::kDoNotRemind, choice);
}

TEST_F(RemoteDialogsTest, TextsFromTheServiceAreCutBeforeTheyLeave) {
  Script("{}");
  std::unique_ptr<Dialogs> dialogs = Remote();
  // The markup lies in the part that is cut away.
  dialogs->ShowMessage(std::string(400000, 'x') + "<b>", "医保提示");
  const std::vector<Json::Value> log = UiLog();
  ASSERT_EQ(1u, log.size());
  const std::string shown = log[0]["text"].asString();
  // The text is cut to kMaxDisplayBytes and ends in a three-byte marker.
  EXPECT_EQ(comm::ui::kMaxDisplayBytes + 3, shown.size());
  EXPECT_EQ("\xE2\x80\xA6", shown.substr(shown.size() - 3));
}

TEST_F(RemoteDialogsTest, ThreadsTakeTurnsWithoutMixingTheirDialogs) {
  // Plain messages need no scripted answer.
  Script("{}");
  std::unique_ptr<Dialogs> dialogs = Remote();
  constexpr int kEach = 40;
  auto ask = [&dialogs](const std::string& who) {
    for (int i = 0; i < kEach; ++i) {
      dialogs->ShowMessage(who + std::to_string(i), who);
    }
  };
  std::thread first(ask, "A");
  std::thread second(ask, "B");
  first.join();
  second.join();
  // Every box arrived whole, none was lost to a garbled conversation.
  std::map<std::string, int> shown;
  for (const Json::Value& line : UiLog()) {
    const std::string who = line["caption"].asString();
    // Each caption's texts must appear in the order that thread sent them, which shows the two
    // conversations never mixed.
    EXPECT_EQ(who + std::to_string(shown[who]), line["text"].asString());
    ++shown[who];
  }
  EXPECT_EQ(kEach, shown["A"]);
  EXPECT_EQ(kEach, shown["B"]);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& line : logged_) {
    // No program ended while the messages were being shown.
    EXPECT_EQ(std::string::npos, line.find("ended")) << line;
  }
}

}  // namespace
}  // namespace ui
}  // namespace varno
