/*
 * Drives VarnoManager against the suite's simulator and checks three things: what reached the wire
 * (the simulator's journal, read through Journal and Last), what came back to the caller, and how
 * often the fake authorization logged in or checked. Most tests set the manager's code with
 * set_authCode before the first call so that no login happens; those that leave it empty exercise
 * the login made on demand. Texts the HIS gives and gets are in the process locale, built with
 * Ansi. Texts on the wire are UTF-8, so most expectations compare one side with the other.
 */
#include "standard/source/framework/VarnoManager.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/fingerprint/fingerprint.h"
#include "common/json/json.h"
#include "standard/source/settle/SettleRecord.h"
#include "tests/standard/framework/service_fixture.h"

namespace varno {
namespace {

// Texts at the HIS boundary are in the process locale.
std::string Ansi(const std::string& utf8) { return comm::Utf8ToAnsi(utf8); }

// A text that does not parse is reported as a non-fatal failure that shows the text, and the test
// goes on with the value as it was left.
Json::Value ParseUtf8(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(comm::ParseJson(text, &value)) << text;
  return value;
}

class VarnoManagerTest : public testing::ServiceTest {
 protected:
  // The org001/orgpass credentials match the simulator's scenario, so a login made from them
  // succeeds. The data is spliced in as raw text and must itself be JSON; for example,
  // Business("F1") gives {"funid":"F1","usr":"org001","pwd":"orgpass","data":{}}.
  static std::string Business(const std::string& funid,
                              const std::string& data = "{}") {
    return R"({"funid":")" + funid +
           R"(","usr":"org001","pwd":"orgpass","data":)" + data + "}";
  }
  bool Handle(const std::string& request, std::string* reply,
              std::string* error) {
    return manager()->HandleBusiness(request, reply, error);
  }
  // A settlement as the export makes it, without the journal, which the
  // end-to-end tests cover.
  bool Settle(const std::string& request, std::string* reply,
              std::string* error) {
    // Set before the record is built, since the record is made from the settings as they stand at
    // that moment.
    config_.Set("settle_journal", "off");
    SettleRecord record(request, *config_.get());
    return manager()->HandleSettle(request, reply, error, &record);
  }
};

// Each malformed request is rejected by both HandleBusiness and PrepareSettle with the same
// message. A wrong type counts as absent: a numeric funid and an array for data both fail.
TEST_F(VarnoManagerTest, InvalidRequestsFailBeforeAnythingIsSent) {
  const std::string no_org_name =
      "param require orgname (the request's top-level \"usr\", the "
      "organisation's account, must be a text; it is missing or null)";
  struct Case {
    const char* request;
    std::string error;
  } cases[] = {
      {"not json", "Invalid Json Format!"},
      {R"({"funid":5,"usr":"a","pwd":"b"})", "Param require funid"},
      {R"({"funid":"F1","data":[],"usr":"a","pwd":"b"})",
       "Param require data node!"},
      {R"({"funid":"F1","data":{}})", no_org_name},
      {R"({"funid":"F1","usr":"a"})",
       "param require orgpwd (the request's top-level \"pwd\", the "
       "organisation's password, must be a text; it is missing or null)"},
  };
  for (const Case& c : cases) {
    // The reply is primed so the test can show that a failing call never writes it.
    std::string reply = "untouched", error;
    EXPECT_FALSE(Handle(c.request, &reply, &error)) << c.request;
    EXPECT_EQ(c.error, error) << c.request;
    EXPECT_EQ("untouched", reply);
    std::string settle;
    // Cleared so that the PrepareSettle message is checked on its own rather than left over from
    // Handle.
    error.clear();
    EXPECT_FALSE(manager()->PrepareSettle(c.request, &settle, &error));
    EXPECT_EQ(c.error, error) << c.request;
  }
  // Even when logged in, the credentials must be present.
  manager()->set_authCode("CODE");
  std::string reply, error;
  EXPECT_FALSE(Handle(R"({"funid":"F1","data":{}})", &reply, &error));
  EXPECT_EQ(no_org_name, error);
  // No login and an empty journal show that validation runs before anything touches the network.
  EXPECT_EQ(0, authorization_.logins);
  EXPECT_TRUE(Journal().empty());
}

