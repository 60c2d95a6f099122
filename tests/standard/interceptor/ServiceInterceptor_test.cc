/*
 * Tests the interceptor that stands between the servicer and the operator: notices, bulletins, the
 * forced password change, and the decoration of requests before they are posted. A scripted
 * FakeDialogs replaces the real dialogs in every test, so each dialog call is recorded and
 * answered without a display. The interceptor is built lazily and registered as the servicer's
 * delegate, so logins started on the servicer reach the fake dialogs through it. A dismissed
 * bulletin is kept in the test settings under boardid, and the tests read that back, also after a
 * reload.
 */
#include "standard/source/interceptor/ServiceInterceptor.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "common/codec/crypto.h"
#include "common/config/ManagerConfig.h"
#include "standard/source/framework/VarnoManager.h"
#include "standard/source/net/ServiceDocument.h"
#include "standard/source/ui/Dialogs.h"
#include "tests/standard/framework/service_fixture.h"

namespace varno {
namespace {

// Answers the dialogs from a script and records what was shown.
class FakeDialogs : public ui::Dialogs {
 public:
  // Each call is stored as caption and text joined by a bar, so one string shows both.
  void ShowMessage(const std::string& text,
                   const std::string& caption) override {
    messages.push_back(caption + "|" + text);
  }
  // The text is recorded before deciding, so a bulletin that fails to show is still counted. When
  // bulletin_shown is false, the method fails with its own error and leaves choice unset.
  bool ShowBulletin(const std::string& text, ui::BulletinChoice* choice,
                    std::string* error) override {
    bulletins.push_back(text);
    if (!bulletin_shown) {
      *error = "no display";
      return false;
    }
    *choice = bulletin_choice;
    return true;
  }
  // The user is recorded on every call. An empty new_password returns true with changed false,
  // which is how a closed dialog looks. Otherwise the delegate decides changed, and its error goes
  // to change_error rather than to error.
  bool ChangePassword(const std::string& user,
                      PasswordChangeDelegate* delegate, bool* changed,
                      std::string* error) override {
    password_users.push_back(user);
    if (!password_shown) {
      *error = "no display";
      return false;
    }
    *changed = false;
    if (!new_password.empty()) {
      *changed = delegate->ChangePassword(user, old_password, new_password,
                                          &change_error);
    }
    return true;
  }

  std::vector<std::string> messages;
  std::vector<std::string> bulletins;
  std::vector<std::string> password_users;
  // These are script switches that a test sets before it calls the interceptor.
  bool bulletin_shown = true;
  ui::BulletinChoice bulletin_choice = ui::BulletinChoice::kDoNotRemind;
  bool password_shown = true;
  std::string old_password;
  std::string new_password;  // empty: the operator cancels
  std::string change_error;
};

class ServiceInterceptorTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    testing::ServiceTest::SetUp();
    // The dialogs are a process-wide hook. Installing the fake here means every dialog shown
    // during the test reaches it, and TearDown removes it so the member is not left installed.
    ui::SetDialogsForTesting(&dialogs_);
  }
  void TearDown() override { ui::SetDialogsForTesting(nullptr); }

  // The interceptor is created on first use, so a test can change settings first. Registering it
  // as the delegate lets servicer()->LoginByPassword drive it.
  ServiceInterceptor* interceptor() {
    if (!interceptor_) {
      interceptor_ = std::make_unique<ServiceInterceptor>(servicer());
      servicer()->set_delegate(interceptor_.get());
    }
    return interceptor_.get();
  }

  FakeDialogs dialogs_;
  std::unique_ptr<ServiceInterceptor> interceptor_;
};

TEST_F(ServiceInterceptorTest, NoticeIsShownOnlyWhenItHasText) {
  // An empty notice produces no message at all.
  interceptor()->ShowNotice("");
  EXPECT_TRUE(dialogs_.messages.empty());
  interceptor()->ShowNotice("今晚系统维护");
  // The caption is supplied by the interceptor, not by the caller.
  EXPECT_EQ((std::vector<std::string>{"医保提示|今晚系统维护"}),
            dialogs_.messages);
}

