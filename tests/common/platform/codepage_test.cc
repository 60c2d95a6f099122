// The choice of the code page the HIS speaks on Linux: the locale the host
// sets itself, the environment's, and the conversions following it. The
// rules every system shares are in codepage_rules_test.cc.

#include "common/platform/codepage.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "common/codec/text.h"

namespace comm {
namespace platform {
namespace {

// "医保" in each form.
const char kUtf8[] = "\xE5\x8C\xBB\xE4\xBF\x9D";
const char kGbk[] = "\xD2\xBD\xB1\xA3";

// The host locale whose set differs from the environment's, so that a
// choice taking the wrong one shows.
struct OtherLocale {
  const char* name;
  const char* charset;
};

OtherLocale OtherThanEnvironment() {
  if (EnvironmentCharset() == "GBK") return {"zh_CN.UTF-8", "UTF-8"};
  return {"zh_CN.GBK", "GBK"};
}

// Sets the host's LC_CTYPE for one test and restores "C" (what a program
// that never calls setlocale has) and the module's choice after it.
class HostLocale : public ::testing::Test {
 protected:
  void TearDown() override {
    std::setlocale(LC_CTYPE, "C");
    UseHisCharset("");
  }
  void Set(const char* name) {
    ASSERT_NE(nullptr, std::setlocale(LC_CTYPE, name))
        << name << " is not installed (scripts/setup-deps generates it)";
  }
};

TEST_F(HostLocale, WithoutSettingOrHostLocaleTheEnvironmentDecides) {
  for (const char* setting : {"", " ", "\t\n"}) {
    CodePageChoice choice;
    ASSERT_TRUE(ChooseCodePage(setting, &choice));
    EXPECT_EQ(EnvironmentCharset(), choice.charset);
    EXPECT_EQ(CodePageSource::kEnvironment, choice.source);
  }
  Set("POSIX");
  EXPECT_EQ("", HostLocaleCharset());
  EXPECT_EQ(EnvironmentCharset(), HisCharset());
}

TEST_F(HostLocale, HostsOwnLocaleComesBeforeTheEnvironment) {
  const OtherLocale other = OtherThanEnvironment();
  Set(other.name);
  CodePageChoice choice;
  ASSERT_TRUE(ChooseCodePage("", &choice));
  EXPECT_EQ(other.charset, choice.charset);
  EXPECT_EQ(CodePageSource::kHostLocale, choice.source);
  // Followed per call: the host may set its locale after loading us.
  EXPECT_EQ(other.charset, HisCharset());
  Set("C");
  EXPECT_EQ(EnvironmentCharset(), HisCharset());
}

TEST_F(HostLocale, SettingComesBeforeTheHostsLocale) {
  Set("zh_CN.UTF-8");
  CodePageChoice choice;
  ASSERT_TRUE(ChooseCodePage("GBK", &choice));
  EXPECT_EQ("GBK", choice.charset);
  EXPECT_EQ(CodePageSource::kSetting, choice.source);
}

TEST_F(HostLocale, ConversionsFollowTheChosenCodePage) {
  UseHisCharset("GBK");
  EXPECT_EQ("GBK", HisCharset());
  EXPECT_EQ(kUtf8, AnsiToUtf8(kGbk));
  EXPECT_EQ(kGbk, Utf8ToAnsi(kUtf8));
  EXPECT_EQ(u"\u533B\u4FDD", AnsiToWide(kGbk));
  // A host locale set later does not override the chosen one...
  Set("zh_CN.UTF-8");
  EXPECT_EQ(kGbk, Utf8ToAnsi(kUtf8));
  UseHisCharset("UTF-8");
  EXPECT_EQ(kUtf8, Utf8ToAnsi(kUtf8));
  EXPECT_EQ(kUtf8, AnsiToUtf8(kUtf8));
  // ...and without one the conversions follow the host's locale again.
  UseHisCharset("");
  Set("zh_CN.GBK");
  EXPECT_EQ(kUtf8, AnsiToUtf8(kGbk));
}

}  // namespace
}  // namespace platform
}  // namespace comm
