/*
 * Tests MedicalECDecoder, which turns an electronic certificate code into a holder's identity. It
 * builds a decoding request with the terminal's details, sends it to the business service and
 * opens the encrypted identity token in the reply with a key derived from the organisation id. The
 * pure builders are tested on their own. DecoderServiceTest runs the decoder against the simulator
 * and checks through its journal what the service received. FakeDialogs replaces the code dialog,
 * and the last tests go through the exported EcTransInnerText.
 */
#include "certificate/source/MedicalECDecoder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "certificate/source/framework/EcExports.h"
#include "certificate/source/ui/Dialogs.h"
#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/json/json.h"
#include "tests/support/environment.h"
#include "tests/support/simulator.h"

namespace qem {
namespace {

// The bounds the library's settings give by default.
constexpr long kTimeoutSeconds = 180;
// 64 << 20 is 67108864 bytes, 64 MiB.
constexpr size_t kMaxReplyBytes = 64 << 20;

// The parse result is ignored; text that is not JSON leaves the value null.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  comm::ParseJson(text, &value);
  return value;
}

// Answers the code dialog from a list and counts how often it was shown.
class FakeDialogs : public ui::Dialogs {
 public:
  // Always returns true, since cancelling is a choice and not a failure. Each call uses up the
  // front answer. An empty list or "cancel" gives kCancelled, and any other text is confirmed as
  // the code.
  bool GetQrCode(ui::QrCodeChoice* choice, std::string* code,
                 std::string* error) override {
    ++shown;
    if (answers.empty()) {
      *choice = ui::QrCodeChoice::kCancelled;
      return true;
    }
    std::string said = answers.front();
    answers.erase(answers.begin());
    if (said == "cancel") {
      *choice = ui::QrCodeChoice::kCancelled;
      return true;
    }
    *choice = ui::QrCodeChoice::kConfirmed;
    *code = said;
    return true;
  }

  std::vector<std::string> answers;
  int shown = 0;
};

TEST(DecodeRequest, TerminalInfoFromTheCallersDataWithoutIdcode) {
  Json::Value request = Parse(
      R"({"idcode":"TOP","data":{"orgId":"H1","businessType":"110","idcode":"INNER"}})");
  TerminalValues terminal{"tid", "AA-BB-CC-DD-EE-FF", "10.0.0.5"};
  // The code passed in becomes data.idcode and replaces the caller's top-level and inner idcode.
  // The caller's other data members go into term_info, without idcode, next to the terminal's id,
  // MAC and IP, and the funid is N03.00.01.12.
  EXPECT_EQ(
      "{\"data\":{\"idcode\":\"TOP\",\"term_info\":{\"businessType\":\"110\","
      "\"orgId\":\"H1\",\"termId\":\"tid\",\"termIp\":\"10.0.0.5\","
      "\"termMac\":\"AA-BB-CC-DD-EE-FF\"}},\"funid\":\"N03.00.01.12\"}\n",
      comm::WriteCompactJson(
          MedicalECDecoder::BuildDecodeRequest(request, "TOP", terminal)));
}

TEST(DecodeRequest, CallersTerminalMembersWinAndOtherKindsBecomeText) {
  Json::Value request = Parse(
      R"({"data":{"orgId":"H1","termIp":"1.2.3.4","termId":"","n":30,"b":true}})");
  TerminalValues terminal{"tid", "mac", "10.0.0.5"};
  // The caller's termIp, and even its empty termId, win over the terminal's values; termMac still
  // comes from the terminal. Numbers and booleans become texts.
  Json::Value info = MedicalECDecoder::BuildDecodeRequest(
      request, "C", terminal)["data"]["term_info"];
  EXPECT_EQ("1.2.3.4", info["termIp"].asString());
  EXPECT_EQ("", info["termId"].asString());
  EXPECT_EQ("mac", info["termMac"].asString());
  EXPECT_EQ(Json::Value("30"), info["n"]);
  EXPECT_EQ(Json::Value("true"), info["b"]);
}

TEST(AccessReport, CarriesItsOwnFunidInsideData) {
  EXPECT_EQ(
      "{\"data\":{\"aab301\":\"350100\",\"aaz501\":\"P1\",\"funid\":"
      "\"F04.10.01.01\"},\"funid\":\"N19.11.23.01\"}\n",
      comm::WriteCompactJson(
          MedicalECDecoder::BuildAccessReport("P1", "350100")));
}

TEST(KeyText, EightDigitsOfTheDigestCaseMatters) {
  const std::string key = MedicalECDecoder::KeyText("H0001");
  // The key is the first 8 hex digits of the MD5 of the organisation id. The same id always gives
  // the same key, and the id's letter case changes the digest.
  EXPECT_EQ(comm::Md5Hex("H0001").substr(0, 8), key);
  EXPECT_EQ(8u, key.size());
  EXPECT_EQ(key, MedicalECDecoder::KeyText("H0001"));
  EXPECT_NE(MedicalECDecoder::KeyText("h0001"),
            MedicalECDecoder::KeyText("H0001"));
}

std::string TokenFor(const std::string& identity_json,
                     const std::string& org_id) {
  // Makes a token the way the reply carries one: the identity JSON encrypted with AES under the
  // organisation's key text, in base64.
  return comm::AesEncryptToBase64(identity_json,
                                  MedicalECDecoder::KeyText(org_id));
}

TEST(OpenReply, IdentityMembersArriveAsTextsWithTheCode) {
  const std::string token =
      TokenFor(R"({"aac002":"3501","aac003":"Zhang","age":30})", "H1");
  const std::string reply =
      R"({"cause":"","flag":"1","data":{"aac002":"old","identity_token":")" +
      token + R"("}})";
  // The identity's members replace those of data (aac002 "old" becomes "3501"), and the number 30
  // becomes "30". The code passed in is added as idcode, and the token is kept.
  Json::Value result = Parse(MedicalECDecoder::OpenReply(
      reply, MedicalECDecoder::KeyText("H1"), "EC"));
  const Json::Value& data = result["data"];
  EXPECT_EQ(Json::Value("3501"), data["aac002"]);
  EXPECT_EQ(Json::Value("Zhang"), data["aac003"]);
  EXPECT_EQ(Json::Value("30"), data["age"]);
  EXPECT_EQ(Json::Value("EC"), data["idcode"]);
  EXPECT_EQ(Json::Value(token), data["identity_token"]);
}

