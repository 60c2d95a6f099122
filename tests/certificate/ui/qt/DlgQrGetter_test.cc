// The certificate code dialog as a widget, under QT_QPA_PLATFORM=offscreen.

#include "certificate/source/ui/qt/DlgQrGetter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "certificate/source/ui/qt/QrPicture.h"
#include "common/qtui/qt_ui.h"

namespace qem {
namespace ui {
namespace {

class OffscreenApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    // The platform has to be in the environment before the application object exists, because Qt
    // picks its platform plugin when the application is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string reason;
    ASSERT_TRUE(comm::qtui::EnsureApplication(&reason)) << reason;
  }
};

// Registering the environment during static initialisation makes its SetUp run once, before any
// test in this binary, so every test finds an offscreen application. The constant exists only to
// force that registration.
const ::testing::Environment* const kApplication =
    ::testing::AddGlobalTestEnvironment(new OffscreenApplication);

// Looks the edit box up by its object name. It returns nullptr when the dialog has no child of
// that name, and most callers use the result without checking it.
QLineEdit* Edit(CDlgQrGetter* dialog) {
  return dialog->findChild<QLineEdit*>("codeEdit");
}

// Runs the dialog modally, as the library does, and lets `drive` work on it
// once it is up. A dialog still open after 10 s is closed so that a broken
// rule fails the test instead of hanging it.
int RunModal(CDlgQrGetter* dialog,
             const std::function<void(CDlgQrGetter*)>& drive) {
  // The guard goes null if the dialog is destroyed, so the watchdog never touches a dialog that is
  // gone.
  QPointer<CDlgQrGetter> guarded(dialog);
  // A zero-delay timer fires only once exec has started its event loop, so `drive` acts on a
  // dialog that is already modal and exposed.
  QTimer::singleShot(0, dialog, [dialog, drive] {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    drive(dialog);
  });
  QTimer::singleShot(10000, dialog, [guarded] {
    if (guarded != nullptr && guarded->isVisible()) {
      ADD_FAILURE() << "the dialog did not end";
      // Ending with -1, which is neither Accepted nor Rejected, also makes any check on the result
      // fail.
      guarded->done(-1);
    }
  });
  // Blocks until the dialog ends. The result is QDialog::Accepted, QDialog::Rejected, or -1 from
  // the watchdog.
  return dialog->exec();
}

// Sends an Enter press and release, as a keyboard or scanner does.
void Enter(QWidget* widget, Qt::Key key = Qt::Key_Return) {
  // Keypad Enter arrives with the keypad modifier, as it does from a real keypad, so both Enter
  // keys are sent the way hardware sends them.
  const Qt::KeyboardModifiers modifiers =
      key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
  QTest::keyClick(widget, key, modifiers);
}

TEST(CDlgQrGetter, EnterOnTheEmptyBoxLeavesItOpen) {
  CDlgQrGetter dialog;
  bool open_after_enter = false;
  const int result = RunModal(&dialog, [&](CDlgQrGetter* d) {
    Enter(Edit(d));
    Enter(Edit(d), Qt::Key_Enter);
    // Processing events for 50 ms gives a late accept time to take effect before visibility is
    // read.
    QTest::qWait(50);
    open_after_enter = d->isVisible();
    QTest::keyClick(Edit(d), Qt::Key_Escape);
  });
  EXPECT_TRUE(open_after_enter);
  EXPECT_EQ(QDialog::Rejected, result);
  EXPECT_EQ(QrCodeChoice::kCancelled, dialog.choice());
}

// `type` drives the edit box, and `code` is what GetCode must then return after the dialog ends
// with OK.
struct TypedCase {
  const char* name;
  std::function<void(QLineEdit*)> type;
  std::string code;
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class CDlgQrGetterTyped : public ::testing::TestWithParam<TypedCase> {};

TEST_P(CDlgQrGetterTyped, EndsWithOkAndTheCode) {
  CDlgQrGetter dialog;
  const TypedCase& c = GetParam();
  // `c` is captured by reference. That is sound here because the parameter outlives the modal run.
  const int result =
      RunModal(&dialog, [&c](CDlgQrGetter* d) { c.type(Edit(d)); });
  EXPECT_EQ(QDialog::Accepted, result);
  EXPECT_EQ(QrCodeChoice::kConfirmed, dialog.choice());
  EXPECT_EQ(GetParam().code, dialog.GetCode());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CDlgQrGetterTyped,
    ::testing::Values(
        TypedCase{"OneCharacterThenEnter",
                  [](QLineEdit* edit) {
                    QTest::keyClick(edit, Qt::Key_7);
                    Enter(edit);
                  },
                  "7"},
        TypedCase{"KeypadEnter",
                  [](QLineEdit* edit) {
                    QTest::keyClicks(edit, "A1");
                    Enter(edit, Qt::Key_Enter);
                  },
                  "A1"},
        // A scanner types the whole code and a carriage return in one burst.
        TypedCase{"ScannerBurst",
                  [](QLineEdit* edit) {
                    // The carriage return at the end of the burst ends the dialog like Enter, and
                    // it is not part of the expected code.
                    QTest::keyClicks(edit, "EC000135010219900101\r");
                  },
                  "EC000135010219900101"},
        TypedCase{"SpacesAreKept",
                  [](QLineEdit* edit) {
                    QTest::keyClicks(edit, " EC 01 ");
                    Enter(edit);
                  },
                  " EC 01 "},
        TypedCase{"ChineseComesBackAsUtf8",
                  [](QLineEdit* edit) {
                    // The text is inserted straight into the box rather than through key events.
                    // The expected value is the same characters as UTF-8.
                    edit->insert(QString::fromUtf8("凭证01"));
                    Enter(edit);
                  },
                  "凭证01"}),
    [](const ::testing::TestParamInfo<TypedCase>& info) {
      return std::string(info.param.name);
    });

// The result of the modal run is not checked here. The test only requires that a lone release
// leaves the dialog open and that the later full Enter confirms the typed text.
TEST(CDlgQrGetter, EnterReleasedAloneConfirmsNothing) {
  CDlgQrGetter dialog;
  bool open_after_release = false;
  RunModal(&dialog, [&](CDlgQrGetter* d) {
    QTest::keyClicks(Edit(d), "EC001");
    // This sends a release with no matching press, which is the case in which an Enter held before
    // the dialog appeared would arrive.
    QTest::keyRelease(Edit(d), Qt::Key_Return);
    QTest::qWait(50);
    open_after_release = d->isVisible();
    Enter(Edit(d));
  });
  EXPECT_TRUE(open_after_release);
  EXPECT_EQ("EC001", dialog.GetCode());
}

struct CancelCase {
  const char* name;
  std::function<void(CDlgQrGetter*)> end;
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CDlgQrGetterCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CDlgQrGetterCancel, EndsWithCancelAndNoCode) {
  CDlgQrGetter dialog;
  const CancelCase& c = GetParam();
  const int result = RunModal(&dialog, [&c](CDlgQrGetter* d) {
    // Typing a code first means an empty GetCode afterwards proves that cancelling drops the typed
    // text.
    QTest::keyClicks(Edit(d), "EC001");
    c.end(d);
  });
  EXPECT_EQ(QDialog::Rejected, result);
  EXPECT_EQ(QrCodeChoice::kCancelled, dialog.choice());
  EXPECT_EQ("", dialog.GetCode());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CDlgQrGetterCancel,
    ::testing::Values(CancelCase{"Escape",
                                 [](CDlgQrGetter* d) {
                                   QTest::keyClick(Edit(d), Qt::Key_Escape);
                                 }},
                      CancelCase{"WindowClosed",
                                 [](CDlgQrGetter* d) { d->close(); }}),
    [](const ::testing::TestParamInfo<CancelCase>& info) {
      return std::string(info.param.name);
    });

TEST(CDlgQrGetter, FramelessWhitePopUpWithEmptyTitle) {
  CDlgQrGetter dialog;
  EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
  // The frameless flag removes decorations but leaves the window type a dialog.
  EXPECT_EQ(Qt::Dialog, dialog.windowType());
  EXPECT_TRUE(dialog.windowTitle().isEmpty());
  EXPECT_EQ(QColor(Qt::white), dialog.palette().color(QPalette::Window));

  // The thin border and the white client inside it.
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QImage shot = dialog.grab().toImage();
  // Column 0 at half height and the bottom-right pixel both lie on the one-pixel border, so they
  // must not be white. The pixel at (4, height - 4) is inside the client area.
  EXPECT_NE(QColor(Qt::white), shot.pixelColor(0, shot.height() / 2));
  EXPECT_NE(QColor(Qt::white),
            shot.pixelColor(shot.width() - 1, shot.height() - 1));
  EXPECT_EQ(QColor(Qt::white), shot.pixelColor(4, shot.height() - 4));
}

// Every child except the edit box refuses focus, so keystrokes from a scanner can only land in the
// box.
TEST(CDlgQrGetter, TheEditBoxIsTheOnlyFocusTarget) {
  CDlgQrGetter dialog;
  QLineEdit* edit = Edit(&dialog);
  ASSERT_NE(nullptr, edit);
  for (QWidget* child : dialog.findChildren<QWidget*>()) {
    if (child != edit) {
      EXPECT_EQ(Qt::NoFocus, child->focusPolicy())
          << child->objectName().toStdString();
    }
  }
  EXPECT_NE(Qt::NoFocus, edit->focusPolicy());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // Focus is checked only after activation, since the focus widget is set when the window becomes
  // active.
  EXPECT_EQ(edit, QApplication::focusWidget());
  EXPECT_FALSE(edit->isReadOnly());
  EXPECT_TRUE(edit->hasFrame());
  EXPECT_TRUE(edit->text().isEmpty());
}

TEST(CDlgQrGetter, LabelAndEditIn23PointSong) {
  CDlgQrGetter dialog;
  QLabel* label = dialog.findChild<QLabel*>("codeLabel");
  ASSERT_NE(nullptr, label);
  EXPECT_EQ(QString::fromUtf8("电子凭证编码:"), label->text());
  for (QWidget* widget :
       {static_cast<QWidget*>(label), static_cast<QWidget*>(Edit(&dialog))}) {
    EXPECT_EQ(23, widget->font().pointSize());
    EXPECT_EQ(QString::fromUtf8("宋体"), widget->font().family());
    // QFontInfo describes the font actually matched, so this checks that 23 points was really
    // resolved and not only requested.
    EXPECT_EQ(23, QFontInfo(widget->font()).pointSize());
  }
  EXPECT_EQ(QColor(Qt::black), label->palette().color(QPalette::WindowText));
  // The label's text fits its box.
  EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
            label->width());
}

// The template's proportions: dialog 438 x 291 units, picture 0,0 438 x 201,
// label 14,234 135 x 24, edit 155,231 267 x 28.
TEST(CDlgQrGetter, LayoutKeepsTheTemplateProportions) {
  CDlgQrGetter dialog;
  const QWidget* picture = dialog.findChild<QLabel*>("picture");
  const QWidget* label = dialog.findChild<QLabel*>("codeLabel");
  ASSERT_NE(nullptr, picture);
  ASSERT_NE(nullptr, label);
  const QWidget* client = picture->parentWidget();
  // Scale factors come from the client size. For example, an 876 x 582 client gives x = y = 2.0,
  // so the label must be at 28,468 with size 270 x 48, each value within one pixel.
  const double x = client->width() / 438.0;
  const double y = client->height() / 291.0;
  // Both axes must scale almost alike, within 0.2, so the template is not visibly stretched.
  EXPECT_NEAR(x, y, 0.2);
  struct Expected {
    const QWidget* widget;
    int left, top, width, height;
  };
  for (const Expected& e :
       {Expected{picture, 0, 0, 438, 201}, Expected{label, 14, 234, 135, 24},
        Expected{Edit(&dialog), 155, 231, 267, 28}}) {
    const QRect r = e.widget->geometry();
    const std::string name = e.widget->objectName().toStdString();
    EXPECT_NEAR(e.left * x, r.x(), 1.0) << name;
    EXPECT_NEAR(e.top * y, r.y(), 1.0) << name;
    EXPECT_NEAR(e.width * x, r.width(), 1.0) << name;
    EXPECT_NEAR(e.height * y, r.height(), 1.0) << name;
  }
  // The border: one pixel around the client area.
  EXPECT_EQ(client->size() + QSize(2, 2), dialog.size());
  EXPECT_EQ(QPoint(1, 1), client->pos());
}

TEST(CDlgQrGetter, ShowsThePictureCentred) {
  CDlgQrGetter dialog;
  QLabel* picture = dialog.findChild<QLabel*>("picture");
  ASSERT_NE(nullptr, picture);
  const QPixmap shown = picture->pixmap();
  EXPECT_EQ(QSize(kQrPictureWidth, kQrPictureHeight), shown.size());
  EXPECT_EQ(Qt::AlignCenter, picture->alignment());
  // The picture's middle lands in the middle of its area.
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QImage area = picture->grab().toImage();
  const QImage source = DrawQrPicture();
  const QPoint middle(area.width() / 2, area.height() / 2);
  // The offset maps a point in the area to a point in the picture. For a picture 100 wide shown in
  // an area 80 wide, the offset is 10, so area x 40 is compared with picture x 50.
  const QPoint offset((kQrPictureWidth - area.width()) / 2,
                      (kQrPictureHeight - area.height()) / 2);
  for (const QPoint& p : {middle, QPoint(10, 10),
                          QPoint(area.width() - 10, area.height() - 10)}) {
    EXPECT_EQ(source.pixelColor(p + offset), area.pixelColor(p))
        << p.x() << "," << p.y();
  }
}

bool IsBlue(const QColor& c) {
  // The background counts as blue when its blue channel is above 150 and clearly exceeds both red
  // and green.
  return c.blue() > 150 && c.blue() > c.red() + 60 && c.blue() > c.green() + 30;
}

bool IsNearWhite(const QColor& c) {
  return c.red() > 230 && c.green() > 230 && c.blue() > 230;
}

// Thin antialiased strokes on blue: far lighter in red and green than the
// background ever is.
bool IsLight(const QColor& c) { return c.red() > 160 && c.green() > 160; }

TEST(QrPicture, SizeDepthAndContent) {
  const QImage picture = DrawQrPicture();
  ASSERT_EQ(QSize(kQrPictureWidth, kQrPictureHeight), picture.size());
  // The picture has 24 bits per pixel, the same depth as the Windows bitmap checked below.
  EXPECT_EQ(24, picture.depth());

  // Blue background in the corners.
  for (const QPoint& corner :
       {QPoint(2, 2), QPoint(kQrPictureWidth - 3, 2),
        QPoint(2, kQrPictureHeight - 3),
        QPoint(kQrPictureWidth - 3, kQrPictureHeight - 3)}) {
    EXPECT_TRUE(IsBlue(picture.pixelColor(corner)))
        << corner.x() << "," << corner.y();
  }

  // White caption strokes in a band near the lower edge, within the part
  // the dialog shows, and none in the blue band just above it.
  auto light_in = [&](int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = 100; x < kQrPictureWidth - 100; ++x) {
        if (IsLight(picture.pixelColor(x, y))) ++count;
      }
    }
    return count;
  };
  // The caption band in rows 278 to 309 must hold more than 1000 light pixels, and rows 270 to 273
  // must hold none.
  EXPECT_GT(light_in(278, 310), 1000);
  EXPECT_EQ(0, light_in(270, 274));

  // The phone's screen shows a code: dark and light modules side by side
  // around the middle of the picture.
  int dark = 0, light = 0;
  for (int y = 64; y < 127; ++y) {
    for (int x = 299; x < 362; ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (c.lightness() < 80) ++dark;
      if (IsNearWhite(c)) ++light;
    }
  }
  // The window is 63 x 63, or 3969 pixels. Each kind of pixel must exceed 3969 / 4, which is 992
  // in integer division.
  EXPECT_GT(dark, 63 * 63 / 4);
  EXPECT_GT(light, 63 * 63 / 4);
}