// With no code held, the first request logs in with its own usr and pwd. It then travels without
// them, carrying the code as bkeb20 and the terminal identifier as bke728.
TEST_F(VarnoManagerTest, FirstRequestLogsInAndDropsTheCredentials) {
  std::string reply, error;
  ASSERT_TRUE(Handle(Business("F09.01.01.01", R"({"a":"1"})"), &reply, &error))
      << error;
  EXPECT_EQ(1, authorization_.logins);
  EXPECT_EQ("org001", authorization_.last_account);
  EXPECT_EQ("orgpass", authorization_.last_password);
  ASSERT_FALSE(manager()->authCode().empty());

  Json::Value sent = Last("F09.01.01.01").request;
  EXPECT_FALSE(sent.isMember("usr"));
  EXPECT_FALSE(sent.isMember("pwd"));
  EXPECT_EQ(manager()->authCode(), sent["bkeb20"].asString());
  EXPECT_EQ(comm::GetTerminalId(), sent["bke728"].asString());
  EXPECT_EQ("1", sent["data"]["a"].asString());
  EXPECT_EQ(1, authorization_.checks);
  EXPECT_EQ("F09.01.01.01", authorization_.checked_funid);

  // Logged in: the next request travels with its credentials.
  ASSERT_TRUE(Handle(Business("F09.01.01.02"), &reply, &error)) << error;
  // Still one login: the code from the first request is reused, and from then on usr and pwd are
  // forwarded unchanged.
  EXPECT_EQ(1, authorization_.logins);
  sent = Last("F09.01.01.02").request;
  EXPECT_EQ("org001", sent["usr"].asString());
  EXPECT_EQ("orgpass", sent["pwd"].asString());
  EXPECT_EQ(manager()->authCode(), sent["bkeb20"].asString());
}

TEST_F(VarnoManagerTest, RequestWithoutDataIsSentWithNullData) {
  manager()->set_authCode("CODE");
  std::string reply, error;
  // An empty pwd is accepted, since only a missing or null value is refused. The request has no
  // data member, so the body must carry data as null.
  ASSERT_TRUE(
      Handle(R"({"funid":"F09.01.01.03","usr":"u","pwd":""})", &reply, &error))
      << error;
  std::vector<varno_test::SimRequest> journal = Journal();
  ASSERT_EQ(1u, journal.size());
  EXPECT_NE(std::string::npos, journal[0].body.find("\"data\":null"));
}

// A refused login leaves the code empty, so the next call logs in again, making two logins. The
// check never runs, and the business funid never reaches the simulator.
TEST_F(VarnoManagerTest, FailedOnDemandLoginIsTriedAgainNextTime) {
  std::string request = R"({"funid":"F09.01.01.01","usr":"org001",)"
                        R"("pwd":"wrong","data":{}})";
  std::string reply, error;
  EXPECT_FALSE(Handle(request, &reply, &error));
  EXPECT_EQ(Ansi("机构密码错误"), error);
  EXPECT_EQ("", manager()->authCode());
  EXPECT_FALSE(Handle(request, &reply, &error));
  EXPECT_EQ(2, authorization_.logins);
  EXPECT_EQ(0, authorization_.checks);
  for (const auto& entry : Journal()) EXPECT_NE("F09.01.01.01", entry.funid);
}

// The check is scripted to fail, so a call succeeds only when the flag skips it. Only the string
// "1" and the number 1 skip it; "01", true, "" and " 1" do not.
TEST_F(VarnoManagerTest, MultipleFlagSkipsTheRequestCheck) {
  manager()->set_authCode("CODE");
  authorization_.check_result = false;
  authorization_.check_error = "unidentify column[bke284]";
  struct Case {
    const char* flag;
    bool skipped;
  } cases[] = {
      {R"("1")", true}, {"1", true},      {R"("01")", false},
      {"true", false},  {R"("")", false}, {R"(" 1")", false},
  };
  for (const Case& c : cases) {
    std::string reply, error;
    bool ok =
        Handle(Business("F09.01.01.04",
                        std::string(R"({"_Multiple_Falg":)") + c.flag + "}"),
               &reply, &error);
    EXPECT_EQ(c.skipped, ok) << c.flag;
    if (!c.skipped) {
      EXPECT_EQ("unidentify column[bke284]", error) << c.flag;
    }
  }
}

