/*
 * Tests LetterboxRect, which fits a picture into an area while keeping its proportions, centres it
 * between equal margins using integer arithmetic, and returns an all-zero rectangle when any size
 * is zero or negative.
 */
#include "standard/source/ui/CameraLayout.h"

#include <gtest/gtest.h>

namespace {

using varno::ui::LetterboxRect;

// Each case gives the area size, the picture size and the rectangle expected for them.
struct LetterboxCase {
  const char* name;
  int area_width, area_height, picture_width, picture_height;
  int x, y, width, height;
};

TEST(LetterboxRect, KeepsProportionsBetweenEqualMargins) {
  // For "products beyond int", 40000 × 60000 is larger than INT_MAX, so the sizes must be
  // multiplied in wider arithmetic: height = 40000 × 30000 / 60000 = 20000, and y = (40000 −
  // 20000) / 2 = 10000.
  const LetterboxCase cases[] = {
      {"wide picture fills the width", 200, 200, 640, 480, 0, 25, 200, 150},
      {"tall picture fills the height", 200, 200, 480, 640, 25, 0, 150, 200},
      {"square in square fills both", 200, 200, 100, 100, 0, 0, 200, 200},
      {"square in a wide area", 300, 200, 50, 50, 50, 0, 200, 200},
      {"square in a tall area", 200, 300, 50, 50, 0, 50, 200, 200},
      {"same proportions fill the height", 320, 240, 640, 480, 0, 0, 320, 240},
      // 10 × 1 / 3 = 3 rows drawn; (10 − 3) / 2 = 3 rows above.
      {"integer division", 10, 10, 3, 1, 0, 3, 10, 3},
      {"odd margin rounds down", 201, 100, 100, 100, 50, 0, 100, 100},
      {"products beyond int", 40000, 40000, 60000, 30000, 0, 10000, 40000,
       20000},
  };
  for (const LetterboxCase& c : cases) {
    SCOPED_TRACE(c.name);
    const varno::ui::PictureRect rect = LetterboxRect(
        c.area_width, c.area_height, c.picture_width, c.picture_height);
    EXPECT_EQ(c.x, rect.x);
    EXPECT_EQ(c.y, rect.y);
    EXPECT_EQ(c.width, rect.width);
    EXPECT_EQ(c.height, rect.height);
  }
}

TEST(LetterboxRect, NothingToDrawGivesAnEmptyRectangle) {
  // A zero or negative size in either the area or the picture leaves nothing to draw.
  const int sizes[][4] = {
      {200, 200, 0, 480}, {200, 200, 640, 0},  {0, 200, 640, 480},
      {200, 0, 640, 480}, {200, 200, -1, 480},
  };
  for (const auto& s : sizes) {
    const varno::ui::PictureRect rect = LetterboxRect(s[0], s[1], s[2], s[3]);
    EXPECT_EQ(0, rect.x);
    EXPECT_EQ(0, rect.y);
    EXPECT_EQ(0, rect.width);
    EXPECT_EQ(0, rect.height);
  }
}

}  // namespace
