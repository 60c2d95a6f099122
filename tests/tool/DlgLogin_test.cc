/*
 * Runs the login dialog against a simulated business service. It checks the dialog's look, tab
 * order, verification-code timing, key handling, message order, and behaviour while a login
 * request is out. A global environment creates the offscreen Qt application once. Each test starts
 * the simulator from a fixture, routes message boxes into a list, and builds the dialog around a
 * Reviewer that talks to the simulator and reads a fake workstation. Widgets are found by object
 * name, the shown code is read back from the picture file beside the program, and the simulator's
 * journal shows whether any request went out.
 */
#include "tool/source/ui/qt/DlgLogin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/codec/text.h"
#include "common/platform/module.h"
#include "common/protocol/fields.h"
#include "common/qtui/qt_ui.h"
#include "common/verifycode/VerifyCodeRules.h"
#include "tests/common/fingerprint/fake_machine_reader.h"
#include "tests/support/simulator.h"
#include "tests/tool/verify_code_reader.h"
#include "tool/source/tool/Reviewer.h"
#include "tool/source/tool/WorkstationInfo.h"

namespace varno {
namespace tool {
namespace {

using varno_test::SimFault;
using varno_test::SimulatorProcess;

class QtEnvironment : public ::testing::Environment {
 public:
  // The offscreen platform must be set before the application is created, so the tests run without
  // a display.
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string reason;
    ASSERT_TRUE(comm::qtui::EnsureApplication(&reason)) << reason;
  }
};
::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// One message box as the hook received it, converted to UTF-8.
struct Message {
  std::string text;
  std::string caption;
};

class DlgLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own simulator process loaded with the tool fixture.
    ASSERT_TRUE(sim_.Start(SimulatorProcess::Fixture("tool.json")));
    // The hook replaces message boxes, so the dialog never blocks on one and the tests can read
    // each text and caption in order.
    comm::qtui::SetMessageHookForTesting(
        [this](const QString& text, const QString& caption) {
          messages_.push_back({text.toStdString(), caption.toStdString()});
        });
    // The Reviewer keeps the address of info_, which is declared before dialog_ and therefore
    // outlives it.
    dialog_ = std::make_unique<CDlgLogin>(std::make_unique<Reviewer>(
        Reviewer::Service{sim_.business_url(), false,
                          comm::protocol::kDefaultFieldKey},
        &info_));
  }
  void TearDown() override {
    // The dialog is destroyed while the hook still points at messages_, and only then is the hook
    // removed.
    dialog_.reset();
    comm::qtui::SetMessageHookForTesting(nullptr);
  }

  template <typename T>
  T* Find(const char* name) {
    // A missing child records a failure that names it, but the lookup still returns null.
    T* widget = dialog_->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(nullptr, widget) << name;
    return widget;
  }
  // The picture label's pixmap stays null until the first code has been drawn.
  QPixmap Picture() { return Find<QLabel>("verifyImage")->pixmap(); }
  // Opens the dialog and waits for its first picture.
  void OpenWithCode() {
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Picture().isNull(); }, 5000));
  }
  std::u16string ShownCode() {
    // Reads the code back through the test helper from the picture file kept beside the program.
    return varno_test::ReadVerifyCode(
        comm::verifycode::PicturePathFor(comm::platform::ProgramPath()));
  }
  void Type(const char* name, const std::u16string& text) {
    QLineEdit* edit = Find<QLineEdit>(name);
    // Clearing first makes each call replace the entry rather than add to it.
    edit->clear();
    QTest::keyClicks(edit, QString::fromStdU16String(text));
  }
  void ClickLogin() {
    QTest::mouseClick(Find<QPushButton>("loginButton"), Qt::LeftButton);
  }

  SimulatorProcess sim_;
  const WorkstationInfo info_ =
      WorkstationInfo::Read(comm::testing::FakeMachineReader());
  std::unique_ptr<CDlgLogin> dialog_;
  std::vector<Message> messages_;
};