struct ReplyCase {
  std::string reply;
  std::string result;  // without the line feed
};

class OpenReplyAsSentTest : public ::testing::TestWithParam<ReplyCase> {};

// Every reply comes back compact, in name order, with a line feed. A failure keeps its token
// unopened. Reading flag and data adds them as null. A token that does not open still gets idcode
// added.
TEST_P(OpenReplyAsSentTest, ComesBackReserialised) {
  const ReplyCase& c = GetParam();
  EXPECT_EQ(c.result + "\n",
            MedicalECDecoder::OpenReply(c.reply,
                                        MedicalECDecoder::KeyText("H1"), "EC"));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, OpenReplyAsSentTest,
    ::testing::Values(
        // No token: as sent, no idcode.
        ReplyCase{R"({ "flag" : "1", "data" : {"x":"y"} })",
                  R"({"data":{"x":"y"},"flag":"1"})"},
        // A failure keeps its token unopened.
        ReplyCase{
            R"({"flag":"0","cause":"c","data":{"identity_token":"abc"}})",
            R"({"cause":"c","data":{"identity_token":"abc"},"flag":"0"})"},
        // Reading flag and data adds them as null.
        ReplyCase{R"({"cause":"c"})", R"({"cause":"c","flag":null})"},
        ReplyCase{R"({"flag":"1"})", R"({"data":null,"flag":"1"})"},
        ReplyCase{"not json", R"({"flag":null})"},
        ReplyCase{"[1,2]", R"({"flag":null})"},
        // A token that does not open: no identity, the code all the same.
        ReplyCase{
            R"({"flag":"1","data":{"identity_token":"!!!"}})",
            R"({"data":{"idcode":"EC","identity_token":"!!!"},"flag":"1"})"}));

// Runs the simulator with the certificate scenario.
class DecoderServiceTest : public ::testing::Test {
 protected:
  // The scenario file sets the simulator's answers. The fake dialogs are installed before any
  // decoding and removed in TearDown before the simulator stops.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim_.Start(
        std::string(VARNO_FIXTURE_DIR) + "/certificate/scenario.json", {},
        &error))
        << error;
    ui::SetDialogsForTesting(&dialogs_);
  }
  void TearDown() override {
    ui::SetDialogsForTesting(nullptr);
    sim_.Stop();
  }

  std::vector<varno_test::SimRequest> Journal() { return sim_.Journal(); }

  varno_test::SimulatorProcess sim_;
  FakeDialogs dialogs_;
};

