// The code page the HIS speaks: his_code_page against a UTF-8 environment,
// a host that sets its own locale, and a setting that names no set.

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "tests/standard/e2e/e2e_fixture.h"

namespace varno_e2e {
namespace {

using CodePageTest = E2eTest;

const char kEcho[] = "F01.01.01.01";
const char kNameGbk[] = "\xD5\xC5\xC8\xFD";             // 张三
const char kNameUtf8[] = "\xE5\xBC\xA0\xE4\xB8\x89";    // 张三
const char kBadPasswordUtf8[] = "\xE5\xAF\x86\xE7\xA0\x81";  // 密码
const char kBadPasswordGbk[] = "\xC3\xDC\xC2\xEB";           // 密码

// A request whose data carries the name as the HIS's bytes.
std::string RequestWithName(const std::string& name) {
  std::string request = Request(kEcho, Json::Value(Json::objectValue));
  request.insert(request.find("\"data\":{") + 8,
                 "\"name\":\"" + name + "\"");
  return request;
}

// What a HIS that speaks GBK sees: its Chinese text reaches the service as
// the same characters, and the reply and the error texts come back in GBK.
void SpeakGbk(const Host& his) {
  Call refused = his.Authorization("hosp01", "wrong");
  EXPECT_EQ(-1, refused.rc);
  EXPECT_NE(std::string::npos, refused.error.find(kBadPasswordGbk))
      << refused.error;
  EXPECT_EQ(std::string::npos, refused.error.find(kBadPasswordUtf8))
      << refused.error;
  Call call = his.Business(RequestWithName(kNameGbk));
  ASSERT_EQ(0, call.rc) << call.error;
  EXPECT_NE(std::string::npos, call.result.find(kNameGbk)) << call.result;
  EXPECT_EQ(std::string::npos, call.result.find(kNameUtf8)) << call.result;
}

TEST_F(CodePageTest, SettingGbkUnderAUtf8Locale) {
  Json::Value settings;
  settings["his_code_page"] = "GBK";
  WriteManifest(settings);
  set_his_locale("zh_CN.UTF-8");
  RunHis(SpeakGbk);
  auto posts = Journal(kEcho);
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ("json", posts[0].form);
  EXPECT_EQ(kNameUtf8, posts[0].request["data"]["name"].asString());
}

TEST_F(CodePageTest, HostThatSetsItsOwnLocaleIsTakenInIt) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows HIS speaks the system's ANSI code page, whatever "
                  "locale it sets";
#endif
  WriteManifest();
  set_his_locale("zh_CN.UTF-8");
  RunHis([](const Host& his) {
    // After the library was loaded, before the first call, as a HIS ported
    // from Windows does at start-up.
    ASSERT_NE(nullptr, std::setlocale(LC_ALL, "zh_CN.GBK"));
    SpeakGbk(his);
  });
  auto posts = Journal(kEcho);
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ(kNameUtf8, posts[0].request["data"]["name"].asString());
}

TEST_F(CodePageTest, SettingComesBeforeTheHostsLocale) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows HIS speaks the system's ANSI code page, whatever "
                  "locale it sets";
#endif
  Json::Value settings;
  settings["his_code_page"] = "utf-8";
  WriteManifest(settings);
  RunHis([](const Host& his) {
    ASSERT_NE(nullptr, std::setlocale(LC_ALL, "zh_CN.GBK"));
    Call call = his.Business(RequestWithName(kNameUtf8));
    ASSERT_EQ(0, call.rc) << call.error;
    EXPECT_NE(std::string::npos, call.result.find(kNameUtf8)) << call.result;
  });
  auto posts = Journal(kEcho);
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ(kNameUtf8, posts[0].request["data"]["name"].asString());
}

TEST_F(CodePageTest, UnknownCodePageFailsEveryCallBeforeAnythingIsSent) {
  Json::Value settings;
  settings["his_code_page"] = "GBKK";
  WriteManifest(settings);
  const std::string manifest = dir() + "manifest.json";
  RunHis([&](const Host& his) {
    const std::string expected =
        "his_code_page \"GBKK\" in " + manifest +
        " is no character set this system can convert (use a name such as "
        "\"GBK\" or \"UTF-8\", or remove it to follow the locale)";
    const Call calls[] = {
        his.Authorization("hosp01", "pw01"),
        his.Business(RequestWithName(kNameGbk)),
        his.Settle(Request(kEcho, Json::Value(Json::objectValue))),
        his.FunidList("hosp01", "pw01"),
        his.CardNoExist("C001"),
    };
    for (const Call& call : calls) {
      EXPECT_EQ(-1, call.rc);
      EXPECT_EQ(expected, call.error);
    }
    EXPECT_EQ("0", his.LoginState());
  });
  EXPECT_TRUE(Journal().empty());
}

}  // namespace
}  // namespace varno_e2e