TEST_F(DlgLoginTest, LooksAsDesigned) {
  EXPECT_EQ(QString::fromUtf8("终端设备申报助手"), dialog_->windowTitle());
  EXPECT_EQ(QSize(309, 169), dialog_->size());
  EXPECT_EQ(QColor(228, 228, 228), dialog_->palette().color(QPalette::Window));
  // The panel and the three caption labels fill their own background with a lighter grey than the
  // dialog's.
  for (const char* name :
       {"panel", "userLabel", "passwordLabel", "codeLabel"}) {
    SCOPED_TRACE(name);
    QLabel* label = Find<QLabel>(name);
    EXPECT_TRUE(label->autoFillBackground());
    EXPECT_EQ(QColor(240, 240, 240), label->palette().color(QPalette::Window));
  }
  const struct {
    const char* name;
    const char* text;
  } labels[] = {{"userLabel", "用户名"},
                {"passwordLabel", "密码"},
                {"codeLabel", "验证码"}};
  for (const auto& l : labels) {
    SCOPED_TRACE(l.name);
    QLabel* label = Find<QLabel>(l.name);
    EXPECT_EQ(QString::fromUtf8(l.text), label->text());
    // Captions are 15-pixel bold.
    EXPECT_EQ(15, label->font().pixelSize());
    EXPECT_TRUE(label->font().bold());
    // The face asked for is taught to Qt; it resolves to an installed
    // font with Chinese glyphs.
    EXPECT_TRUE(QFontMetrics(label->font()).inFontUcs4(U'验'));
  }
  EXPECT_EQ(QLineEdit::Password, Find<QLineEdit>("passwordEdit")->echoMode());
  EXPECT_TRUE(Find<QLabel>("verifyImage")->hasScaledContents());

  // The tab order of the form.
  dialog_->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  // Walks the focus chain from the user edit and keeps only widgets that take Tab focus, until six
  // are collected.
  std::vector<std::string> order;
  QWidget* widget = Find<QLineEdit>("userEdit");
  while (order.size() < 6) {
    if (widget->focusPolicy() & Qt::TabFocus) {
      order.push_back(widget->objectName().toStdString());
    }
    widget = widget->nextInFocusChain();
  }
  EXPECT_EQ((std::vector<std::string>{"userEdit", "passwordEdit", "codeEdit",
                                      "refreshButton", "loginButton",
                                      "cancelButton"}),
            order);
}

TEST_F(DlgLoginTest, FirstCodeAfterOpeningAndOneNewCodePerBurstOfRefreshes) {
  QElapsedTimer clock;
  dialog_->show();
  clock.start();
  // The first picture is awaited straight after showing, with the clock already running.
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Picture().isNull(); }, 5000));
  // Qt's coarse timers may fire up to 5 % early.
  EXPECT_GE(clock.elapsed(), 1500 * 95 / 100);
  EXPECT_FALSE(ShownCode().empty());

  const qint64 first = Picture().cacheKey();
  auto* timer = dialog_->findChild<QTimer*>("codeTimer");
  ASSERT_NE(timer, nullptr);
  QSignalSpy fired(timer, &QTimer::timeout);
  QPushButton* refresh = Find<QPushButton>("refreshButton");
  QTest::mouseClick(refresh, Qt::LeftButton);
  clock.restart();
  // A refresh click starts the timer rather than drawing a code at once.
  ASSERT_TRUE(timer->isActive());
  // Waits until at most 600 ms remain, so the second click falls well inside the first one's wait.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return timer->remainingTime() <= 600; }, 3000));
  QTest::mouseClick(refresh, Qt::LeftButton);
  const qint64 second_click = clock.elapsed();
  // The second click must come within a second of the first, or the first wait would already have
  // ended.
  ASSERT_LT(second_click, 1000) << "the machine is too slow for this test";
  // The second click starts the second over.
  EXPECT_GT(timer->remainingTime(), 900);
  // No new code has been drawn yet, so the picture is still the first one.
  EXPECT_EQ(first, Picture().cacheKey());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Picture().cacheKey() != first; }, 5000));
  // Restarted by the second click: nothing came one second after the first.
  EXPECT_GE(clock.elapsed(), second_click + 1000 * 95 / 100);
  // One code for both clicks, and none still to come.
  EXPECT_EQ(1, fired.count());
  EXPECT_FALSE(timer->isActive()) << "a second code was queued";
}

TEST_F(DlgLoginTest, EnterAndEscapeNeitherCloseNorPress) {
  OpenWithCode();
  Type("userEdit", u"zhangsan");
  Type("passwordEdit", u"123456");
  Type("codeEdit", ShownCode());
  // Return, Enter and Escape are tried on two edits and on the login button itself, with every
  // entry valid.
  for (const char* name : {"userEdit", "codeEdit", "loginButton"}) {
    SCOPED_TRACE(name);
    QWidget* widget = Find<QWidget>(name);
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_Return);
    QTest::keyClick(widget, Qt::Key_Enter);
    QTest::keyClick(widget, Qt::Key_Escape);
  }
  // A short wait lets any queued close or login take effect before the checks.
  QTest::qWait(200);
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(0, dialog_->result());
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(sim_.Journal().empty()) << "a login went out";
}

