// The library's Qt dialogs on an offscreen screen, driven with real keys,
// clicks and timers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/qtui/qt_ui.h"
#include "standard/source/ui/qt/DlgBoardMessage.h"
#include "standard/source/ui/qt/DlgCamera.h"
#include "standard/source/ui/qt/DlgCardNoValid.h"
#include "standard/source/ui/qt/DlgLogin.h"
#include "standard/source/ui/qt/DlgPasswordModify.h"
#include "standard/source/ui/qt/QtDialogs.h"
#include "varno_camera.h"

namespace varno {
namespace ui {
namespace {

// One captured message box: its text and caption, converted to std::string.
struct Message {
  std::string text;
  std::string caption;
};

// The application and a record of the message boxes, answered at once.
class WidgetTest : public ::testing::Test {
 protected:
  // For each test, ensures the offscreen application exists, then installs a hook that appends
  // each message box's text and caption to messages_.
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string reason;
    ASSERT_TRUE(comm::qtui::EnsureApplication(&reason)) << reason;
    comm::qtui::SetMessageHookForTesting(
        [this](const QString& text, const QString& caption) {
          messages_.push_back({text.toStdString(), caption.toStdString()});
        });
  }
  // Installs an empty hook, so that later message boxes are not written into the vector of a
  // fixture that no longer exists.
  void TearDown() override {
    comm::qtui::SetMessageHookForTesting(comm::qtui::MessageHook());
  }

  std::vector<Message> messages_;
};

// No camera: the face panel captures nothing.
class NoCamera : public CameraInterface {
 public:
  int InitCameraDev() override { return 0; }
  int QueryCameraCount() override { return 0; }
  const CameraImage* QueryCameraFrame() override { return nullptr; }
  int OpenCameraDev() override { return -1; }
  int CloseCameraDev() override { return 0; }
};

// One camera giving a small grey picture every 10 ms.
class FrameCamera : public CameraInterface {
 public:
  int InitCameraDev() override { return 0; }
  int QueryCameraCount() override { return 1; }
  const CameraImage* QueryCameraFrame() override {
    // qSleep blocks the capture thread without running events, giving roughly 100 frames a second.
    QTest::qSleep(10);
    return &frame_;
  }
  int OpenCameraDev() override { return 0; }
  int CloseCameraDev() override { return 0; }

 private:
  // 8 × 6 pixels of three bytes each, every byte 128.
  CameraImage frame_{8, 6, std::vector<unsigned char>(8 * 6 * 3, 128)};
};

// Counts face and password calls, keeps the logins and the last picture, and answers with the
// configured results; an error is written only on failure.
class FakeAuth : public AuthDelegate {
 public:
  bool Face(const std::string& image, std::string* auth_code,
            std::string* error) override {
    ++faces;
    last_image = image;
    *auth_code = face_code;
    if (!face_ok) *error = face_error;
    return face_ok;
  }
  bool Password(const std::string& user, const std::string& password,
                const std::string& extra, std::string* error) override {
    logins.emplace_back(user, password);
    if (!password_ok) *error = password_error;
    return password_ok;
  }
  void ModifyPassword() override { ++modify_requests; }

