#include "tests/support/display.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <string>

namespace varno_test {
namespace {

// The helpers as the end-to-end tests use them, on a window of this very
// process: a Qt window under the GBK locale the tests run in, with a Chinese
// title.
TEST(VirtualDisplay, FindsTypesIntoAndPhotographsAWindow) {
  VirtualDisplay display;
  std::string error;
  ASSERT_TRUE(display.Start(&error)) << error;
  EXPECT_EQ(std::string(getenv("DISPLAY")), display.name());

  int argc = 1;
  char name[] = "display_test";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  QLineEdit edit;
  edit.setWindowTitle(QString::fromUtf8("授权码获取(测试)"));
  edit.resize(320, 40);
  edit.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));

  std::string window;
  ASSERT_TRUE(WaitForWindow("授权码获取", 5000, &window, getpid()));
  EXPECT_EQ(WindowTitle(window), "授权码获取(测试)");
  EXPECT_EQ(FindWindows("^授权码获取\\(测试\\)$").size(), 1u);
  EXPECT_TRUE(FindWindows("授权码获取", getpid() + 100000).empty());
  EXPECT_FALSE(WaitForWindow("信息公告", 300, &window));

  ASSERT_TRUE(TypeText(window, "abc123"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return edit.text() == "abc123"; }, 5000))
      << edit.text().toStdString();

  const std::string path = ScreenshotDir() + "/virtual_display_test.png";
  remove(path.c_str());
  ASSERT_TRUE(Screenshot(path, window));
  struct stat info = {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_GT(info.st_size, 0);
  remove(path.c_str());

  // A window the program gave no title (Qt names it after the program) is
  // found by its owner with the empty pattern, which every title matches.
  QWindow untitled;
  untitled.resize(320, 40);
  untitled.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&untitled));
  std::string untitled_id;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const std::string& id : FindWindows("", getpid())) {
          if (id != window) untitled_id = id;
        }
        return !untitled_id.empty();
      },
      5000));
  EXPECT_EQ(FindWindows("", getpid()).size(), 2u);
  EXPECT_EQ(FindWindows("授权码获取", getpid()).size(), 1u);

  edit.hide();
  untitled.hide();
  QApplication::processEvents();
  EXPECT_TRUE(WaitForWindowGone("授权码获取", 5000));
  EXPECT_TRUE(WaitForWindowGone("", 5000, getpid()));
}

TEST(WaitUntil, AsksUntilTheConditionHoldsOrTheTimeIsUp) {
  int asked = 0;
  EXPECT_TRUE(WaitUntil([&] { return ++asked == 3; }, 5000));
  EXPECT_EQ(asked, 3);

  asked = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitUntil([&] { return ++asked < 0; }, 300));
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(300));
  EXPECT_GE(asked, 3);
}

}  // namespace
}  // namespace varno_test
