// Business and settlement requests through the C functions: the buffer rule,
// the on-demand login, the request check, the wire in JSON and XML, the test
// environment and the bulletins.

#include <gtest/gtest.h>

#include <string>

#include "common/codec/crypto.h"
#include "common/json/json.h"
#include "tests/standard/e2e/e2e_fixture.h"

namespace varno_e2e {
namespace {

using BusinessTest = E2eTest;

const char kInList[] = "F01.01.01.01";
const char kInsufficient[] = "Insufficient output memory: return data's size:";

Json::Value Data(const char* name, const char* value) {
  Json::Value data(Json::objectValue);
  data[name] = value;
  return data;
}

TEST_F(BusinessTest, ResultBufferMustExceedTheReply) {
  RunHis([](const Host& his) {
    const std::string request = Request(kInList, Data("x", "1"));
    Call whole = his.Business(request);
    ASSERT_EQ(0, whole.rc) << whole.error;
    const int n = static_cast<int>(whole.result.size());
    const std::string too_small = kInsufficient + std::to_string(n);
    for (int size : {n, n - 1, 1, 0, -1, -100000}) {
      Call call = his.Business(request, size);
      EXPECT_EQ(-1, call.rc) << size;
      EXPECT_EQ(too_small, call.error) << size;
    }
    Call fits = his.Business(request, n + 1);
    EXPECT_EQ(0, fits.rc) << fits.error;
    EXPECT_EQ(whole.result, fits.result);
    // A too-small buffer is not a failed login.
    EXPECT_EQ("1", his.LoginState());
  });
}

TEST_F(BusinessTest, FirstRequestLogsInAndTravelsWithoutCredentials) {
  RunHis([](const Host& his) {
    EXPECT_EQ("0", his.LoginState());
    ASSERT_EQ(0, his.Business(Request(kInList, Data("n", "1"))).rc);
    EXPECT_EQ("1", his.LoginState());
    ASSERT_EQ(0, his.Business(Request(kInList, Data("n", "2"))).rc);
  });
  auto posts = Journal(kInList);
  ASSERT_EQ(2u, posts.size());
  EXPECT_FALSE(posts[0].request.isMember("usr"));
  EXPECT_FALSE(posts[0].request.isMember("pwd"));
  // Logged in: the credentials are neither read nor removed.
  EXPECT_EQ("hosp01", posts[1].request["usr"].asString());
  EXPECT_EQ("pw01", posts[1].request["pwd"].asString());
  for (const auto& post : posts) {
    EXPECT_FALSE(post.request["bkeb20"].asString().empty());
    EXPECT_EQ(32u, post.request["bke728"].asString().size());
  }
  EXPECT_EQ(1u, Journal("F04.10.04.05").size());
  EXPECT_EQ(1u, Journal("F04.10.04.01").size());
}

TEST_F(BusinessTest, FailedOnDemandLoginIsTriedAgainNextTime) {
  RunHis([](const Host& his) {
    Call call = his.Business(Request(kInList, Json::Value(), "hosp01", "bad"));
    EXPECT_EQ(-1, call.rc);
    EXPECT_EQ("0", his.LoginState());
    EXPECT_EQ(0, his.Business(Request(kInList, Json::Value())).rc);
  });
  EXPECT_EQ(2u, Journal("F04.10.04.05").size());
  EXPECT_EQ(1u, Journal(kInList).size());
}

TEST_F(BusinessTest, RequestCheckFollowsListMultipleFlagAndProofKind) {
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    // Not in the list, no proof kind: the card check, and no card reader
    // lies beside the library.
    Call card = his.Business(Request("F09.09.09.09", Json::Value()));
    EXPECT_EQ(-1, card.rc);
    EXPECT_FALSE(card.error.empty());
    EXPECT_EQ(-1,
              his.Business(Request("F09.09.09.09", Data("_Multiple_Falg", "01")))
                  .rc);
    EXPECT_EQ(
        "unidentify column[bke284] (the request's data.bke284 is "
        "\"03\": \"01\" or none for the insurance card, \"02\" or "
        "\"06\" for an electronic certificate, \"20\" for neither, or a "
        "funid from the organisation's function list)",
        his.Business(Request("F09.09.09.09", Data("bke284", "03"))).error);
    // Skipped by the multiple flag, passed by kind "20".
    EXPECT_EQ(0,
              his.Business(Request("F09.09.09.09", Data("_Multiple_Falg", "1")))
                  .rc);
    EXPECT_EQ(0, his.Business(Request("F09.09.09.08", Data("bke284", "20"))).rc);
    EXPECT_EQ("1", his.LoginState());
  });
  EXPECT_EQ(1u, Journal("F09.09.09.09").size());
  EXPECT_EQ(1u, Journal("F09.09.09.08").size());
}

TEST_F(BusinessTest, SettlementIsSignedAndTravelsAsXmlByDefault) {
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Business(Request(kInList, Json::Value())).rc);
    Call settle = his.Settle(Request(kInList, Data("aac002", "350102")));
    EXPECT_EQ(0, settle.rc) << settle.error;
    EXPECT_NE(std::string::npos, settle.result.find("350102"));
  });
  auto business = Journal(kInList);
  ASSERT_EQ(2u, business.size());
  const auto& settle = business[1];
  EXPECT_EQ("/settle", settle.path);
  EXPECT_EQ("xml", settle.form);
  const std::string terminal = business[0].request["bke728"].asString();
  const std::string code = business[0].request["bkeb20"].asString();
  EXPECT_EQ(terminal + "#" + code, settle.deciphered["acsign"].asString());
  EXPECT_FALSE(settle.request.isMember("bkeb20"));
  EXPECT_FALSE(settle.request.isMember("bke728"));
  EXPECT_EQ("hosp01", settle.request["usr"].asString());
  // Not enciphered on the settlement road.
  EXPECT_EQ("350102", settle.request["data"]["aac002"].asString());
}