  std::vector<std::pair<std::string, std::string>> logins;
  bool password_ok = true;
  std::string password_error = "登录失败";
  int faces = 0;
  std::string last_image;
  bool face_ok = true;
  std::string face_code;
  std::string face_error;
  int modify_requests = 0;
};

// Typing as an operator does: ASCII from the keyboard, Chinese committed by
// the input method.
void TypeInto(QWidget* field, const QString& text) {
  // Characters below 0x80 go through keyClick, which takes one Latin-1 character; every other
  // character is committed as its own input method event.
  for (QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(field, c.toLatin1());
    } else {
      QInputMethodEvent commit;
      commit.setCommitString(QString(c));
      QApplication::sendEvent(field, &commit);
    }
  }
}

template <typename T>
T* Find(QWidget* root, const char* name) {
  // Fails the current test when the child is missing but still returns null, so later lines may
  // crash on it.
  T* found = root->findChild<T*>(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

class LoginDialogTest : public WidgetTest {
 protected:
  void Open(
      const LoginOptions& options = LoginOptions(),
      std::unique_ptr<CameraInterface> camera = std::make_unique<NoCamera>()) {
    // Started before construction, so the elapsed time covers the whole delay before the first
    // code.
    clock_.start();
    dialog_ = std::make_unique<CDlgLogin>(options, &auth_, nullptr,
                                          std::move(camera));
    dialog_->show();
    // Taken before the event loop runs: on a slow machine the first code
    // may be due by the time the window is active.
    code_when_shown_ =
        Find<QLineEdit>(dialog_.get(), "codeDisplay")->text();
    // Makes the dialog the active window, so that focus and key presses reach its fields.
    QApplication::setActiveWindow(dialog_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
    // The fields are looked up after the window is active; code_when_shown_ was read earlier
    // through its own lookup.
    user_ = Find<QLineEdit>(dialog_.get(), "userEdit");
    password_ = Find<QLineEdit>(dialog_.get(), "passwordEdit");
    typed_ = Find<QLineEdit>(dialog_.get(), "verifyCodeEdit");
    code_ = Find<QLineEdit>(dialog_.get(), "codeDisplay");
  }
  bool WaitForCode() {
    // Waits up to three seconds for the code display to fill.
    return QTest::qWaitFor([this] { return !code_->text().isEmpty(); }, 3000);
  }
  // Fills the three fields as an operator does.
  void Type(const QString& user, const QString& password, const QString& code) {
    // Focuses each field before typing, since key events go to the focused widget. Typing appends
    // and an empty text changes nothing, so no field is ever cleared.
    for (auto [field, text] :
         {std::pair{user_, user}, std::pair{password_, password},
          std::pair{typed_, code}}) {
      field->setFocus();
      TypeInto(field, text);
    }
  }
  void PressIn(QLineEdit* field, Qt::Key key) {
    field->setFocus();
    QTest::keyClick(field, key);
  }

  FakeAuth auth_;
  std::unique_ptr<CDlgLogin> dialog_;
  QElapsedTimer clock_;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* typed_ = nullptr;
  QLineEdit* code_ = nullptr;
  QString code_when_shown_;
};

TEST_F(LoginDialogTest, FirstCodeAfterHalfASecondWithTheFocusOnTheUserName) {
  Open();
  EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("授权码获取"));
  EXPECT_TRUE(code_->isReadOnly());
  EXPECT_EQ(password_->echoMode(), QLineEdit::Password);
  // An empty display right after show shows that the first code comes from the timer and is not
  // set at construction.
  EXPECT_TRUE(code_when_shown_.isEmpty()) << code_when_shown_.toStdString();
  ASSERT_TRUE(WaitForCode());
  // The first code is due after 500 ms; 495 leaves a few milliseconds of slack for the timer.
  EXPECT_GE(clock_.elapsed(), 495);
  // Five characters: two lower-case letters, one capital and two digits.
  EXPECT_TRUE(QRegularExpression("^[a-z]{2}[A-Z][0-9]{2}$")
                  .match(code_->text())
                  .hasMatch())
      << code_->text().toStdString();
  EXPECT_TRUE(user_->hasFocus());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(LoginDialogTest, RefreshShowsOneNewCodeASecondAfterTheLastPress) {
  Open();
  ASSERT_TRUE(WaitForCode());
  auto* timer = dialog_->findChild<QTimer*>("codeTimer");
  ASSERT_NE(timer, nullptr);
  // Counts the code timer's timeouts, to show that two presses produce only one refresh.
  QSignalSpy fired(timer, &QTimer::timeout);
  Type("op01", "pw", "abc");
  auto* refresh = Find<QPushButton>(dialog_.get(), "refreshButton");

  QElapsedTimer since_last;
  QTest::mouseClick(refresh, Qt::LeftButton);
  QElapsedTimer since_first;
  since_first.start();
  ASSERT_TRUE(timer->isActive());
  // Waits until at least 600 ms of the first second have passed, then presses again before the
  // first refresh can fire.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return timer->remainingTime() <= 400; }, 3000));
  QTest::mouseClick(refresh, Qt::LeftButton);
  since_last.start();
  // If the presses were a second or more apart, the timer could have fired between them, and the
  // rest of the test would prove nothing.
  ASSERT_LT(since_first.elapsed(), 1000) << "the machine stalled";
  // The second press starts the second over.
  EXPECT_GT(timer->remainingTime(), 900);
  EXPECT_EQ(fired.count(), 0);
  EXPECT_EQ(user_->text(), QStringLiteral("op01"));

  ASSERT_TRUE(QTest::qWaitFor([&] { return fired.count() > 0; }, 3000));
  // The single refresh lands at least a second after the second press, less a few milliseconds of
  // slack.
  EXPECT_GE(since_last.elapsed(), 995);
  // Refilled from the values last read: nothing was read yet.
  EXPECT_EQ(user_->text(), QString());
  EXPECT_EQ(password_->text(), QString());
  EXPECT_EQ(typed_->text(), QString());
  EXPECT_TRUE(user_->hasFocus());
  // One code for both presses, and none still to come.
  EXPECT_EQ(fired.count(), 1);
  EXPECT_FALSE(timer->isActive());
}

TEST_F(LoginDialogTest, EnterLogsInOnlyFromTheVerifyCodeField) {
  Open();
  ASSERT_TRUE(WaitForCode());
  // Typed in capitals: the comparison ignores case.
  Type(QStringLiteral("张三"), "pw01", code_->text().toUpper());
  // Return in the user field and keypad Enter in the password field are both swallowed, so no
  // login happens and the dialog stays open.
  PressIn(user_, Qt::Key_Return);
  PressIn(password_, Qt::Key_Enter);
  EXPECT_TRUE(auth_.logins.empty());
  EXPECT_TRUE(dialog_->isVisible());

  // Return in the verify-code field logs in with the typed values and accepts the dialog.
  PressIn(typed_, Qt::Key_Return);
  ASSERT_EQ(auth_.logins.size(), 1u);
  EXPECT_EQ(auth_.logins[0].first, "张三");
  EXPECT_EQ(auth_.logins[0].second, "pw01");
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(LoginDialogTest, LoginButtonChecksTheFieldsInOrder) {
  Open();
  ASSERT_TRUE(WaitForCode());
  auto* login = Find<QPushButton>(dialog_.get(), "loginButton");
  Type("op01", "", "wrong");
  QTest::mouseClick(login, Qt::LeftButton);
  // Type appends and never clears, so the second attempt reads op01, pw and wrong: the fields pass
  // and the code fails.
  Type("", "pw", "");
  QTest::mouseClick(login, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0].text, "用户名和密码必须填写!");
  EXPECT_EQ(messages_[0].caption, "医保提示");
  EXPECT_EQ(messages_[1].text, "请输入正确验证码!");
  EXPECT_EQ(messages_[1].caption, "医保提示");
  EXPECT_TRUE(auth_.logins.empty());
  EXPECT_TRUE(dialog_->isVisible());
}

TEST_F(LoginDialogTest, FailedLoginShowsTheErrorAndStaysOpen) {
  // The delegate refuses the login, so its error text must appear as the message while the dialog
  // stays open.
  auth_.password_ok = false;
  Open();
  ASSERT_TRUE(WaitForCode());
  Type("op01", "pw", code_->text());
  QTest::mouseClick(Find<QPushButton>(dialog_.get(), "loginButton"),
                    Qt::LeftButton);
  EXPECT_EQ(auth_.logins.size(), 1u);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, "登录失败");
  EXPECT_TRUE(dialog_->isVisible());
}

TEST_F(LoginDialogTest, EscapeStaysAndTheCloseBoxCancels) {
  Open();
  ASSERT_TRUE(WaitForCode());
  // Escape in a field and on the refresh button leaves the dialog open; only close() rejects it.
  PressIn(user_, Qt::Key_Escape);
  PressIn(typed_, Qt::Key_Escape);
  auto* refresh = Find<QPushButton>(dialog_.get(), "refreshButton");
  refresh->setFocus();
  QTest::keyClick(refresh, Qt::Key_Escape);
  EXPECT_TRUE(dialog_->isVisible());

  EXPECT_TRUE(dialog_->close());
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->result(), QDialog::Rejected);
  EXPECT_TRUE(auth_.logins.empty());
}

TEST_F(LoginDialogTest, PasswordChangeOnlyInRegion3502) {
  LoginOptions xiamen;
  xiamen.ssc_city = "3502";
  Open(xiamen);
  // With ssc_city 3502 the button asks the delegate to change the password and shows no message.
  QTest::mouseClick(Find<QPushButton>(dialog_.get(), "modifyPasswordButton"),
                    Qt::LeftButton);
  EXPECT_EQ(auth_.modify_requests, 1);
  EXPECT_TRUE(messages_.empty());
  dialog_->close();

  LoginOptions other;
  other.ssc_city = "35020";
  // Open replaces dialog_, destroying the first dialog. With 35020 the button only shows the
  // message, so modify_requests stays at 1.
  Open(other);
  QTest::mouseClick(Find<QPushButton>(dialog_.get(), "modifyPasswordButton"),
                    Qt::LeftButton);
  EXPECT_EQ(auth_.modify_requests, 1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, "修改密码当前仅厦门地区实现");
}

TEST_F(LoginDialogTest, TestEnvironmentTitleAndNoticeShownOnce) {
  LoginOptions test;
  test.test_env = true;
  Open(test);
  EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("获取授权(测试版)"));
  // The notice is shown through the event loop after show, so the test waits for it.
  ASSERT_TRUE(QTest::qWaitFor([this] { return !messages_.empty(); }, 2000));
  EXPECT_EQ(messages_[0].text, "您当前使用的是测试版的环境");
  // Hiding and showing the dialog again must not show the notice a second time.
  dialog_->hide();
  dialog_->show();
  QTest::qWait(100);
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(LoginDialogTest, SwitchButtonsHiddenAndThePasswordPanelInFront) {
  Open(LoginOptions(), std::make_unique<FrameCamera>());
  EXPECT_FALSE(
      Find<QPushButton>(dialog_.get(), "passwordSwitchButton")->isVisible());
  EXPECT_FALSE(
      Find<QPushButton>(dialog_.get(), "faceSwitchButton")->isVisible());
  auto* camera = Find<CDlgCamera>(dialog_.get(), "cameraPanel");
  EXPECT_FALSE(camera->isVisible());
  EXPECT_FALSE(camera->capturing());
  // isVisibleTo checks the buttons' own hidden state, apart from the panel itself being hidden.
  EXPECT_FALSE(Find<QPushButton>(camera, "okButton")->isVisibleTo(camera));
  EXPECT_FALSE(Find<QPushButton>(camera, "cancelButton")->isVisibleTo(camera));

  // click() fires on a hidden button too, which lets the switch logic be tested while the buttons
  // stay hidden.
  Find<QPushButton>(dialog_.get(), "faceSwitchButton")->click();
  EXPECT_TRUE(camera->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([camera] { return camera->capturing(); }, 2000));
  Find<QPushButton>(dialog_.get(), "passwordSwitchButton")->click();
  EXPECT_FALSE(camera->isVisible());
  // Switching back to the password panel hides the camera panel and stops capture at once.
  EXPECT_FALSE(camera->capturing());
  EXPECT_TRUE(Find<QLineEdit>(dialog_.get(), "userEdit")->isVisible());
}

TEST_F(LoginDialogTest, FaceLoginEndsOnlyWithAnAuthorizationCode) {
  Open(LoginOptions(), std::make_unique<FrameCamera>());
  auto* camera = Find<CDlgCamera>(dialog_.get(), "cameraPanel");
  dialog_->ShowPanel(CDlgLogin::kFacePanel);
  // The panel's own timer hands over a picture every two seconds; without
  // an authorization code the capture goes on.
  ASSERT_TRUE(QTest::qWaitFor([this] { return auth_.faces >= 1; }, 4000));
  EXPECT_FALSE(auth_.last_image.empty());
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_TRUE(camera->capturing());

  // With a code set, the next picture completes the step: the dialog accepts and capture stops.
  auth_.face_code = "AUTH0001";
  ASSERT_TRUE(QTest::qWaitFor([this] { return auth_.faces >= 2; }, 4000));
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);
  EXPECT_FALSE(camera->capturing());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(LoginDialogTest, FailedFaceStepStopsTheCaptureAndShowsTheError) {
  auth_.face_ok = false;
  auth_.face_error = "人脸识别失败";
  Open(LoginOptions(), std::make_unique<FrameCamera>());
  auto* camera = Find<CDlgCamera>(dialog_.get(), "cameraPanel");
  dialog_->ShowPanel(CDlgLogin::kFacePanel);
  ASSERT_TRUE(QTest::qWaitFor([camera] { return camera->capturing(); }, 2000));
  std::string error;
  // Calls the delegate method directly with an empty picture instead of waiting for the timer;
  // FakeAuth fails it with the set error, and the method returns false.
  EXPECT_FALSE(dialog_->OnFaceImage("", &error));
  EXPECT_FALSE(camera->capturing());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, "人脸识别失败");
  EXPECT_TRUE(dialog_->isVisible());
}

TEST_F(LoginDialogTest, ClosingStopsTheCapture) {
  Open(LoginOptions(), std::make_unique<FrameCamera>());
  auto* camera = Find<CDlgCamera>(dialog_.get(), "cameraPanel");
  dialog_->ShowPanel(CDlgLogin::kFacePanel);
  ASSERT_TRUE(QTest::qWaitFor([camera] { return camera->capturing(); }, 2000));
  // close() must stop capture at once, and 100 ms later capture is still stopped, so no queued
  // event starts it again.
  dialog_->close();
  EXPECT_FALSE(camera->capturing());
  EXPECT_EQ(dialog_->result(), QDialog::Rejected);
  QTest::qWait(100);
  EXPECT_FALSE(camera->capturing());
}

// Records each request as user, old and new password joined by bars, and answers with ok, writing
// an error only when ok is false.
class RecordingChange : public PasswordChangeDelegate {
 public:
  bool ChangePassword(const std::string& user, const std::string& old_password,
                      const std::string& new_password,
                      std::string* error) override {
    sent.push_back(user + "|" + old_password + "|" + new_password);
    if (!ok) *error = "原密码错误";
    return ok;
  }
  std::vector<std::string> sent;
  bool ok = true;
};

TEST_F(WidgetTest, PasswordChangeChecksSendsAndKeepsTheFieldsOnFailure) {
  RecordingChange change;
  change.ok = false;
  DlgPasswordModify dialog(&change, "张三");
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("用户密码修改"));
  auto* user = Find<QLineEdit>(&dialog, "userEdit");
  auto* old_password = Find<QLineEdit>(&dialog, "oldPasswordEdit");
  auto* new_password = Find<QLineEdit>(&dialog, "newPasswordEdit");
  auto* again = Find<QLineEdit>(&dialog, "newAgainEdit");
  auto* ok = Find<QPushButton>(&dialog, "okButton");
  EXPECT_EQ(user->text(), QStringLiteral("张三"));
  for (QLineEdit* field : {old_password, new_password, again}) {
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  }

