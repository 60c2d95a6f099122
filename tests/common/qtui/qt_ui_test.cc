/*
 * Exercises the Qt user-interface helpers with no real display. The first test checks that
 * starting the application fails on a display with no server and then succeeds with the offscreen
 * platform. The other tests cover ShowMessage, which calls a test hook while one is set and
 * otherwise opens a modal QMessageBox. The tests read that box and close it from a zero-delay
 * timer callback that runs inside the box's own event loop. The first test has to run before the
 * others, because the application object can be made only once per process; every later test calls
 * EnsureApplication again and gets the existing application back.
 */
#include "common/qtui/qt_ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "common/ui/display_text.h"
#include "tests/support/display.h"

namespace {

// One test: the application can be created once per process, so the refusal
// must come before it.
TEST(EnsureApplication, RefusesAnUnreachableDisplayThenStartsOffscreen) {
  // These variables are cleared so that only DISPLAY decides which platform Qt tries.
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("WAYLAND_DISPLAY");
  setenv("DISPLAY", ":247", 1);  // no server listens there
  std::string reason;
  EXPECT_FALSE(comm::qtui::EnsureApplication(&reason));
  // The reason quotes the display name exactly as DISPLAY gave it.
  EXPECT_EQ(reason, "cannot connect to the display \":247\"");

  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  reason.clear();
  ASSERT_TRUE(comm::qtui::EnsureApplication(&reason)) << reason;
  // A call made after a successful start succeeds again and reuses the existing application.
  EXPECT_TRUE(comm::qtui::EnsureApplication(&reason)) << "a second call";

  // The Windows face names land on installed fonts of the same kind.
  const QString song =
      QFontInfo(comm::qtui::PointFont(QString::fromUtf8("宋体"), 10)).family();
  // The results depend on the fonts installed on the host: "宋体" must resolve to a UMing family,
  // and Arial to Liberation Sans.
  EXPECT_TRUE(song.contains("UMing")) << song.toStdString();
  const QString arial = QFontInfo(comm::qtui::PointFont("Arial", 10)).family();
  EXPECT_EQ(arial, "Liberation Sans");
}

TEST(ShowMessage, GoesToTheTestHookWhileOneIsSet) {
  std::string reason;
  ASSERT_TRUE(comm::qtui::EnsureApplication(&reason)) << reason;
  QString seen_text;
  QString seen_caption;
  comm::qtui::SetMessageHookForTesting(
      [&](const QString& text, const QString& caption) {
        seen_text = text;
        seen_caption = caption;
      });
  comm::qtui::ShowMessage(nullptr, QString::fromUtf8("请输入正确验证码!"),
                          QString::fromUtf8("医保提示"));
  // An empty hook removes the test hook, so the tests that follow see real message boxes.
  comm::qtui::SetMessageHookForTesting(comm::qtui::MessageHook());
  EXPECT_EQ(seen_text.toStdString(), "请输入正确验证码!");
  EXPECT_EQ(seen_caption.toStdString(), "医保提示");
}

TEST(ShowMessage, ShowsAModalBoxWithTheCaptionAndAChineseOkButton) {
  std::string reason;
  ASSERT_TRUE(comm::qtui::EnsureApplication(&reason)) << reason;
  QString title;
  QString text;
  QString button;
  // ShowMessage blocks inside the box's event loop, and that loop is where this zero-delay timer
  // fires. If no modal box is active, the callback leaves the strings empty and the expectations
  // fail.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    title = box->windowTitle();
    text = box->text();
    button = box->button(QMessageBox::Ok)->text();
    // The box is saved as an image before it is closed.
    box->grab().save(QString::fromStdString(varno_test::ScreenshotDir() +
                                            "/message_box.png"));
    // Clicking OK ends the modal loop, which lets ShowMessage return.
    box->button(QMessageBox::Ok)->click();
  });
  // Long enough to wrap: every line must stay visible.
  const std::string long_text =
      "输入的卡号与入参的卡号不一致，入参的卡号为:[1234567890ABCDEFGHIJ";
  comm::qtui::ShowMessage(nullptr, QString::fromStdString(long_text),
                          QString::fromUtf8("医保提示"));
  EXPECT_EQ(title.toStdString(), "医保提示");
  EXPECT_EQ(text.toStdString(), long_text);
  // The OK button must carry the Chinese label "确定".
  EXPECT_EQ(button.toStdString(), "确定");
}

// Service texts are text: markup is shown as it is written, and a text far
// too long for a box is cut with an ellipsis.
TEST(ShowMessage, ShowsServiceTextAsPlainTextCutToAScreen) {
  std::string reason;
  ASSERT_TRUE(comm::qtui::EnsureApplication(&reason)) << reason;
  struct Seen {
    Qt::TextFormat format = Qt::AutoText;
    QString text;
  };
  // The timer callback captures seen by reference; this works because ShowMessage returns only
  // after the callback has clicked OK.
  auto show = [](const std::string& text) {
    Seen seen;
    QTimer::singleShot(0, [&seen] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      seen.format = box->textFormat();
      seen.text = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    comm::qtui::ShowMessage(nullptr, QString::fromStdString(text),
                            QString::fromUtf8("医保提示"));
    return seen;
  };
  const std::string markup =
      "<b>版本过旧</b><img src=\"/tmp/x.png\"><a href=\"http://x/\">点此更新</a>";
  const Seen marked = show(markup);
  // With plain text format, tags, images and links appear as typed characters instead of being
  // rendered.
  EXPECT_EQ(Qt::PlainText, marked.format);
  EXPECT_EQ(markup, marked.text.toStdString());

  std::string huge;
  while (huge.size() < 400000) huge += "无需再次申报";
  // Each repeat adds 6 characters of 3 UTF-8 bytes each, 18 bytes in all, until the text passes
  // 400000 bytes.
  const Seen cut = show(huge);
  const std::string shown = cut.text.toStdString();
  // The shown text may have at most kMaxDisplayBytes of content plus the 3 UTF-8 bytes of the
  // ellipsis character U+2026.
  EXPECT_LE(shown.size(), comm::ui::kMaxDisplayBytes + 3);
  // The part before the ellipsis must be the start of the original text.
  EXPECT_EQ(0u, huge.find(shown.substr(0, shown.size() - 3)));
  EXPECT_EQ("\xE2\x80\xA6", shown.substr(shown.size() - 3));
}

}  // namespace