TEST_F(DlgLoginTest, MessagesInOrderAndOkOnlyAfterTheServiceAccepts) {
  OpenWithCode();
  const std::string caption = "申报程序提示";
  // The first click has nothing typed and the second has only the user name, so both get the
  // missing-entry message. The third has a password but a wrong code.
  ClickLogin();
  Type("userEdit", u"zhangsan");
  ClickLogin();
  Type("passwordEdit", u"wrong");
  Type("codeEdit", u"00000");
  ClickLogin();
  ASSERT_EQ(3u, messages_.size());
  EXPECT_EQ("用户名和密码必须填写!", messages_[0].text);
  EXPECT_EQ("用户名和密码必须填写!", messages_[1].text);
  EXPECT_EQ("请输入正确验证码!", messages_[2].text);
  // All three were refused before any request reached the service.
  EXPECT_TRUE(sim_.Journal().empty());

  // The code in other letter case passes; the service refuses the password.
  const std::u16string code = ShownCode();
  // The picture carries five characters.
  ASSERT_EQ(5u, code.size());
  std::u16string swapped = code;
  // Swaps the case of each ASCII letter and leaves digits as they are.
  for (char16_t& c : swapped) {
    if (c >= u'a' && c <= u'z') {
      c = c - u'a' + u'A';
    } else if (c >= u'A' && c <= u'Z') {
      c = c - u'A' + u'a';
    }
  }
  Type("codeEdit", swapped);
  const qint64 picture = Picture().cacheKey();
  // Waits until the dialog is active again, so that the focus check below is made on an active
  // window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  ClickLogin();
  ASSERT_EQ(4u, messages_.size());
  EXPECT_EQ("用户名或密码错误", messages_[3].text);
  EXPECT_TRUE(dialog_->isVisible());
  // The button the operator pressed keeps the focus through the request.
  EXPECT_EQ(Find<QPushButton>("loginButton"), QApplication::focusWidget());
  // A failed login keeps the code, and no new one is on its way.
  EXPECT_EQ(picture, Picture().cacheKey());
  EXPECT_FALSE(dialog_->findChild<QTimer*>("codeTimer")->isActive());

  Type("passwordEdit", u"123456");
  ClickLogin();
  // The accepted login adds no message and closes the dialog with Accepted.
  EXPECT_EQ(4u, messages_.size());
  EXPECT_EQ(QDialog::Accepted, dialog_->result());
  EXPECT_FALSE(dialog_->isVisible());
  // The reviewer now holds the names that the simulator fixture returns for this user.
  EXPECT_EQ(u"张三", dialog_->reviewer()->GetDisplayName());
  EXPECT_EQ(u"测试医院", dialog_->reviewer()->GetOrgName());
  // Every message used the same caption.
  for (const Message& message : messages_) EXPECT_EQ(caption, message.caption);
}

TEST_F(DlgLoginTest, StaysResponsiveWhileTheLoginIsOut) {
  OpenWithCode();
  Type("userEdit", u"zhangsan");
  Type("passwordEdit", u"123456");
  Type("codeEdit", ShownCode());
  SimFault slow;
  // Each simulator reply is held back 1.5 seconds.
  slow.delay_ms = 1500;
  ASSERT_TRUE(sim_.SetFault(slow));

  bool looked = false;
  bool enabled_during = true;
  bool busy_cursor = false;
  bool visible_after_close = false;
  // Fires 500 ms in, while the login is still waiting on the service. It can only run if the
  // dialog keeps processing events during the request.
  QTimer::singleShot(500, [&] {
    looked = true;
    enabled_during = Find<QPushButton>("loginButton")->isEnabled();
    busy_cursor = QApplication::overrideCursor() != nullptr &&
                  QApplication::overrideCursor()->shape() == Qt::BusyCursor;
    dialog_->close();  // refused while the request uses the dialog
    visible_after_close = dialog_->isVisible();
  });
  // Returns only after the slow reply has been handled.
  ClickLogin();
  EXPECT_TRUE(looked) << "the window did not process events";
  EXPECT_FALSE(enabled_during);
  EXPECT_TRUE(busy_cursor);
  EXPECT_TRUE(visible_after_close);
  // The busy cursor is gone once the request has ended.
  EXPECT_EQ(nullptr, QApplication::overrideCursor());
  // The close tried during the request did not cancel, and the login was accepted.
  EXPECT_EQ(QDialog::Accepted, dialog_->result());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(DlgLoginTest, CancelAndCloseBoxCancel) {
  dialog_->show();
  QTest::mouseClick(Find<QPushButton>("cancelButton"), Qt::LeftButton);
  EXPECT_EQ(QDialog::Rejected, dialog_->result());
  EXPECT_FALSE(dialog_->isVisible());

  // Resetting the result to -1 makes the close below show that it sets Rejected itself.
  dialog_->setResult(-1);
  dialog_->show();
  dialog_->close();
  EXPECT_EQ(QDialog::Rejected, dialog_->result());
  EXPECT_FALSE(dialog_->isVisible());
  // Neither way of cancelling sent a request.
  EXPECT_TRUE(sim_.Journal().empty());
}

}  // namespace
}  // namespace tool
}  // namespace varno
