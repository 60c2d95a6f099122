/*
 * Table-driven tests of AuthMode parsing: a text of a letter and eight flag characters gives
 * validity, whether every method is required, and a bitmask of methods. HasMethod is then checked
 * against single flags.
 */
#include "standard/source/auth/AuthMode.h"

#include <gtest/gtest.h>

#include <string>

namespace varno {
namespace {

// One row: the input text and the expected validity, all-required flag and method bits.
struct ModeCase {
  std::string text;
  bool valid;
  bool all_required;
  unsigned bits;
};

class AuthModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(AuthModeTest, ReadsKindAndFlags) {
  const ModeCase& c = GetParam();
  AuthMode mode(c.text);
  EXPECT_EQ(c.valid, mode.IsValid()) << c.text;
  EXPECT_EQ(c.all_required, mode.IsAllRequired()) << c.text;
  EXPECT_EQ(c.bits, mode.method_bits()) << c.text;
  EXPECT_EQ(c.bits == 0, mode.HasNoMethod()) << c.text;
}

// The rows show that "B" turns on all-required and "A" does not. Each of the eight positions is
// one bit: all ones give 255 and the last position gives 1. A lowercase or other letter, or a
// length other than nine, makes the whole text invalid.
INSTANTIATE_TEST_SUITE_P(
    Texts, AuthModeTest,
    ::testing::Values(
        ModeCase{"A00000000", true, false, 0},
        ModeCase{"A10000000", true, false, AuthMode::kPassword},
        ModeCase{"B11000000", true, true, AuthMode::kPassword | AuthMode::kCard},
        ModeCase{"A00100000", true, false, AuthMode::kFace},
        ModeCase{"A00000001", true, false, 1},
        ModeCase{"B11111111", true, true, 255},
        // Any character other than "1" clears its flag.
        ModeCase{"A1x000000", true, false, AuthMode::kPassword},
        ModeCase{"A2222222Y", true, false, 0},
        // Malformed: nothing is set.
        ModeCase{"a10000000", false, false, 0},
        ModeCase{"C10000000", false, false, 0},
        ModeCase{"A1000000", false, false, 0},
        ModeCase{"A100000000", false, false, 0},
        ModeCase{"B1100000", false, false, 0},
        ModeCase{"", false, false, 0}));

// "B01000000" sets only the second position, which maps to kCard.
TEST(AuthMode, FlagsOfPasswordAndCardPositions) {
  AuthMode mode("B01000000");
  EXPECT_FALSE(mode.HasMethod(AuthMode::kPassword));
  EXPECT_TRUE(mode.HasMethod(AuthMode::kCard));
  EXPECT_FALSE(mode.HasMethod(AuthMode::kFace));
}

}  // namespace
}  // namespace varno
