#include "tests/support/display.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace varno_test {
namespace {

TEST(VirtualDisplay, StartsAndTakesAScreenshot) {
  VirtualDisplay display;
  std::string error;
  ASSERT_TRUE(display.Start(&error)) << error;
  EXPECT_EQ(std::string(getenv("DISPLAY")), display.name());

  const std::string path = ScreenshotDir() + "/virtual_display_test.png";
  remove(path.c_str());
  ASSERT_TRUE(Screenshot(path));
  struct stat info = {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_GT(info.st_size, 0);
  remove(path.c_str());

  std::string window;
  EXPECT_FALSE(WaitForWindow("no such window title", 300, &window));
  EXPECT_TRUE(WaitForWindowGone("no such window title", 300));
}

}  // namespace
}  // namespace varno_test