TEST_F(ServiceInterceptorTest, BulletinIsStoredOnlyWhenNotToBeShownAgain) {
  // A bulletin without an id is not shown at all.
  interceptor()->ShowBulletin("", "text without id");
  EXPECT_TRUE(dialogs_.bulletins.empty());

  dialogs_.bulletin_choice = ui::BulletinChoice::kClose;
  interceptor()->ShowBulletin("B1", "公告");
  // Closing only hides the bulletin: nothing is stored, so the same id is shown again on the next
  // call.
  EXPECT_EQ("", config_.get()->GetString("boardid"));
  interceptor()->ShowBulletin("B1", "公告");
  EXPECT_EQ(2u, dialogs_.bulletins.size());

  dialogs_.bulletin_choice = ui::BulletinChoice::kDoNotRemind;
  interceptor()->ShowBulletin("B1", "公告");
  // Choosing not to be reminded stores the id. The next call with that id is then suppressed, and
  // the count stays at 3.
  EXPECT_EQ("B1", config_.get()->GetString("boardid"));
  EXPECT_EQ(3u, dialogs_.bulletins.size());
  interceptor()->ShowBulletin("B1", "公告");
  EXPECT_EQ(3u, dialogs_.bulletins.size());
  // A new id with the same text is a new bulletin.
  dialogs_.bulletin_choice = ui::BulletinChoice::kClose;
  // Only the stored id is compared, so B2 is shown with the same text. Closing it leaves B1
  // stored.
  interceptor()->ShowBulletin("B2", "公告");
  EXPECT_EQ(4u, dialogs_.bulletins.size());
  EXPECT_EQ("B1", config_.get()->GetString("boardid"));
}

TEST_F(ServiceInterceptorTest, StoredBulletinSurvivesARestart) {
  interceptor()->ShowBulletin("B7", "公告");
  // The default choice is kDoNotRemind, so B7 is stored. Reload rereads the files, which proves
  // the id was written out and not only kept in memory.
  config_.Reload();
  EXPECT_EQ("B7", config_.get()->GetString("boardid"));
}

TEST_F(ServiceInterceptorTest, BulletinThatCouldNotBeShownIsNotStored) {
  // A failed display must not count as a dismissal, so nothing is stored.
  dialogs_.bulletin_shown = false;
  interceptor()->ShowBulletin("B1", "公告");
  EXPECT_EQ(1u, dialogs_.bulletins.size());
  EXPECT_EQ("", config_.get()->GetString("boardid"));
}

TEST_F(ServiceInterceptorTest, PasswordChangeDialogOutcomes) {
  std::string error;
  // With no new password scripted, the dialog closes unchanged and the interceptor supplies its
  // own error text.
  EXPECT_FALSE(interceptor()->RequirePasswordChange("zhangsan", &error));
  EXPECT_EQ("用户取消了修改密码，登录未完成，请重新登录并修改密码!", error);

  dialogs_.password_shown = false;
  // When the dialog cannot be shown, its own error is passed through. Both attempts still reached
  // the dialog.
  EXPECT_FALSE(interceptor()->RequirePasswordChange("zhangsan", &error));
  EXPECT_EQ("no display", error);
  EXPECT_EQ((std::vector<std::string>{"zhangsan", "zhangsan"}),
            dialogs_.password_users);
}

TEST_F(ServiceInterceptorTest, PasswordChangeGoesThroughTheServicer) {
  // The manager's authorization code must appear as bkeb20 in the sent request. This shows that
  // the change went through the servicer.
  manager()->set_authCode("CODE9");
  dialogs_.old_password = "123456";
  dialogs_.new_password = "abc123";
  std::string error;
  EXPECT_TRUE(interceptor()->RequirePasswordChange("zhangsan", &error));
  varno_test::SimRequest sent = Last("F12.02.01.01");
  EXPECT_EQ("CODE9", sent.request["bkeb20"].asString());
  EXPECT_EQ("zhangsan", sent.deciphered["usr"].asString());

  // The scenario refuses a wrong old password. Its cause reaches the dialog's change_error, and
  // the interceptor reports failure.
  dialogs_.old_password = "wrong";
  EXPECT_FALSE(interceptor()->RequirePasswordChange("zhangsan", &error));
  EXPECT_EQ("原密码错误", dialogs_.change_error);
}

