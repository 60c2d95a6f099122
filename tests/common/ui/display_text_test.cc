#include "common/ui/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace comm {
namespace ui {
namespace {

TEST(CutForDisplay, CutsBetweenCharactersWithAnEllipsis) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const struct {
    std::string text;
    size_t max_bytes;
    std::string shown;
  } cases[] = {
      {"", 4, ""},
      {"abcd", 4, "abcd"},
      {"abcde", 4, "abcd" + ellipsis},
      // "无需" is six bytes; a cut at five or four keeps one character.
      {"无需", 6, "无需"},
      {"无需再", 5, "无" + ellipsis},
      {"无需再", 4, "无" + ellipsis},
      {"无需再", 2, ellipsis},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.shown, CutForDisplay(c.text, c.max_bytes))
        << c.text << " / " << c.max_bytes;
  }
}

}  // namespace
}  // namespace ui
}  // namespace comm