TEST_F(VarnoManagerTest, TextsAreConvertedAtTheHisEdgeOnly) {
  manager()->set_authCode("CODE");
  std::string reply, error;
  // The whole request is in the locale; the manager turns it into UTF-8 for the wire and turns the
  // reply back.
  ASSERT_TRUE(Handle(Ansi(Business("F09.01.01.05", R"({"name":"王五"})")),
                     &reply, &error))
      << error;
  // UTF-8 on the wire, the locale's code page in the reply.
  EXPECT_EQ("王五", Last("F09.01.01.05").request["data"]["name"].asString());
  EXPECT_NE(std::string::npos, reply.find(Ansi("王五")));
  EXPECT_EQ("王五",
            ParseUtf8(comm::AnsiToUtf8(reply))["data"]["name"].asString());

  authorization_.check_result = false;
  // The check's error is converted as well, so the HIS reads it in its own code page.
  authorization_.check_error = "卡号不符";
  EXPECT_FALSE(Handle(Business("F09.01.01.05"), &reply, &error));
  EXPECT_EQ(Ansi("卡号不符"), error);
}

// A reply with flag "0" still counts as success and is handed on with its cause converted. Its
// wording does not clear the held code.
TEST_F(VarnoManagerTest, RepliesAreHandedOnWhateverTheirFlag) {
  manager()->set_authCode("CODE");
  Reply("F09.01.01.06", ReplyOf(R"({"flag":"0","cause":"授权码无效"})"));
  std::string reply, error;
  ASSERT_TRUE(Handle(Business("F09.01.01.06"), &reply, &error));
  EXPECT_EQ(Ansi("授权码无效"), ParseUtf8(reply)["cause"].asString());
  EXPECT_EQ("CODE", manager()->authCode());
}

// Empty, non-UTF-8 and unparsable raw replies each fail. The reply stays untouched, the stale
// error is overwritten, and the code is kept.
TEST_F(VarnoManagerTest, EmptyOrUndecodableRepliesFail) {
  manager()->set_authCode("CODE");
  struct Case {
    const char* raw;
    std::string error;
  } cases[] = {
      {"", "Empty reply (HTTP 200)"},
      {"{\"cause\":\"\xFF\xFE\"}", "bad conversion (the reply from " +
                                       config_.get()->GetMainUrl() +
                                       " is not UTF-8)"},
      {"\xE7\x8E", "Reply is not JSON (HTTP 200): ??"},
  };
  for (const Case& c : cases) {
    Json::Value raw;
    // A raw answer makes the simulator send these bytes as they are, instead of the JSON under
    // reply that ReplyOf builds.
    raw["raw"] = c.raw;
    Reply("F09.01.01.07", raw);
    std::string reply = "untouched", error = "stale";
    EXPECT_FALSE(Handle(Business("F09.01.01.07"), &reply, &error)) << c.raw;
    EXPECT_EQ(c.error, error);
    EXPECT_EQ("untouched", reply);
    EXPECT_EQ("CODE", manager()->authCode());
  }
}

// Success leaves the error as it was and sets both the code and the terminal identifier. On
// failure the service's message comes back in the locale.
TEST_F(VarnoManagerTest, AuthorizeConvertsOnlyTheError) {
  std::string error = "untouched";
  EXPECT_TRUE(manager()->Authorize("org001", "orgpass", &error));
  EXPECT_EQ("untouched", error);
  EXPECT_FALSE(manager()->authCode().empty());
  EXPECT_FALSE(comm::GetTerminalId().empty());

  EXPECT_FALSE(manager()->Authorize("org001", "bad", &error));
  EXPECT_EQ(Ansi("机构密码错误"), error);
}

// Unlike business requests, the prepared settlement keeps usr and pwd and omits bkeb20 and bke728.
// Its data gains acsign, which is terminal identifier, "#" and code, enciphered with the account
// as key and then base64.
TEST_F(VarnoManagerTest, SettlementIsSignedAndKeepsTheCredentials) {
  std::string settle, error;
  ASSERT_TRUE(manager()->PrepareSettle(
      Business("yb05.01.01.01", R"({"aac002":"350102199001011234"})"), &settle,
      &error))
      << error;
  EXPECT_EQ(1, authorization_.logins);
  EXPECT_EQ(1, authorization_.checks);
  Json::Value document = ParseUtf8(comm::AnsiToUtf8(settle));
  // Equal to its compact rewrite, so the returned text is compact JSON, apart from the locale
  // conversion.
  EXPECT_EQ(comm::WriteCompactJson(document), comm::AnsiToUtf8(settle));
  EXPECT_FALSE(document.isMember("bkeb20"));
  EXPECT_FALSE(document.isMember("bke728"));
  EXPECT_EQ("org001", document["usr"].asString());
  EXPECT_EQ("orgpass", document["pwd"].asString());
  EXPECT_EQ(comm::GetTerminalId() + "#" + manager()->authCode(),
            comm::AesDecryptFromBase64(document["data"]["acsign"].asString(),
                                       "org001"));
  EXPECT_EQ("350102199001011234", document["data"]["aac002"].asString());
}