TEST_F(ServiceInterceptorTest, ChangePasswordWithoutServicerSendsNothing) {
  // With no servicer, ChangePassword returns true and sends nothing. ShowBulletin must return
  // without settings to read.
  ServiceInterceptor lonely(nullptr);
  std::string error;
  EXPECT_TRUE(lonely.ChangePassword("u", "a", "b", &error));
  EXPECT_TRUE(Journal().empty());
  lonely.ShowBulletin("B1", "x");  // no settings to compare with
}

TEST_F(ServiceInterceptorTest, LoginThroughTheInterceptor) {
  // This only registers the interceptor. Both logins are started on the servicer.
  interceptor();
  std::string code, error;
  // The operator closes the password dialog: the login fails.
  EXPECT_FALSE(
      servicer()->LoginByPassword("zhangsan", "123456", &code, &error));
  // The servicer received a code, but the closed password dialog makes the login fail and clears
  // it. Bulletin B001 was dismissed with the default choice, so it is stored.
  EXPECT_EQ("", manager()->authCode());
  EXPECT_EQ((std::vector<std::string>{"请及时修改初始密码"}),
            dialogs_.bulletins);
  EXPECT_EQ("B001", config_.get()->GetString("boardid"));

  dialogs_.old_password = "123456";
  dialogs_.new_password = "abc123";
  // On the second login the stored B001 suppresses the bulletin, and the scripted new password
  // lets the change succeed.
  EXPECT_TRUE(servicer()->LoginByPassword("zhangsan", "123456", &code, &error))
      << error;
  EXPECT_EQ(code, manager()->authCode());
  EXPECT_EQ(1u, dialogs_.bulletins.size());  // already dismissed
}

TEST_F(ServiceInterceptorTest, BeforePostAddsTheTokenForPublicFunctions) {
  manager()->set_orgCode("H35010000001");
  // Across these cases, only a text funid containing public_type followed by a dot gets
  // data.auth_token, set to the org code. A null data becomes an object for it, and every other
  // request is left as it was.
  struct Case {
    const char* request;
    const char* expected;
  } cases[] = {
      {R"({"funid":"public_type.query","data":{}})",
       R"({"data":{"auth_token":"H35010000001"},"funid":"public_type.query"})"},
      {R"({"funid":"yb.public_type.x","data":null})",
       R"({"data":{"auth_token":"H35010000001"},"funid":"yb.public_type.x"})"},
      {R"({"funid":"F04.02.01.20","data":{"a":"1"}})",
       R"({"data":{"a":"1"},"funid":"F04.02.01.20"})"},
      {R"({"funid":"public_type","data":null})",
       R"({"data":null,"funid":"public_type"})"},
      {R"({"funid":5,"data":{}})", R"({"data":{},"funid":5})"},
  };
  for (const auto& c : cases) {
    ServiceDocument document;
    ASSERT_TRUE(document.Parse(c.request));
    std::string error = "untouched";
    EXPECT_TRUE(
        interceptor()->BeforePost(servicer(), manager(), &document, &error));
    EXPECT_EQ(std::string(c.expected) + "\n", document.Write()) << c.request;
    // BeforePost returns true and never writes the error in any of these cases.
    EXPECT_EQ("untouched", error);
  }

  manager()->set_orgCode("");
  ServiceDocument document;
  ASSERT_TRUE(document.Parse(R"({"funid":"public_type.q"})"));
  std::string error;
  // An empty org code still adds the member, with an empty value, rather than skipping it.
  interceptor()->BeforePost(servicer(), manager(), &document, &error);
  EXPECT_EQ(R"({"data":{"auth_token":""},"funid":"public_type.q"})"
            "\n",
            document.Write());
}

TEST_F(ServiceInterceptorTest, HotCollectionWithoutReaderLeavesTheRequest) {
  // With collection mode 2 and no reader available in the fixture, the request passes unchanged
  // and no error is set.
  config_.Set("hot_hw_collect", "2");
  ServiceDocument document;
  ASSERT_TRUE(
      document.Parse(R"({"funid":"F1","data":{"bkeb18":"D","baz553":"P"}})"));
  std::string error;
  EXPECT_TRUE(
      interceptor()->BeforePost(servicer(), manager(), &document, &error));
  EXPECT_EQ(R"({"data":{"baz553":"P","bkeb18":"D"},"funid":"F1"})"
            "\n",
            document.Write());
  EXPECT_EQ("", error);
}

}  // namespace
}  // namespace varno