// The Windows view shows this picture from its resources, saved as a 24-bit
// bitmap. A drawing that changes leaves the bitmap behind: the test then
// writes the new one into the build tree, to be copied over.
TEST(QrPicture, TheWindowsBitmapIsThisPicture) {
  const std::string path = std::string(VARNO_SOURCE_DIR) +
                           "/certificate/source/ui/win32/QrPicture.bmp";
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)),
                          std::istreambuf_iterator<char>());
  // At least 31 bytes are needed before bytes 28 and 29 can be read.
  ASSERT_GT(bytes.size(), 30u) << path;
  EXPECT_EQ("BM", bytes.substr(0, 2));
  // Bytes 28 and 29 hold the bit count of the BMP info header, little-endian. They sit at offset
  // 14 of the info header, which follows the 14-byte file header.
  EXPECT_EQ(24, static_cast<unsigned char>(bytes[28]) |
                    static_cast<unsigned char>(bytes[29]) << 8);

  // If the data does not decode, the image is null with size 0 x 0, and the size assertion below
  // stops the test.
  const QImage saved =
      QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                       static_cast<int>(bytes.size()), "BMP");
  const QImage drawn = DrawQrPicture();
  ASSERT_EQ(drawn.size(), saved.size());
  int differing = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      const QColor a = drawn.pixelColor(x, y);
      const QColor b = saved.pixelColor(x, y);
      // A pixel differs when its largest per-channel difference exceeds 8.
      const int most = std::max({std::abs(a.red() - b.red()),
                                 std::abs(a.green() - b.green()),
                                 std::abs(a.blue() - b.blue())});
      if (most > 8) ++differing;
    }
  }
  // Glyphs of another version of the caption's font may move a few edge
  // pixels; a changed drawing moves far more.
  const int allowed = drawn.width() * drawn.height() / 200;
  if (differing > allowed) {
    // The new drawing is written only when the check fails, so the path named in the failure
    // message then exists.
    drawn.save(QString::fromUtf8(VARNO_BIN_DIR "/QrPicture.bmp"), "BMP");
  }
  EXPECT_LE(differing, allowed)
      << "copy " VARNO_BIN_DIR "/QrPicture.bmp over " << path;
}

}  // namespace
}  // namespace ui
}  // namespace qem