TEST_F(DecoderServiceTest, CodeGivenSendsOneRequestAndOpensTheIdentity) {
  MedicalECDecoder decoder(sim_.business_url(), kTimeoutSeconds,
                           kMaxReplyBytes);
  std::string result, error;
  // With a code in the request the dialog is never shown.
  ASSERT_EQ(0, decoder.Decode(R"({"idcode":"EC001","data":{"orgId":"H0001"}})",
                              &result, &error))
      << error;
  EXPECT_EQ(0, dialogs_.shown);
  Json::Value reply = Parse(result);
  EXPECT_EQ("1", reply["flag"].asString());
  EXPECT_EQ("350102199001011234", reply["data"]["aac002"].asString());
  // Texts come back in the locale's character set, so the expected name is converted from UTF-8.
  EXPECT_EQ(comm::Utf8ToAnsi("张三"), reply["data"]["aac003"].asString());
  EXPECT_EQ("EC001", reply["data"]["idcode"].asString());

  auto journal = Journal();
  ASSERT_EQ(1u, journal.size());
  const Json::Value& sent = journal[0].request;
  EXPECT_EQ("N03.00.01.12", sent["funid"].asString());
  EXPECT_EQ("EC001", sent["data"]["idcode"].asString());
  const TerminalValues& terminal = GetTerminalValues();
  const Json::Value& info = sent["data"]["term_info"];
  EXPECT_EQ(terminal.term_id, info["termId"].asString());
  EXPECT_EQ(terminal.term_ip, info["termIp"].asString());
  EXPECT_EQ(terminal.term_mac, info["termMac"].asString());
  EXPECT_EQ("H0001", info["orgId"].asString());
  // The code travels as data.idcode and never inside term_info.
  EXPECT_FALSE(info.isMember("idcode"));
}

TEST_F(DecoderServiceTest, CodeFromTheDialogOrNothingWhenCancelled) {
  // The first request has no idcode, so the dialog supplies EC002. The second has an empty one, so
  // the dialog is shown again and cancelled.
  dialogs_.answers = {"EC002", "cancel"};
  MedicalECDecoder decoder(sim_.business_url(), kTimeoutSeconds,
                           kMaxReplyBytes);
  std::string result, error = "unchanged";
  ASSERT_EQ(0,
            decoder.Decode(R"({"data":{"orgId":"H0001"}})", &result, &error));
  EXPECT_EQ("EC002", Parse(result)["data"]["idcode"].asString());

  result.clear();
  // Cancelling returns -1 and clears the error text to empty, and nothing is sent for the second
  // request.
  EXPECT_EQ(-1, decoder.Decode(R"({"idcode":"","data":{"orgId":"H0001"}})",
                               &result, &error));
  EXPECT_EQ("", error);
  EXPECT_EQ(2, dialogs_.shown);
  EXPECT_EQ(1u, Journal().size());
}

TEST_F(DecoderServiceTest, MissingOrganisationFailsBeforeDialogAndNetwork) {
  MedicalECDecoder decoder(sim_.business_url(), kTimeoutSeconds,
                           kMaxReplyBytes);
  // No data, no orgId, text that is not JSON, an array, an empty orgId and data given as a text
  // all fail with the same fixed text, before any dialog or network.
  for (const char* request :
       {R"({"data":{}})", R"({"idcode":"EC001"})", "not json", "[]",
        R"({"data":{"orgId":""}})", R"({"data":"orgId"})"}) {
    std::string result, error;
    EXPECT_EQ(-1, decoder.Decode(request, &result, &error)) << request;
    EXPECT_EQ(comm::Utf8ToAnsi("机构ID[orgId]必须传!"), error) << request;
  }
  EXPECT_EQ(0, dialogs_.shown);
  EXPECT_TRUE(Journal().empty());
}

TEST_F(DecoderServiceTest, ServiceRefusalIsTheResult) {
  MedicalECDecoder decoder(sim_.business_url(), kTimeoutSeconds,
                           kMaxReplyBytes);
  std::string result, error;
  // A refusal by the service still returns 0; the refusal is in the reply's flag "0" and its
  // cause.
  ASSERT_EQ(
      0, decoder.Decode(R"({"idcode":"EC-REVOKED","data":{"orgId":"H0001"}})",
                        &result, &error));
  Json::Value reply = Parse(result);
  EXPECT_EQ("0", reply["flag"].asString());
  EXPECT_EQ(comm::Utf8ToAnsi("电子凭证已注销"), reply["cause"].asString());
}

