// The rules of the library's dialogs, without any window.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standard/source/ui/BoardMessageForm.h"
#include "standard/source/ui/CardNoValidForm.h"
#include "standard/source/ui/LoginDialogForm.h"
#include "standard/source/ui/NamePasswordForm.h"
#include "standard/source/ui/PasswordModifyForm.h"

namespace varno {
namespace ui {
namespace {

using Key = NamePasswordForm::Key;
using Field = NamePasswordForm::Field;
using KeyAction = NamePasswordForm::KeyAction;

// OnKey maps a key and the focused field to an action: Enter logs in only from the verify-code
// field, Escape is swallowed in each field listed, and other keys pass through.
TEST(NamePasswordForm, EnterLogsInOnlyFromTheVerifyCodeAndEscapeStays) {
  struct Case {
    Key key;
    Field focus;
    KeyAction action;
  } cases[] = {
      {Key::kEnter, Field::kVerifyCode, KeyAction::kLogin},
      {Key::kEnter, Field::kUserName, KeyAction::kSwallow},
      {Key::kEnter, Field::kPassword, KeyAction::kSwallow},
      {Key::kEnter, Field::kOther, KeyAction::kSwallow},
      {Key::kEscape, Field::kVerifyCode, KeyAction::kSwallow},
      {Key::kEscape, Field::kUserName, KeyAction::kSwallow},
      {Key::kEscape, Field::kPassword, KeyAction::kSwallow},
      {Key::kEscape, Field::kOther, KeyAction::kSwallow},
      {Key::kOther, Field::kVerifyCode, KeyAction::kPass},
      {Key::kOther, Field::kUserName, KeyAction::kPass},
  };
  for (const Case& c : cases) {
    // Streams the numeric key and focus, so a failing row can be identified.
    EXPECT_EQ(NamePasswordForm::OnKey(c.key, c.focus), c.action)
        << static_cast<int>(c.key) << "/" << static_cast<int>(c.focus);
  }
}

TEST(NamePasswordForm, CodeComesHalfASecondAfterOpeningAndASecondAfterRefresh) {
  // The dialog's code timer waits 500 ms before the first code and 1000 ms after a refresh.
  EXPECT_EQ(NamePasswordForm::kFirstCodeDelayMs, 500);
  EXPECT_EQ(NamePasswordForm::kRefreshDelayMs, 1000);
}

// An empty user or password is reported before the code is compared. The comparison ignores case,
// so MNx45 and mnx45 both match the shown mnX45, while mnX46 and an empty typed code fail.
TEST(NamePasswordForm, ChecksInOrderFieldsThenVerifyCode) {
  struct Case {
    const char* user;
    const char* password;
    const char16_t* typed;
    bool ok;
    const char* message;
  } cases[] = {
      {"", "", u"", false, "用户名和密码必须填写!"},
      // An empty field wins over a wrong code: the code is not compared.
      {"op01", "", u"wrong", false, "用户名和密码必须填写!"},
      {"", "pw", u"mnX45", false, "用户名和密码必须填写!"},
      {"op01", "pw", u"mnX46", false, "请输入正确验证码!"},
      {"op01", "pw", u"", false, "请输入正确验证码!"},
      {"op01", "pw", u"MNx45", true, ""},
      {"张三", "密码", u"mnx45", true, ""},
  };
  for (const Case& c : cases) {
    // Each row gets a fresh form with an empty city and the same shown code, so no state carries
    // over from one row to the next.
    NamePasswordForm form("");
    form.ShowCode(u"mnX45");
    std::string message;
    EXPECT_EQ(form.ReadForLogin(c.user, c.password, c.typed, &message), c.ok)
        << c.user << "/" << c.password;
    EXPECT_EQ(message, c.message) << c.user << "/" << c.password;
  }
}

TEST(NamePasswordForm, NoCodeShownYetAcceptsNoTypedCode) {
  NamePasswordForm form("");
  std::string message;
  // With no code shown yet, an empty typed code is still rejected with the verify-code message.
  EXPECT_FALSE(form.ReadForLogin("op01", "pw", u"", &message));
  EXPECT_EQ(message, "请输入正确验证码!");
}

TEST(NamePasswordForm, KeepsTheValuesLastReadForTheNextCode) {
  NamePasswordForm form("");
  // Empty before the first attempt.
  EXPECT_EQ(form.user(), "");
  EXPECT_EQ(form.password(), "");
  EXPECT_EQ(form.typed_code(), u"");
  form.ShowCode(u"abZ09");
  std::string message;
  // The attempt fails on the code, but its three values are still stored, and the following
  // ShowCode keeps them beside the new code.
  EXPECT_FALSE(form.ReadForLogin("op01", "secret", u"xx", &message));
  form.ShowCode(u"cxA18");
  EXPECT_EQ(form.code(), u"cxA18");
  EXPECT_EQ(form.user(), "op01");
  EXPECT_EQ(form.password(), "secret");
  EXPECT_EQ(form.typed_code(), u"xx");
}

// The city must equal 3502 exactly; longer, shorter, padded or empty values are refused with the
// message.
TEST(NamePasswordForm, PasswordChangeOnlyInRegion3502) {
  struct Case {
    const char* city;
    bool offered;
  } cases[] = {
      {"3502", true}, {"35020", false}, {" 3502", false}, {"3502 ", false},
      {"350", false}, {"3501", false},  {"", false},
  };
  for (const Case& c : cases) {
    NamePasswordForm form(c.city);
    std::string message;
    EXPECT_EQ(form.MayModifyPassword(&message), c.offered) << "[" << c.city;
    EXPECT_EQ(message, c.offered ? "" : "修改密码当前仅厦门地区实现")
        << "[" << c.city;
  }
}

TEST(LoginDialogForm, TestEnvironmentTitleAndNoticeOnce) {
  LoginOptions test;
  test.test_env = true;
  LoginDialogForm form(test);
  EXPECT_EQ(form.Title(), "获取授权(测试版)");
  std::string notice;
  // The test-environment notice can be taken only once; the second call returns false and leaves
  // the string untouched.
  EXPECT_TRUE(form.TakeOpeningNotice(&notice));
  EXPECT_EQ(notice, "您当前使用的是测试版的环境");
  notice.clear();
  EXPECT_FALSE(form.TakeOpeningNotice(&notice));
  EXPECT_EQ(notice, "");

  // Braces are used because parentheses here would declare a function instead of an object.
  LoginDialogForm production{LoginOptions()};
  EXPECT_EQ(production.Title(), "授权码获取");
  EXPECT_FALSE(production.TakeOpeningNotice(&notice));
  EXPECT_EQ(notice, "");
}

TEST(LoginDialogForm, OnlyACompletedStepEndsTheDialog) {
  using Outcome = LoginDialogForm::Outcome;
  // The password step accepts on success and shows the error on failure. The face step accepts
  // only on success with a non-empty code; success without a code keeps going, and any failure
  // shows the error even when a code came back.
  EXPECT_EQ(LoginDialogForm::AfterPassword(true), Outcome::kAccept);
  EXPECT_EQ(LoginDialogForm::AfterPassword(false), Outcome::kShowError);
  EXPECT_EQ(LoginDialogForm::AfterFace(true, "AUTH0001"), Outcome::kAccept);
  EXPECT_EQ(LoginDialogForm::AfterFace(true, ""), Outcome::kKeepGoing);
  EXPECT_EQ(LoginDialogForm::AfterFace(false, ""), Outcome::kShowError);
  EXPECT_EQ(LoginDialogForm::AfterFace(false, "AUTH0001"), Outcome::kShowError);
}

TEST(LoginDialogForm, PasswordPanelFirstAndTheCameraOnlyWithTheFacePanel) {
  using Panel = LoginDialogForm::Panel;
  using Outcome = LoginDialogForm::Outcome;
  // The password panel comes first, the switch buttons start hidden, and only the face panel runs
  // the camera.
  EXPECT_EQ(LoginDialogForm::kFirstPanel, Panel::kPassword);
  EXPECT_FALSE(LoginDialogForm::kSwitchesShown);
  EXPECT_TRUE(LoginDialogForm::CapturesWith(Panel::kFace));
  EXPECT_FALSE(LoginDialogForm::CapturesWith(Panel::kPassword));
  // A picture taken into the login request waits for the next one; any
  // other outcome ends the capture.
  EXPECT_FALSE(LoginDialogForm::StopsCapture(Outcome::kKeepGoing));
  EXPECT_TRUE(LoginDialogForm::StopsCapture(Outcome::kAccept));
  EXPECT_TRUE(LoginDialogForm::StopsCapture(Outcome::kShowError));
}

class RecordingChange : public PasswordChangeDelegate {
 public:
  // Records each call and answers with answer, writing failure into error only when answer is
  // false.
  bool ChangePassword(const std::string& user, const std::string& old_password,
                      const std::string& new_password,
                      std::string* error) override {
    calls.push_back({user, old_password, new_password});
    if (!answer) *error = failure;
    return answer;
  }
  struct Call {
    std::string user, old_password, new_password;
  };
  std::vector<Call> calls;
  bool answer = true;
  std::string failure = "原密码错误";
};

// The rows show the order of the checks: a mismatch between the new password and its confirmation
// comes first, then an empty new password, then an empty user. Each failure stays on the dialog
// and sends nothing.
TEST(PasswordModifyForm, ChecksInOrderAndSendsNothingOnAFailedCheck) {
  struct Case {
    PasswordModifyForm::Fields typed;
    const char* message;
  } cases[] = {
      {{"op01", "old", "a", "b"}, "输入的新密码和确认的新密码不一致，请核对!"},
      // The mismatch comes first even with everything else empty.
      {{"", "", "", "b"}, "输入的新密码和确认的新密码不一致，请核对!"},
      {{"", "", "", ""}, "输入的新密码不能为空，请核对!"},
      {{"op01", "old", "", ""}, "输入的新密码不能为空，请核对!"},
      {{"", "old", "n", "n"}, "输入的用户名不能为空，请核对!"},
  };
  for (const Case& c : cases) {
    RecordingChange change;
    // The form starts with an empty user, so the typed fields alone decide the outcome.
    PasswordModifyForm form("", &change);
    std::string message;
    EXPECT_EQ(form.Submit(c.typed, &message),
              PasswordModifyForm::Result::kStay);
    EXPECT_EQ(message, c.message);
    EXPECT_TRUE(change.calls.empty()) << c.message;
  }
}

// An empty old password passes every check and is sent as it is, and the user given to the
// constructor fills the user field.
TEST(PasswordModifyForm, EmptyOldPasswordIsSentAndSuccessEndsTheDialog) {
  RecordingChange change;
  PasswordModifyForm form("张三", &change);
  EXPECT_EQ(form.fields().user, "张三");
  std::string message;
  EXPECT_EQ(form.Submit({"张三", "", "新密码", "新密码"}, &message),
            PasswordModifyForm::Result::kChanged);
  EXPECT_EQ(message, "恭喜，密码修改成功!");
  ASSERT_EQ(change.calls.size(), 1u);
  EXPECT_EQ(change.calls[0].user, "张三");
  EXPECT_EQ(change.calls[0].old_password, "");
  EXPECT_EQ(change.calls[0].new_password, "新密码");
}

// The delegate's error becomes the message, and all four fields keep what was typed so that the
// operator can try again.
TEST(PasswordModifyForm, FailedChangeShowsTheErrorAndKeepsTheFields) {
  RecordingChange change;
  change.answer = false;
  PasswordModifyForm form("op01", &change);
  std::string message;
  EXPECT_EQ(form.Submit({"op01", "bad", "n1", "n1"}, &message),
            PasswordModifyForm::Result::kStay);
  EXPECT_EQ(message, "原密码错误");
  EXPECT_EQ(form.fields().user, "op01");
  EXPECT_EQ(form.fields().old_password, "bad");
  EXPECT_EQ(form.fields().new_password, "n1");
  EXPECT_EQ(form.fields().new_again, "n1");
  EXPECT_EQ(change.calls.size(), 1u);
}

// Only the do-not-remind button gives kDoNotRemind; both the close button and the window's close
// box give kClose.
TEST(BoardMessageForm, AcknowledgedOnlyThroughDoNotRemind) {
  using Ending = BoardMessageForm::Ending;
  EXPECT_EQ(BoardMessageForm::ChoiceFor(Ending::kDoNotRemindButton),
            BulletinChoice::kDoNotRemind);
  EXPECT_EQ(BoardMessageForm::ChoiceFor(Ending::kCloseButton),
            BulletinChoice::kClose);
  EXPECT_EQ(BoardMessageForm::ChoiceFor(Ending::kCloseBox),
            BulletinChoice::kClose);
}

// The card number is compared exactly: case, leading or trailing spaces and a prefix all fail, and
// the message puts the expected number after an opening bracket.
TEST(CardNoValidForm, ComparesExactly) {
  CardNoValidForm form("C001");
  struct Case {
    const char* typed;
    bool ok;
  } cases[] = {{"C001", true},   {"c001", false}, {"C001 ", false},
               {" C001", false}, {"C00", false},  {"", false}};
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(form.Accept(c.typed, &message), c.ok) << "[" << c.typed;
    EXPECT_EQ(message,
              c.ok ? "" : "输入的卡号与入参的卡号不一致，入参的卡号为:[C001")
        << "[" << c.typed;
  }
}

}  // namespace
}  // namespace ui
}  // namespace varno