// The login succeeds but yields an empty code, so signing fails. It fails before the check, since
// checks stay at zero, and settle is left untouched.
TEST_F(VarnoManagerTest, SettlementNeedsAnAuthorizationCode) {
  // A login whose reply carries no code leaves nothing to sign with.
  Reply("F04.10.04.01",
        ReplyOf(R"({"flag":"1","data":{"bkec07":"1","bkeb20":""}})"));
  std::string settle = "untouched", error;
  EXPECT_FALSE(
      manager()->PrepareSettle(Business("yb05.01.01.01"), &settle, &error));
  EXPECT_EQ("Make AcSign error: Get authCode error!", error);
  EXPECT_EQ("untouched", settle);
  EXPECT_EQ(0, authorization_.checks);
}

// By default the settlement goes to /settle as XML, without the locale conversion, so the body
// holds the UTF-8 bytes. The reply reaches the caller in the locale.
TEST_F(VarnoManagerTest, SettlementTravelsAsXmlByDefault) {
  std::string reply, error;
  ASSERT_TRUE(Settle(
      Ansi(Business("yb05.01.01.02", R"({"aac003":"王五"})")), &reply, &error))
      << error;
  varno_test::SimRequest sent = Last("yb05.01.01.02");
  EXPECT_EQ("/settle", sent.path);
  EXPECT_EQ("xml", sent.form);
  // Neither enciphered nor converted: the envelope carries UTF-8 bytes.
  EXPECT_EQ("王五", sent.request["data"]["aac003"].asString());
  EXPECT_NE(std::string::npos, sent.body.find("王五"));
  EXPECT_EQ(comm::GetTerminalId() + "#" + manager()->authCode(),
            sent.deciphered["acsign"].asString());
  EXPECT_EQ(Ansi("王五"), ParseUtf8(reply)["data"]["aac003"].asString());
}

TEST_F(VarnoManagerTest, SettlementTravelsAsJsonWhenAsked) {
  config_.Set("settle_xml_format", "0");
  config_.Set("env", "test");
  manager()->set_authCode("CODE");
  std::string reply, error;
  ASSERT_TRUE(Settle(
      Business("yb05.01.01.03", R"({"aac002":"350102199001011234"})"), &reply, &error))
      << error;
  std::vector<varno_test::SimRequest> journal = Journal();
  ASSERT_EQ(1u, journal.size());
  EXPECT_EQ("json", journal[0].form);
  EXPECT_EQ("/settle", journal[0].path);
  EXPECT_NE(std::string::npos, journal[0].body.find("\"test05.01.01.03\""));
  EXPECT_NE(std::string::npos, journal[0].body.find("350102199001011234"));
  EXPECT_EQ(comm::GetTerminalId() + "#CODE",
            journal[0].deciphered["acsign"].asString());
}

// Once any answer arrives, errors carry the outcome-unknown prefix: one case is a non-UTF-8 cause,
// another an empty body. A refused connection to port 1 is reported without the prefix.
TEST_F(VarnoManagerTest, SettlementFailures) {
  config_.Set("settle_xml_format", "0");
  manager()->set_authCode("CODE");
  Json::Value raw;
  raw["raw"] = "{\"cause\":\"\xFF\"}";
  Reply("yb05.01.01.04", raw);
  std::string reply = "untouched", error;
  // An answer came, so the service may have booked the settlement.
  const std::string unknown = Ansi("结算结果未知(outcome unknown): ");
  EXPECT_FALSE(
      Settle(Business("yb05.01.01.04"), &reply, &error));
  EXPECT_EQ(unknown + "Reply is not UTF-8 (HTTP 200)", error);
  EXPECT_EQ("untouched", reply);

  raw["raw"] = "";
  Reply("yb05.01.01.04", raw);
  error = "stale";
  EXPECT_FALSE(
      Settle(Business("yb05.01.01.04"), &reply, &error));
  EXPECT_EQ(unknown + "Empty reply (HTTP 200)", error);

  config_.Set("settle_url", "http://127.0.0.1:1/settle");
  EXPECT_FALSE(
      Settle(Business("yb05.01.01.04"), &reply, &error));
  // Refused before a byte was sent: certainly not booked.
  EXPECT_EQ(0u, error.find("Couldn't connect to server")) << error;
  EXPECT_EQ("CODE", manager()->authCode());
}