TEST_F(DecoderServiceTest, ReplyThatIsNotUtf8FailsWithTheConversionText) {
  Json::Value replies;
  replies["N03.00.01.12"]["raw_base64"] =
      "eyJmbGFnIjoiMSIsImNhdXNlIjoi/v4ifQ==";
  ASSERT_TRUE(sim_.SetReplies(replies));
  MedicalECDecoder decoder(sim_.business_url(), kTimeoutSeconds,
                           kMaxReplyBytes);
  std::string result, error;
  EXPECT_EQ(-1, decoder.Decode(R"({"idcode":"EC001","data":{"orgId":"H0001"}})",
                               &result, &error));
  // The error names the service address whose reply failed to convert.
  EXPECT_EQ("bad conversion (the reply from " + sim_.business_url() +
                " is not UTF-8)",
            error);
}

TEST_F(DecoderServiceTest, EmptyReplyFailsWithTheTransportText) {
  varno_test::SimFault fault;
  // The simulator closes the connection without replying; only that some error text is given is
  // checked.
  fault.close = true;
  ASSERT_TRUE(sim_.SetFault(fault));
  MedicalECDecoder decoder(sim_.business_url(), kTimeoutSeconds,
                           kMaxReplyBytes);
  std::string result, error;
  EXPECT_EQ(-1, decoder.Decode(R"({"idcode":"EC001","data":{"orgId":"H0001"}})",
                               &result, &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(DecoderServiceTest, AccessReportSucceedsOnAnyReply) {
  MedicalECDecoder decoder(sim_.business_url(), kTimeoutSeconds,
                           kMaxReplyBytes);
  std::string error;
  // ReportAccess returns 0 whatever the reply, and both reports reach the service.
  EXPECT_EQ(0, decoder.ReportAccess("P1", "350100", &error));
  // The simulator refuses an empty aaz501; the report still counts as sent.
  EXPECT_EQ(0, decoder.ReportAccess("", "350100", &error));
  auto journal = Journal();
  ASSERT_EQ(2u, journal.size());
  EXPECT_EQ("N19.11.23.01", journal[0].request["funid"].asString());
  EXPECT_EQ("F04.10.01.01", journal[0].request["data"]["funid"].asString());
  EXPECT_EQ("P1", journal[0].request["data"]["aaz501"].asString());
}

TEST(EcExports, EmptyAddressNeedsNoNetwork) {
  std::string output;
  // An empty address fails at once; the output is a failure message whose fixed cause is in the
  // locale's character set.
  EXPECT_EQ(-1, EcTransInnerText("", R"({"data":{"orgId":"H1"}})", &output));
  EXPECT_EQ("{\"cause\":\"" + comm::Utf8ToAnsi("服务地址不能为空") +
                "\",\"data\":{},\"flag\":\"0\"}\n",
            output);
}

TEST(EcExports, UnreachableServiceGivesTheTransportText) {
  std::string output;
  // With port 1 on the loopback address unreachable, the failure comes back as a message with flag
  // "0" and a non-empty cause.
  EXPECT_EQ(
      -1, EcTransInnerText("http://127.0.0.1:1/",
                           R"({"idcode":"E","data":{"orgId":"H1"}})", &output));
  Json::Value reply = Parse(output);
  EXPECT_EQ("0", reply["flag"].asString());
  EXPECT_FALSE(reply["cause"].asString().empty());
}

TEST(CodeDialog, WithoutDisplayTheDialogFailsWithAClearText) {
  const char* saved = std::getenv("DISPLAY");
  std::string display = saved != nullptr ? saved : "";
  // With all three display variables empty the real dialog cannot show. ReleaseDialogs drops the
  // current dialogs, so GetDialogs builds new ones under these settings.
  varno_test::SetEnvironment("DISPLAY", "");
  varno_test::SetEnvironment("WAYLAND_DISPLAY", "");
  varno_test::SetEnvironment("QT_QPA_PLATFORM", "");
  ui::ReleaseDialogs();
  ui::QrCodeChoice choice = ui::QrCodeChoice::kConfirmed;
  std::string code, error;
  EXPECT_FALSE(ui::GetDialogs()->GetQrCode(&choice, &code, &error));
  EXPECT_NE(std::string::npos, error.find("no display")) << error;

  std::string output;
  // The request has no idcode, so the dialog is needed. Its "no display" failure is what the
  // output carries, not a transport error from the unreachable address.
  EXPECT_EQ(-1, EcTransInnerText("http://127.0.0.1:1/",
                                 R"({"data":{"orgId":"H1"}})", &output));
  EXPECT_NE(std::string::npos, output.find("no display")) << output;
  // Released again so that later tests build fresh dialogs; DISPLAY is set back only when it was
  // set before.
  ui::ReleaseDialogs();
  if (saved != nullptr) varno_test::SetEnvironment("DISPLAY", display);
}

}  // namespace
}  // namespace qem