  // The new password and its confirmation differ, so the first check fails and nothing is sent.
  QTest::keyClicks(new_password, "new1");
  QTest::keyClicks(again, "new2");
  QTest::mouseClick(ok, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, "输入的新密码和确认的新密码不一致，请核对!");
  EXPECT_TRUE(change.sent.empty());

  // Cleared first, because keyClicks appends to what is already there.
  again->clear();
  QTest::keyClicks(again, "new1");
  QTest::keyClicks(old_password, "old");
  QTest::mouseClick(ok, Qt::LeftButton);
  ASSERT_EQ(change.sent.size(), 1u);
  // The checks now pass, and the user that came from the constructor is sent with the typed
  // passwords.
  EXPECT_EQ(change.sent[0], "张三|old|new1");
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[1].text, "原密码错误");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(user->text(), QStringLiteral("张三"));
  EXPECT_EQ(old_password->text(), QStringLiteral("old"));
  EXPECT_EQ(new_password->text(), QStringLiteral("new1"));
  EXPECT_EQ(again->text(), QStringLiteral("new1"));

  // The same fields, now accepted, bring the success message and close the dialog as accepted.
  change.ok = true;
  QTest::mouseClick(ok, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 3u);
  EXPECT_EQ(messages_[2].text, "恭喜，密码修改成功!");
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(WidgetTest, PasswordChangeCancelSendsNothing) {
  RecordingChange change;
  // Both ways out, the cancel button and the close box, reject and send nothing, even though the
  // fields would pass the checks.
  for (bool close_box : {false, true}) {
    DlgPasswordModify dialog(&change, "");
    dialog.show();
    QTest::keyClicks(Find<QLineEdit>(&dialog, "userEdit"), "op01");
    QTest::keyClicks(Find<QLineEdit>(&dialog, "newPasswordEdit"), "n");
    QTest::keyClicks(Find<QLineEdit>(&dialog, "newAgainEdit"), "n");
    if (close_box) {
      dialog.close();
    } else {
      QTest::mouseClick(Find<QPushButton>(&dialog, "cancelButton"),
                        Qt::LeftButton);
    }
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
  EXPECT_TRUE(change.sent.empty());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(WidgetTest, BulletinAcknowledgedOnlyThroughDoNotRemind) {
  const std::string text = "新的公告\n第二行";
  {
    CDlgBoardMessage dialog(text);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("信息公告"));
    auto* board = Find<QPlainTextEdit>(&dialog, "bulletinText");
    EXPECT_TRUE(board->isReadOnly());
    EXPECT_EQ(board->toPlainText().toStdString(), text);
    EXPECT_EQ(board->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    auto* remind = Find<QPushButton>(&dialog, "doNotRemindButton");
    EXPECT_TRUE(remind->isDefault());
    // The default button is do-not-remind; clicking it accepts the dialog and records
    // kDoNotRemind.
    QTest::mouseClick(remind, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.choice(), BulletinChoice::kDoNotRemind);
  }
  {
    CDlgBoardMessage dialog(text);
    dialog.show();
    QTest::mouseClick(Find<QPushButton>(&dialog, "closeButton"),
                      Qt::LeftButton);
    EXPECT_EQ(dialog.choice(), BulletinChoice::kClose);
  }
  {
    CDlgBoardMessage dialog(text);
    dialog.show();
    dialog.close();
    EXPECT_EQ(dialog.choice(), BulletinChoice::kClose);
  }
}

TEST_F(WidgetTest, CardNumberMustMatchExactly) {
  CDlgCardNoValid dialog("C001");
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("请输入卡号进行校验:"));
  auto* card = Find<QLineEdit>(&dialog, "cardNoEdit");
  auto* ok = Find<QPushButton>(&dialog, "okButton");
  EXPECT_TRUE(ok->isDefault());
  // Lower-case c differs from the expected C001, so the dialog shows the message and stays open.
  QTest::keyClicks(card, "c001");
  QTest::mouseClick(ok, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text,
            "输入的卡号与入参的卡号不一致，入参的卡号为:[C001");
  EXPECT_TRUE(dialog.isVisible());
  card->clear();
  QTest::keyClicks(card, "C001");
  // Enter presses the default button.
  QTest::keyClick(card, Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The seam itself: modal dialogs answered by an operator from a timer.
template <typename F>
void WhenModal(F operate) {
  // A zero-delay single shot runs once control is back in an event loop, which is the loop of the
  // blocking modal call under test; there it waits for the modal widget and acts on it.
  QTimer::singleShot(0, [operate] {
    // A dialog that never became modal fails the call that waits for it.
    static_cast<void>(QTest::qWaitFor(
        [] { return QApplication::activeModalWidget() != nullptr; }, 3000));
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr) operate(modal);
  });
}

TEST_F(WidgetTest, SeamShowsTheDialogsModallyAndReportsTheOperator) {
  std::unique_ptr<Dialogs> dialogs = NewQtDialogs();

  WhenModal([](QWidget* modal) {
    QTest::keyClicks(modal->findChild<QLineEdit*>("cardNoEdit"), "C001");
    modal->findChild<QPushButton*>("okButton")->click();
  });
  bool confirmed = false;
  std::string error;
  // The return value says whether the call worked; confirmed says whether the operator accepted.
  EXPECT_TRUE(dialogs->ConfirmCardNo("C001", &confirmed, &error)) << error;
  EXPECT_TRUE(confirmed);

  WhenModal([](QWidget* modal) { modal->close(); });
  // Starts as kDoNotRemind, so the check shows that the call wrote kClose.
  BulletinChoice choice = BulletinChoice::kDoNotRemind;
  EXPECT_TRUE(dialogs->ShowBulletin("公告", &choice, &error)) << error;
  EXPECT_EQ(choice, BulletinChoice::kClose);

  RecordingChange change;
  WhenModal([](QWidget* modal) {
    QTest::keyClicks(modal->findChild<QLineEdit*>("newPasswordEdit"), "n1");
    QTest::keyClicks(modal->findChild<QLineEdit*>("newAgainEdit"), "n1");
    modal->findChild<QPushButton*>("okButton")->click();
  });
  bool changed = false;
  EXPECT_TRUE(dialogs->ChangePassword("张三", &change, &changed, &error))
      << error;
  EXPECT_TRUE(changed);
  ASSERT_EQ(change.sent.size(), 1u);
  // Nothing was typed as the old password, so it is sent empty between the bars.
  EXPECT_EQ(change.sent[0], "张三||n1");

  FakeAuth auth;
  WhenModal([](QWidget* modal) {
    auto* code = modal->findChild<QLineEdit*>("codeDisplay");
    // An empty code fails the login the dialog then reports.
    static_cast<void>(
        QTest::qWaitFor([code] { return !code->text().isEmpty(); }, 3000));
    QTest::keyClicks(modal->findChild<QLineEdit*>("userEdit"), "op01");
    QTest::keyClicks(modal->findChild<QLineEdit*>("passwordEdit"), "pw");
    auto* typed = modal->findChild<QLineEdit*>("verifyCodeEdit");
    typed->setFocus();
    // Types exactly the displayed code, then Return from the verify-code field logs in.
    QTest::keyClicks(typed, code->text());
    QTest::keyClick(typed, Qt::Key_Return);
  });
  bool accepted = false;
  LoginOptions options;
  EXPECT_TRUE(dialogs->ShowLogin(options, &auth, &accepted, &error)) << error;
  EXPECT_TRUE(accepted);
  ASSERT_EQ(auth.logins.size(), 1u);
  EXPECT_EQ(auth.logins[0].first, "op01");

  // ShowMessage goes through the same hook, so the box is recorded rather than shown.
  dialogs->ShowMessage("提示文字", "医保提示");
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.back().text, "提示文字");
  EXPECT_EQ(messages_.back().caption, "医保提示");
}

}  // namespace
}  // namespace ui
}  // namespace varno
