#include "tests/support/display.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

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

  edit.hide();
  QApplication::processEvents();
  EXPECT_TRUE(WaitForWindowGone("授权码获取", 5000));
}

}  // namespace
}  // namespace varno_test