// DecodeEc passes the request to the delegate and returns compact JSON ending in a newline. The
// delegate's error is converted to the locale. Once set_ecRefused is set, DecodeRequestCertificate
// fails without calling the delegate, so decodes stays at 2.
TEST_F(VarnoManagerTest, CertificateDecodingFollowsTheOrganisation) {
  std::string result, error;
  ASSERT_TRUE(
      manager()->DecodeEc(R"({"data":{"ecToken":"T"}})", &result, &error));
  EXPECT_EQ(R"({"data":{"ecToken":"T"}})"
            "\n",
            result);
  EXPECT_EQ(1, delegate_.decodes);

  delegate_.decode_result = false;
  delegate_.decode_error = "电子凭证无效";
  EXPECT_FALSE(manager()->DecodeEc("{}", &result, &error));
  EXPECT_EQ(Ansi("电子凭证无效"), error);

  manager()->set_ecRefused(true);
  ServiceDocument document;
  EXPECT_FALSE(manager()->DecodeRequestCertificate(&document, &error));
  EXPECT_EQ("Do not support electronic decoder~!", error);
  EXPECT_EQ(2, delegate_.decodes);
}

// The delegate receives the request in UTF-8. The member it writes is merged into data, with
// members in key order, and the result returns in the locale.
TEST_F(VarnoManagerTest, CertificateDecodingSpeaksTheHisCodePage) {
  // The step works on UTF-8; the HIS gives and gets its own code page.
  delegate_.decode_member = "aac003";
  delegate_.decode_value = "张三";
  std::string result, error;
  ASSERT_TRUE(manager()->DecodeEc(
      Ansi(R"({"data":{"extra":{"dept":"内科"}},"funid":"F1"})"), &result,
      &error))
      << error;
  EXPECT_EQ(R"({"data":{"extra":{"dept":"内科"}},"funid":"F1"})"
            "\n",
            delegate_.decoded_request);
  EXPECT_EQ(Ansi(R"({"data":{"aac003":"张三","extra":{"dept":"内科"}},)"
                 R"("funid":"F1"})"
                 "\n"),
            result);

  // Certificate data that is not UTF-8 cannot reach the HIS.
  delegate_.decode_value = "\xFF";
  result = "untouched";
  EXPECT_FALSE(manager()->DecodeEc("{}", &result, &error));
  EXPECT_EQ("bad conversion", error);
  EXPECT_EQ("untouched", result);
  // Cleared so the next case does not write the non-UTF-8 value again.
  delegate_.decode_member.clear();

  delegate_.decode_result = false;
  delegate_.decode_error = "\xFF";
  EXPECT_FALSE(manager()->DecodeEc("{}", &result, &error));
  EXPECT_EQ("bad conversion", error);
}

// With no delegate, certificate decoding is refused and texts cross unconverted. Setting a code
// skips the login, and the scripted check fails before anything is sent to port 1.
TEST(VarnoManagerAlone, WithoutDelegateTextsPassUnconverted) {
  testing::TestConfig config({{"main_url", "http://127.0.0.1:1/"}});
  testing::FakeAuthorization authorization;
  VarnoManager manager(&authorization, nullptr, *config.get());
  // Wired after construction, as the fixture does, because the servicer belongs to the manager.
  authorization.servicer = manager.servicer();
  std::string result, error;
  EXPECT_FALSE(manager.DecodeEc("{}", &result, &error));
  EXPECT_EQ("Do not support electronic decoder~!", error);

  // Bytes that are not UTF-8 reach the HIS as they are.
  authorization.check_result = false;
  authorization.check_error = "\xFF";
  manager.set_authCode("CODE");
  EXPECT_FALSE(manager.HandleBusiness(R"({"funid":"F1","usr":"a","pwd":"b"})",
                                      &result, &error));
  EXPECT_EQ("\xFF", error);
}

}  // namespace
}  // namespace varno
