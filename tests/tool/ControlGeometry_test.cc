/*
 * Checks the pure geometry behind the custom controls: how a form edit box centres its text line
 * and places two strips above and below it inside the window's border, how dialog base units come
 * from a font's alphabet width, and how a dialog-unit rectangle becomes pixels. Each test is a
 * table of cases or a few direct calls, and no window is created.
 */
#include "tool/source/ui/ControlGeometry.h"

#include <gtest/gtest.h>

namespace varno {
namespace tool {
namespace {

// Compares edge by edge so that a failure names the edge that differs.
void ExpectRect(const PixelRect& expected, const PixelRect& actual) {
  EXPECT_EQ(expected.left, actual.left);
  EXPECT_EQ(expected.top, actual.top);
  EXPECT_EQ(expected.right, actual.right);
  EXPECT_EQ(expected.bottom, actual.bottom);
}

TEST(FormEditMargins, TextLineCentredBetweenStrips) {
  // The border on each side is half the difference between window and client on that axis. The top
  // strip runs down from the top border, and the bottom strip runs up to the client's bottom edge.
  // In "wider side border" the side border is (56 - 50) / 2 = 3 and the top one is (24 - 20) / 2 =
  // 2, so both strips start at x 3. Their tops are at y 2 and 2 + 20 - 4 = 18.
  const struct {
    const char* name;
    int text_height;
    int client_width, client_height, window_width, window_height;
    int offset;
    PixelRect top_strip;
    PixelRect bottom_strip;
  } cases[] = {
      // O = (18 - 14) / 2; the border is 2 pixels all round.
      {"even space", 14, 100, 18, 104, 22, 2, {2, 2, 102, 4}, {2, 18, 102, 20}},
      // O = 5 / 2 = 2; each strip takes the odd pixel's side of the line.
      {"odd space", 13, 100, 18, 104, 22, 2, {2, 2, 102, 5}, {2, 17, 102, 20}},
      {"no border", 12, 50, 20, 50, 20, 4, {0, 0, 50, 4}, {0, 16, 50, 20}},
      {"wider side border",
       12,
       50,
       20,
       56,
       24,
       4,
       {3, 2, 53, 6},
       {3, 18, 53, 22}},
      {"line fills the field",
       18,
       100,
       18,
       104,
       22,
       0,
       {2, 2, 102, 2},
       {2, 20, 102, 20}},
      // Not provided for by the rule: O is 0 and both strips are empty.
      {"field lower than the line",
       20,
       100,
       18,
       104,
       22,
       0,
       {2, 2, 102, 2},
       {2, 22, 102, 22}},
  };
  for (const auto& c : cases) {
    // Names the failing row in the gtest output.
    SCOPED_TRACE(c.name);
    const FormEditMargins margins =
        ComputeFormEditMargins(c.text_height, c.client_width, c.client_height,
                               c.window_width, c.window_height);
    EXPECT_EQ(c.offset, margins.offset);
    ExpectRect(c.top_strip, margins.top_strip);
    ExpectRect(c.bottom_strip, margins.bottom_strip);
  }
}

TEST(DialogUnits, BaseUnitsRoundTheAverageWidth) {
  const struct {
    int alphabet_width;
    int x;
  } cases[] = {{312, 6}, {325, 6}, {338, 7}, {350, 7}, {364, 7}, {365, 7}};
  for (const auto& c : cases) {
    const DialogBaseUnits base = BaseUnitsFromFont(c.alphabet_width, 15);
    EXPECT_EQ(c.x, base.x) << c.alphabet_width;
    EXPECT_EQ(15, base.y);
  }
}

TEST(DialogUnits, TemplateRectangleInPixels) {
  const DialogBaseUnits base{6, 12};
  // 1.5 pixels per unit both ways; halves round up.
  ExpectRect({0, 0, 516, 435}, DialogUnitsToPixels(base, 0, 0, 344, 290));
  // Width and height are rounded on their own and then added to the rounded corner. Top 7 × 1.5 =
  // 10.5 → 11 and height 109 × 1.5 = 163.5 → 164 give a bottom of 175, not round(116 × 1.5) = 174.
  ExpectRect({11, 11, 506, 175}, DialogUnitsToPixels(base, 7, 7, 330, 109));
  const DialogBaseUnits wide{7, 14};
  // With base units 7 and 14, one unit is 1.75 pixels both ways. Left is 65 × 1.75 = 113.75 → 114,
  // width is 50 × 1.75 = 87.5 → 88, and right is 114 + 88 = 202.
  ExpectRect({114, 137, 202, 158}, DialogUnitsToPixels(wide, 65, 78, 50, 12));
}

}  // namespace
}  // namespace tool
}  // namespace varno
