/*
 * Drives three custom Qt controls in an offscreen window and checks what they paint and report:
 * the form edit's strips and text margins, the group label's colours and font fallback, and the
 * flat combo's sorting and field colour. A fixture creates the application once per suite. It
 * gives each test a shown 400 × 200 parent with a 9-point dialog font. Tests read pixels back by
 * grabbing a widget's rendering. Short waits after show let the controls lay out before their
 * margins or pixels are read.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <string>

#include "common/qtui/qt_ui.h"
#include "tool/source/ui/qt/FlatComboBox.h"
#include "tool/source/ui/qt/FormEdit.h"
#include "tool/source/ui/qt/Grouplabel.h"

namespace varno {
namespace tool {
namespace {

// Builds a QString from the UTF-8 literals that the tests use for Chinese text.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

class CustomControlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The platform must be chosen before the application exists, so it goes into the environment
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string reason;
    ASSERT_TRUE(comm::qtui::EnsureApplication(&reason)) << reason;
  }
  void SetUp() override {
    parent_.setFont(comm::qtui::PointFont("MS Shell Dlg", 9));
    parent_.resize(400, 200);
    parent_.show();
    // Tests that grab pixels need a window that has really been exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent_));
  }
  static QColor Pixel(QWidget* widget, int x, int y) {
    // Renders the whole widget into an image and reads one pixel in widget coordinates.
    return widget->grab().toImage().pixelColor(x, y);
  }

  QWidget parent_;
};

TEST_F(CustomControlsTest, FormEditCentresItsLineBetweenStrips) {
  CFormEdit edit(&parent_);
  edit.setGeometry(10, 10, 200, 32);
  edit.show();
  QTest::qWait(10);
  const FormEditMargins& margins = edit.margins();
  const int line = edit.fontMetrics().height();
  EXPECT_GT(margins.offset, 0);
  // Strips as high as the space above and below the line, within a pixel.
  const int top = margins.top_strip.bottom - margins.top_strip.top;
  const int bottom = margins.bottom_strip.bottom - margins.bottom_strip.top;
  EXPECT_LE(std::abs(top - bottom), 1);
  // The two strips and the line together fill the span from the top strip's top to the bottom
  // strip's bottom exactly.
  EXPECT_EQ(margins.bottom_strip.bottom - margins.top_strip.top,
            top + line + bottom);
  // The edit's text margins are what place the line, and they equal the offset at top and bottom.
  EXPECT_EQ(margins.offset, edit.textMargins().top());
  EXPECT_EQ(margins.offset, edit.textMargins().bottom());

  // Lower than its line: no strips, no margins.
  edit.resize(200, line - 2);
  EXPECT_EQ(0, edit.margins().offset);
  EXPECT_EQ(0, edit.textMargins().top());
  // An empty strip has equal top and bottom.
  EXPECT_EQ(edit.margins().top_strip.top, edit.margins().top_strip.bottom);
}

TEST_F(CustomControlsTest, FormEditStripsKeepTheWindowColourWhenDisabled) {
  CFormEdit edit(&parent_);
  edit.setGeometry(10, 10, 200, 40);
  edit.setEnabled(false);
  edit.show();
  QTest::qWait(10);
  const QColor window =
      QApplication::palette().color(QPalette::Active, QPalette::Base);
  const QColor disabled =
      QApplication::palette().color(QPalette::Disabled, QPalette::Base);
  ASSERT_NE(window, disabled);  // otherwise this test sees nothing
  const FormEditMargins& margins = edit.margins();
  // Both strips keep the active Base colour although the edit is disabled. They are sampled at the
  // top strip's first row and the bottom strip's last row.
  EXPECT_EQ(window, Pixel(&edit, 100, margins.top_strip.top));
  EXPECT_EQ(window, Pixel(&edit, 100, margins.bottom_strip.bottom - 1));
  EXPECT_EQ(disabled, Pixel(&edit, 100, 20));  // the empty text line
}

TEST_F(CustomControlsTest, GrouplabelBackgroundFollowsItsState) {
  CGrouplabel label(&parent_);
  // Before any colour is set, the background is the palette's Button colour.
  EXPECT_EQ(QApplication::palette().color(QPalette::Button),
            label.BackgroundColor());
  label.setGeometry(0, 0, 200, 20);
  label.SetBackgroundColor(QColor(202, 223, 223));
  label.SetTextColor(QColor(0, 12, 0));
  label.show();
  EXPECT_EQ(QColor(202, 223, 223), Pixel(&label, 190, 2));
  // The text colour is kept in the label's own palette as the active WindowText colour.
  EXPECT_EQ(QColor(0, 12, 0),
            label.palette().color(QPalette::Active, QPalette::WindowText));
  label.setEnabled(false);
  // When disabled, the label paints a fixed grey in place of the colour set above.
  EXPECT_EQ(QColor(200, 200, 200), Pixel(&label, 190, 2));
}

TEST_F(CustomControlsTest, GrouplabelWithoutFontUsesTheParents) {
  parent_.setFont(comm::qtui::PointFont("Arial", 17));
  CGrouplabel label(&parent_);
  // The size is given in tenths of a point, so 100 gives 10.0 points.
  label.SetFont(100, Q("宋体"), true);
  EXPECT_TRUE(label.testAttribute(Qt::WA_SetFont));
  EXPECT_DOUBLE_EQ(10.0, label.font().pointSizeF());
  EXPECT_EQ(Q("宋体"), label.font().family());

  const struct {
    int tenths;
    const char* face;
  } impossible[] = {{0, "宋体"}, {-20, "宋体"}, {100, ""}};
  // A size of zero or below, or an empty face, cannot make a font. Each case first calls SetFont
  // with false. The impossible call must then leave the label with no font of its own, so it
  // inherits the parent's 17-point Arial.
  for (const auto& c : impossible) {
    SCOPED_TRACE(c.tenths);
    label.SetFont(100, Q("宋体"), false);
    label.SetFont(c.tenths, Q(c.face), true);
    EXPECT_FALSE(label.testAttribute(Qt::WA_SetFont));
    EXPECT_EQ(17, label.font().pointSize());
    EXPECT_EQ(parent_.font(), label.font());
  }
}

TEST_F(CustomControlsTest, FlatComboSortsChineseText) {
  // The expected order follows the pinyin readings: hu, shou, yi bao, yi sheng.
  const QStringList pinyin = {Q("护士工作站"), Q("收费"), Q("医保管理"),
                              Q("医生工作站")};
  // Two different insertion orders must give the same sorted list.
  const QStringList orders[] = {
      {Q("收费"), Q("医生工作站"), Q("护士工作站"), Q("医保管理")},
      {Q("医生工作站"), Q("医保管理"), Q("收费"), Q("护士工作站")},
  };
  for (const QStringList& order : orders) {
    CFlatComboBox sorted(&parent_);
    sorted.SetSorted(true);
    CFlatComboBox plain(&parent_);
    QStringList sorted_items;
    QStringList plain_items;
    for (const QString& name : order) {
      sorted.AddString(name);
      const int end = plain.count();
      // When unsorted, AddString appends and returns the new last index, which is the count before
      // the call.
      EXPECT_EQ(end, plain.AddString(name));
    }
    for (int i = 0; i < sorted.count(); ++i) {
      sorted_items << sorted.itemText(i);
      plain_items << plain.itemText(i);
    }
    EXPECT_EQ(pinyin, sorted_items);
    EXPECT_EQ(order, plain_items);
  }

  CFlatComboBox twice(&parent_);
  twice.SetSorted(true);
  twice.addItem(Q("自助机"), 1);
  // This name sorts before the existing item, so it lands at 0 and pushes that item to row 1.
  EXPECT_EQ(0, twice.AddString(Q("普通电脑")));
  EXPECT_EQ(2, twice.AddString(Q("自助机")));  // after the equal item
  // The data 1 given to the first item is still on row 1, so the equal item went after it rather
  // than in its place.
  EXPECT_EQ(1, twice.itemData(1).toInt());
}

TEST_F(CustomControlsTest, FlatComboFieldTakesTheComboColours) {
  CFlatComboBox combo(&parent_);
  combo.setGeometry(10, 10, 160, 24);
  QPalette palette = combo.palette();
  // Base differs from Button and Window, so the sampled pixel shows which role fills the field.
  palette.setColor(QPalette::Base, QColor(255, 255, 255));
  palette.setColor(QPalette::Button, QColor(90, 90, 90));
  palette.setColor(QPalette::Window, QColor(90, 90, 90));
  combo.setPalette(palette);
  combo.show();
  QTest::qWait(10);
  // No item: the field is all background.
  EXPECT_EQ(QColor(255, 255, 255), Pixel(&combo, 40, 12));
}

}  // namespace
}  // namespace tool
}  // namespace varno
