// What a careless HIS or a failing service can do to the library through the
// C functions: none of it may crash the host, and a failed call leaves the
// login state as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/codec/crypto.h"
#include "tests/standard/e2e/e2e_fixture.h"

namespace varno_e2e {
namespace {

using BadInputTest = E2eTest;

const char kInList[] = "F01.01.01.01";

struct InvalidCase {
  const char* request;
  std::string message;
};

// The texts of a credential that is not a text: the words a HIS matches on,
// then the member and what it holds.
std::string NoOrgName(const char* held) {
  return std::string(
             "param require orgname (the request's top-level \"usr\", "
             "the organisation's account, must be a text; it is ") +
         held + ")";
}
std::string NoOrgPwd(const char* held) {
  return std::string(
             "param require orgpwd (the request's top-level \"pwd\", "
             "the organisation's password, must be a text; it is ") +
         held + ")";
}

TEST_F(BadInputTest, ValidationMessagesInTheirOrder) {
  RunHis([](const Host& his) {
    const InvalidCase cases[] = {
        {"", "Invalid Json Format!"},
        {"not json", "Invalid Json Format!"},
        {"{\"funid\":", "Invalid Json Format!"},
        {"{}", "Param require funid"},
        {"{\"funid\":5,\"data\":[]}", "Param require funid"},
        {"{\"funid\":\"F\",\"data\":[]}", "Param require data node!"},
        {"{\"funid\":\"F\",\"data\":\"x\"}", "Param require data node!"},
        {"{\"funid\":\"F\",\"data\":{}}", NoOrgName("missing or null")},
        {"{\"funid\":\"F\",\"usr\":5,\"pwd\":\"p\"}", NoOrgName("a number")},
        {"{\"funid\":\"F\",\"usr\":\"u\"}", NoOrgPwd("missing or null")},
        {"{\"funid\":\"F\",\"usr\":\"u\",\"pwd\":{}}", NoOrgPwd("an object")},
        {"[1,2]", "Param require funid"},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(c.message, his.Business(c.request).error) << c.request;
      EXPECT_EQ(c.message, his.Settle(c.request).error) << c.request;
    }
    // Validation comes before the login state is looked at.
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    EXPECT_EQ(NoOrgName("missing or null"),
              his.Business("{\"funid\":\"F01.01.01.01\"}").error);
    EXPECT_EQ("1", his.LoginState());
  });
  EXPECT_TRUE(Journal(kInList).empty());
}

TEST_F(BadInputTest, NullPointersNeverCrash) {
  RunHis([](const Host& his) {
    const Exports& x = his.x();
    char result[256];
    char error[256] = {0};
    EXPECT_EQ(-1, x.business_handle(nullptr, 256, result, error));
    EXPECT_STREQ("Invalid Json Format!", error);
    EXPECT_EQ(-1, x.business_handle(nullptr, 256, nullptr, error));
    EXPECT_EQ(-1, x.business_handle(nullptr, 256, result, nullptr));
    EXPECT_EQ(-1, x.settle_handle(nullptr, 256, nullptr, nullptr));
    EXPECT_EQ(-1, x.get_login_state(nullptr, nullptr));
    EXPECT_EQ(-1, x.authorization(nullptr, nullptr, nullptr));
    EXPECT_EQ(-1, x.get_funid_list(nullptr, nullptr, nullptr, error));
    EXPECT_EQ(-1, x.cardno_exist(nullptr, nullptr, error));
    EXPECT_EQ(-1, x.ec_decode(nullptr, nullptr, nullptr));
    EXPECT_EQ(-1, x.read_cardnum(nullptr, error));
    EXPECT_EQ(-1, x.read_cardnum_and_name(result, nullptr, error));
    EXPECT_EQ(-1, x.auth_by_org_and_user(nullptr, nullptr, nullptr, nullptr,
                                         nullptr));
    EXPECT_EQ(-1, x.authorization_by_pwd(nullptr, nullptr, nullptr));
    // Null inputs are empty texts: an empty organisation account.
    error[0] = '\0';
    EXPECT_EQ(-1, x.authorization(nullptr, nullptr, error));
    EXPECT_STRNE("", error);
    EXPECT_EQ("0", his.LoginState());
  });
}

TEST_F(BadInputTest, CardReaderFunctionsFailWithAText) {
  RunHis([](const Host& his) {
    // The sizes the header gives: the error names every place the reader
    // library was looked for, which takes more than a line.
    char card[4096] = "#";
    char name[4096] = "#";
    char error[4096] = {0};
    EXPECT_EQ(-1, his.x().read_cardnum(card, error));
    EXPECT_STRNE("", error);
    EXPECT_STREQ("#", card);
    error[0] = '\0';
    EXPECT_EQ(-1, his.x().read_cardnum_and_name(card, name, error));
    EXPECT_STRNE("", error);
    EXPECT_STREQ("#", name);
  });
}

TEST_F(BadInputTest, HugeRequestIsPostedWhole) {
  const std::string blob(20 * 1024 * 1024, 'a');
#ifdef _WIN32
  // Wine's sockets take the best part of a minute over the 20 MB there and
  // back.
  Json::Value settings;
  settings["timeout"] = "150";
  WriteManifest(settings);
#endif
  RunHis([&](const Host& his) {
    Json::Value data(Json::objectValue);
    data["blob"] = blob;
    Call call = his.Business(Request(kInList, data), 48 * 1024 * 1024);
    ASSERT_EQ(0, call.rc) << call.error;
    EXPECT_NE(std::string::npos, call.result.find(blob));
  });
  std::vector<varno_test::SimRequest> journal;
  std::string error;
  ASSERT_TRUE(sim().Journal(&journal, &error)) << error;
  ASSERT_EQ(3u, journal.size());
  // The whole text reached the service (compared without printing 20 MB).
  EXPECT_GT(journal[2].body.size(), blob.size());
  EXPECT_TRUE(journal[2].body.find(blob) != std::string::npos);
}

TEST_F(BadInputTest, InvalidGbkFromTheHisBecomesReplacementCharacters) {
  RunHis([](const Host& his) {
    std::string request = Request(kInList, Json::Value());
    // 0x81 0x20 is no GBK character; 0xFF never starts one.
    request.insert(request.find("\"data\":{") + 8,
                   "\"name\":\"a\x81\x20z\xFF\"");
    Call call = his.Business(request);
    EXPECT_EQ(0, call.rc) << call.error;
  });
  auto posts = Journal(kInList);
  ASSERT_EQ(1u, posts.size());
  const std::string name = posts[0].request["data"]["name"].asString();
  EXPECT_EQ(0u, name.find("a\xEF\xBF\xBD")) << name;
  EXPECT_NE(std::string::npos, name.find("z\xEF\xBF\xBD")) << name;
}

TEST_F(BadInputTest, ServiceDownGivesTheTransferText) {
  Json::Value settings;
  settings["main_url"] = "http://127.0.0.1:1/";
  WriteManifest(settings);
  RunHis([](const Host& his) {
    Call call = his.Authorization("hosp01", "pw01");
    EXPECT_EQ(-1, call.rc);
    EXPECT_NE(std::string::npos, call.error.find("onnect")) << call.error;
    Call business = his.Business(Request(kInList, Json::Value()));
    EXPECT_EQ(-1, business.rc);
    EXPECT_FALSE(business.error.empty());
    EXPECT_EQ("0", his.LoginState());
  });
}

TEST_F(BadInputTest, SlowServiceTimesOutAndKeepsTheLogin) {
  Json::Value settings;
  settings["timeout"] = "1";
  WriteManifest(settings);
  RunHis([&](const Host& his) {
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    varno_test::SimFault fault;
    fault.delay_ms = 3000;
    std::string error;
    ASSERT_TRUE(sim().SetFault(fault, &error)) << error;
    Call call = his.Business(Request(kInList, Json::Value()));
    EXPECT_EQ(-1, call.rc);
    EXPECT_NE(std::string::npos, call.error.find("imeout")) << call.error;
    EXPECT_EQ("1", his.LoginState());
  });
}

// In the JSON form as in the XML one, what comes back with a status is the
// reply only when it has the form of one: a refusal in JSON with 503 reaches
// the HIS, a gateway's text fails with the status and its first bytes.
TEST_F(BadInputTest, ReplyThatIsNotJsonFailsWithItsStatusAndFirstBytes) {
  const std::string kOutcomeUnknown =
      "\xBD\xE1\xCB\xE3\xBD\xE1\xB9\xFB\xCE\xB4\xD6\xAA(outcome unknown): ";
  struct Case {
    int status;
    const char* body;
    // Empty: the body is the reply.
    std::string error;
  };
  const Case cases[] = {
      {503, "service busy", "Reply is not JSON (HTTP 503): service busy"},
      {200, "<html>busy</html>",
       "Reply is not JSON (HTTP 200): <html>busy</html>"},
      {503, "{\"cause\":\"busy\",\"flag\":\"0\"}", ""},
  };
  Json::Value settings;
  settings["xml_format"] = "0";
  settings["settle_xml_format"] = "0";
  WriteManifest(settings);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Json::Value replies;
    replies[kInList]["raw"] = c.body;
    replies[kInList]["status"] = c.status;
    std::string error;
    ASSERT_TRUE(sim().SetReplies(replies, &error)) << error;
    RunHis([&c, &kOutcomeUnknown](const Host& his) {
      ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
      const Call business = his.Business(Request(kInList, Json::Value()));
      const Call settle = his.Settle(Request(kInList, Json::Value()));
      if (c.error.empty()) {
        EXPECT_EQ(0, business.rc) << business.error;
        EXPECT_EQ(c.body, business.result);
        EXPECT_EQ(0, settle.rc) << settle.error;
        EXPECT_EQ(c.body, settle.result);
      } else {
        EXPECT_EQ(-1, business.rc) << business.result;
        EXPECT_EQ(c.error, business.error);
        EXPECT_EQ(-1, settle.rc) << settle.result;
        EXPECT_EQ(kOutcomeUnknown + c.error, settle.error);
      }
      EXPECT_EQ("1", his.LoginState());
    });
  }
}

TEST_F(BadInputTest, ReplyThatIsNotUtf8FailsWithBadConversion) {
  Json::Value settings;
  settings["settle_xml_format"] = "0";
  WriteManifest(settings);
  Json::Value replies;
  const std::string raw = "{\"flag\":\"1\",\"cause\":\"\xC3(\"}";
  replies[kInList]["raw_base64"] = comm::Base64Encode(raw.data(), raw.size());
  std::string error;
  ASSERT_TRUE(sim().SetReplies(replies, &error)) << error;
  RunHis([this](const Host& his) {
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    Call call = his.Business(Request(kInList, Json::Value()));
    EXPECT_EQ(-1, call.rc);
    EXPECT_EQ("bad conversion (the reply from " + sim().business_url() +
                  " is not UTF-8)",
              call.error);
    EXPECT_EQ("1", his.LoginState());
    // The settlement may be booked: only its answer is unreadable.
    Call settle = his.Settle(Request(kInList, Json::Value()));
    EXPECT_EQ(-1, settle.rc);
    EXPECT_EQ(
        "\xBD\xE1\xCB\xE3\xBD\xE1\xB9\xFB\xCE\xB4\xD6\xAA(outcome unknown): "
        "Reply is not UTF-8 (HTTP 200)",
        settle.error);
    EXPECT_EQ("1", his.LoginState());
  });
}

}  // namespace
}  // namespace varno_e2e