TEST_F(BusinessTest, SettlementAsJsonWhenAskedFor) {
  Json::Value settings;
  settings["settle_xml_format"] = "0";
  WriteManifest(settings);
  RunHis([](const Host& his) {
    Call settle = his.Settle(Request(kInList, Json::Value()));
    EXPECT_EQ(0, settle.rc) << settle.error;
    Json::Value reply;
    ASSERT_TRUE(comm::ParseJson(settle.result, &reply)) << settle.result;
    EXPECT_EQ("1", reply["flag"].asString());
  });
  auto settle = Journal(kInList);
  ASSERT_EQ(1u, settle.size());
  EXPECT_EQ("json", settle[0].form);
  EXPECT_EQ("/settle", settle[0].path);
  EXPECT_FALSE(settle[0].deciphered["acsign"].asString().empty());
}

TEST_F(BusinessTest, TestEnvironmentRewritesFunctionIdentifiers) {
  Json::Value settings;
  settings["env"] = "test";
  settings["settle_xml_format"] = "0";
  WriteManifest(settings);
  RunHis([](const Host& his) {
    EXPECT_EQ(0, his.Business(Request(kInList, Json::Value())).rc);
    EXPECT_EQ(0, his.Settle(Request("yb04.07.01.04", Data("bke284", "20"))).rc);
  });
  EXPECT_EQ(1u, Journal("T04.10.04.05").size());
  EXPECT_EQ(1u, Journal("T04.10.04.01").size());
  EXPECT_EQ(1u, Journal("T01.01.01.01").size());
  EXPECT_EQ(1u, Journal("test04.07.01.04").size());
  EXPECT_TRUE(Journal("F04.10.04.05").empty());
}

TEST_F(BusinessTest, XmlModeCarriesChineseBothWays) {
  Json::Value settings;
  settings["xml_format"] = "1";
  WriteManifest(settings);
  const std::string gbk_name = "\xD5\xC5\xC8\xFD";  // 张三 in GBK
  RunHis([&](const Host& his) {
    Json::Value data(Json::objectValue);
    std::string request = Request(kInList, data);
    // The HIS writes GBK bytes into its JSON text.
    request.insert(request.find("\"data\":{") + 8,
                   "\"name\":\"" + gbk_name + "\"");
    Call call = his.Business(request);
    ASSERT_EQ(0, call.rc) << call.error;
    EXPECT_NE(std::string::npos, call.result.find(gbk_name)) << call.result;
  });
  auto posts = Journal(kInList);
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ("xml", posts[0].form);
  EXPECT_NE(std::string::npos, posts[0].body.find(gbk_name));
  EXPECT_EQ("\xE5\xBC\xA0\xE4\xB8\x89",
            posts[0].request["data"]["name"].asString());
}

TEST_F(BusinessTest, BulletinIsStoredOnlyWhenTheOperatorSaysDoNotRemind) {
  Json::Value script;
  script["bulletin"].append("do_not_remind");
  UseScriptedUi(script);
  RunHis([](const Host& his) {
    EXPECT_EQ(0, his.Authorization("bulletin", "pw").rc);
    // The same id again: not shown.
    EXPECT_EQ(0, his.Authorization("bulletin", "pw").rc);
  });
  auto log = UiLog();
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ("message", log[0]["kind"].asString());
  EXPECT_EQ("\xE4\xBB\x8A\xE6\x99\x9A\xE7\xB3\xBB\xE7\xBB\x9F\xE7\xBB\xB4"
            "\xE6\x8A\xA4",  // 今晚系统维护
            log[0]["text"].asString());
  EXPECT_EQ("bulletin", log[1]["kind"].asString());
  EXPECT_EQ("\xE6\x96\xB0\xE7\x9A\x84\xE5\x85\xAC\xE5\x91\x8A",  // 新的公告
            log[1]["text"].asString());
  EXPECT_EQ("message", log[2]["kind"].asString());
  Json::Value user;
  ASSERT_TRUE(comm::ParseJson(ReadFile(dir() + "manifest.json.user"), &user));
  EXPECT_EQ("NOTE-7", user["boardid"].asString());
}

TEST_F(BusinessTest, ClosedBulletinComesAgain) {
  Json::Value script;
  script["bulletin"].append("close");
  UseScriptedUi(script);
  RunHis([](const Host& his) {
    EXPECT_EQ(0, his.Authorization("bulletin", "pw").rc);
    EXPECT_EQ(0, his.Authorization("bulletin", "pw").rc);
  });
  int bulletins = 0;
  for (const auto& line : UiLog()) {
    if (line["kind"].asString() == "bulletin") ++bulletins;
  }
  EXPECT_EQ(2, bulletins);
  EXPECT_FALSE(FileExists(dir() + "manifest.json.user"));
}

TEST_F(BusinessTest, WithoutUiModuleBulletinsAndNoticesOnlyReachTheLog) {
  RunHis([](const Host& his) {
    EXPECT_EQ(0, his.Authorization("bulletin", "pw").rc);
    EXPECT_EQ("1", his.LoginState());
  });
  EXPECT_FALSE(FileExists(dir() + "manifest.json.user"));
}

}  // namespace
}  // namespace varno_e2e
