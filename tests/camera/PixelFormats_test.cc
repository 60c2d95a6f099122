#include "camera/PixelFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using varno::camera::Bgrx32ToRgb;
using varno::camera::YuyvToRgb;

struct ColourCase {
  const char* name;
  unsigned char y, u, v;
  unsigned char r, g, b;
};

// BT.601 studio range: Y 16..235, U and V centred on 128.
TEST(YuyvToRgb, ConvertsColours) {
  const ColourCase cases[] = {
      {"black", 16, 128, 128, 0, 0, 0},
      {"white", 235, 128, 128, 255, 255, 255},
      {"grey", 126, 128, 128, 128, 128, 128},
      {"red", 81, 90, 240, 255, 0, 0},
      {"green", 145, 54, 34, 0, 255, 0},
      {"blue", 41, 240, 110, 0, 0, 255},
      {"below black clamps", 0, 128, 128, 0, 0, 0},
      {"above white clamps", 255, 128, 128, 255, 255, 255},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned char pair[] = {c.y, c.u, c.y, c.v};
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(YuyvToRgb(pair, sizeof(pair), 2, 1, 4, &rgb));
    ASSERT_EQ(6u, rgb.size());
    for (int pixel = 0; pixel < 2; ++pixel) {
      EXPECT_NEAR(c.r, rgb[pixel * 3], 2);
      EXPECT_NEAR(c.g, rgb[pixel * 3 + 1], 2);
      EXPECT_NEAR(c.b, rgb[pixel * 3 + 2], 2);
    }
  }
}

// Each pixel of a pair has its own brightness; rows start `bytes_per_line`
// apart and the padding after a row is skipped.
TEST(YuyvToRgb, KeepsPixelOrderAndSkipsRowPadding) {
  const unsigned char picture[] = {
      16,  128, 235, 128, 0xEE, 0xEE,  // row 0: black, white, padding
      235, 128, 16,  128, 0xEE, 0xEE,  // row 1: white, black, padding
  };
  std::vector<unsigned char> rgb;
  ASSERT_TRUE(YuyvToRgb(picture, sizeof(picture), 2, 2, 6, &rgb));
  const std::vector<unsigned char> expected = {
      0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0,
  };
  EXPECT_EQ(expected, rgb);
}

TEST(YuyvToRgb, OddWidthUsesTheFirstHalfOfTheLastPair) {
  const unsigned char picture[] = {235, 128, 235, 128, 16, 128, 235, 128};
  std::vector<unsigned char> rgb;
  ASSERT_TRUE(YuyvToRgb(picture, sizeof(picture), 3, 1, 8, &rgb));
  const std::vector<unsigned char> expected = {255, 255, 255, 255, 255,
                                               255, 0,   0,   0};
  EXPECT_EQ(expected, rgb);
}

TEST(YuyvToRgb, RefusesWhatCannotHoldThePicture) {
  const std::vector<unsigned char> untouched = {1, 2, 3};
  const unsigned char picture[16] = {};
  struct Case {
    const char* name;
    size_t size;
    int width, height, bytes_per_line;
  };
  const Case cases[] = {
      {"last row cut short", 11, 2, 2, 8},
      {"rows narrower than the width", 16, 4, 2, 4},
      {"zero width", 16, 0, 2, 8},
      {"zero height", 16, 2, 0, 8},
      {"negative row length", 16, 2, 2, -8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> rgb = untouched;
    EXPECT_FALSE(
        YuyvToRgb(picture, c.size, c.width, c.height, c.bytes_per_line, &rgb));
    EXPECT_EQ(untouched, rgb);
  }
  // The last row needs no padding after it.
  std::vector<unsigned char> rgb;
  EXPECT_TRUE(YuyvToRgb(picture, 12, 2, 2, 8, &rgb));
}

// Two rows of two pixels, blue-green-red-unused, each row padded to 12
// bytes: the first row red then green, the second blue then white.
const unsigned char kBgrxRows[] = {0,   0,   255, 9, 0,   255, 0, 9,
                                   7,   7,   7,   7, 255, 0,   0, 9,
                                   255, 255, 255, 9, 7,   7,   7, 7};
const std::vector<unsigned char> kRgbTopDown = {255, 0, 0,   0,   255, 0,
                                                0,   0, 255, 255, 255, 255};

TEST(Bgrx32ToRgb, SwapsToRedGreenBlueAndSkipsRowPadding) {
  std::vector<unsigned char> rgb;
  ASSERT_TRUE(Bgrx32ToRgb(kBgrxRows, 12, 2, 2, &rgb));
  EXPECT_EQ(kRgbTopDown, rgb);
}

// Stored bottom-up: the top row is the last in the buffer, and the stride
// steps back.
TEST(Bgrx32ToRgb, ReadsBottomUpPicturesTopRowFirst) {
  unsigned char flipped[sizeof(kBgrxRows)];
  std::copy(kBgrxRows + 12, kBgrxRows + 24, flipped);
  std::copy(kBgrxRows, kBgrxRows + 12, flipped + 12);
  std::vector<unsigned char> rgb;
  ASSERT_TRUE(Bgrx32ToRgb(flipped + 12, -12, 2, 2, &rgb));
  EXPECT_EQ(kRgbTopDown, rgb);
}

TEST(Bgrx32ToRgb, RefusesRowsShorterThanThePicture) {
  std::vector<unsigned char> rgb = {1, 2, 3};
  EXPECT_FALSE(Bgrx32ToRgb(kBgrxRows, 7, 2, 2, &rgb));
  EXPECT_FALSE(Bgrx32ToRgb(kBgrxRows, 12, 0, 2, &rgb));
  EXPECT_FALSE(Bgrx32ToRgb(kBgrxRows, 12, 2, 0, &rgb));
  EXPECT_EQ((std::vector<unsigned char>{1, 2, 3}), rgb);
}

}  // namespace
