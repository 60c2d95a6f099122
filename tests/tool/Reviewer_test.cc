/*
 * Tests Reviewer against a simulator process, once for the JSON wire and once for the XML wire.
 * Each parameterized test starts its own simulator from the tool.json fixture and builds a
 * Reviewer from the simulator's business URL, the wire flag and kKey. It then reads the
 * simulator's journal to check what was actually sent. SetReplies replaces the fixture's answer
 * for a single function id, and CapturingSink collects error-level log lines so a test can check
 * what a failed call logs. A separate suite covers transport failures: nothing listening, a JSON
 * reply that is not UTF-8, and an empty XML reply.
 */
#include "tool/source/tool/Reviewer.h"

#include <glog/logging.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/json/json.h"
#include "tests/common/fingerprint/fake_machine_reader.h"
#include "tests/support/simulator.h"
#include "tool/source/tool/WorkstationInfo.h"

namespace varno {
namespace tool {
namespace {

using comm::platform::AdapterKind;
using comm::testing::FakeMachineReader;
using comm::testing::MakeAdapter;
using varno_test::SimFault;
using varno_test::SimRequest;
using varno_test::SimulatorProcess;

// Given to every Reviewer and reused by the test to recompute the expected cipher, so the checks
// depend only on both sides sharing it.
constexpr char kKey[] = "qmzrtkwp";
// A position made of non-ASCII characters, so the declaration test can tell from the raw body
// which byte encoding reached the wire.
const char16_t kPosition[] = u"门诊楼三层东侧收费窗口";

// Registers with glog for its own lifetime and keeps only error-severity messages; create it just
// before the call under test so errors logged earlier are not counted.
class CapturingSink : public google::LogSink {
 public:
  CapturingSink() { google::AddLogSink(this); }
  ~CapturingSink() override { google::RemoveLogSink(this); }
  // Takes exactly length bytes of the message body, without glog's prefix.
  void send(google::LogSeverity severity, const char*, const char*, int,
            const google::LogMessageTime&, const char* message,
            size_t length) override {
    if (severity == google::GLOG_ERROR) lines.emplace_back(message, length);
  }
  std::vector<std::string> lines;
};

// Builds the record from a fake reader with one Ethernet adapter, which fixes the host, OS, MAC
// and IP. Disk and board fields are left unset, so both read as the placeholder that the query
// test expects.
WorkstationInfo TestWorkstation() {
  FakeMachineReader machine;
  machine.host_name = "SFC-WS-03";
  machine.os_name = "统信UOS 家庭版 20";
  machine.adapters = {MakeAdapter("eth0", AdapterKind::kEthernet,
                                  {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e},
                                  {"192.168.10.21"})};
  return WorkstationInfo::Read(machine);
}

std::string Base64(const std::string& bytes) {
  // Standard base64 without line breaks, as the simulator's control expects.
  std::string text = comm::Base64Encode(bytes.data(), bytes.size());
  // Base64Encode can break its output with CRLF; stripping those leaves one line.
  comm::ReplaceAll(text, "\r\n", "");
  return text;
}

// One simulator per test, with a reviewer in either wire form.
class ReviewerTest : public ::testing::TestWithParam<bool> {
 protected:
  // A fresh simulator per test, so replies and faults set by one test never reach another; a
  // failed start aborts the test with the process's reason.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim_.Start(SimulatorProcess::Fixture("tool.json"), {}, &error))
        << error;
  }
  // true selects the XML wire and false the JSON wire; the instantiation names the runs Xml and
  // Json.
  bool xml() const { return GetParam(); }
  Reviewer NewReviewer() {
    return Reviewer({sim_.business_url(), xml(), kKey}, &info_);
  }
  // Yields a default request when the journal is empty, so a test fails on its field checks
  // instead of reading past an empty vector.
  SimRequest LastRequest() {
    std::vector<SimRequest> journal = sim_.Journal();
    return journal.empty() ? SimRequest() : journal.back();
  }

  SimulatorProcess sim_;
  // Every Reviewer gets a pointer to this member, so no reviewer may outlive the fixture.
  const WorkstationInfo info_ = TestWorkstation();
};

TEST_P(ReviewerTest, SignInSendsTheEnvelopeAndKeepsTheOperator) {
  struct Case {
    std::u16string user;
    std::u16string password;
    size_t cipher_length;
  } const cases[] = {
      // An 8-byte name needs two DES blocks, a short one one block.
      {u"zhangsan", u"123456", 24},
      {u"李四", u"lisi01", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(comm::WideToUtf8(c.user));
    // A new Reviewer per case, so the operator kept by one sign-in cannot carry into the next
    // case.
    Reviewer reviewer({sim_.business_url(), xml(), kKey}, &info_);
    // The sentinel shows that a successful sign-in leaves the error text alone.
    std::u16string error = u"untouched";
    ASSERT_TRUE(reviewer.SignIn(c.user, c.password, &error))
        << comm::WideToUtf8(error);
    EXPECT_EQ(u"untouched", error);
    // The fixture answers each user with a fixed display name and organisation, which SignIn
    // stores on the reviewer.
    EXPECT_EQ(c.user == u"李四" ? u"李四" : u"张三", reviewer.GetDisplayName());
    EXPECT_EQ(u"测试医院", reviewer.GetOrgName());
    EXPECT_EQ(u"H35010000001", reviewer.GetOrgCode());

    const SimRequest sent = LastRequest();
    EXPECT_EQ(xml() ? "xml" : "json", sent.form);
    const Json::Value& request = sent.request;
    // The envelope's top level carries user and password as plain text, while data carries the
    // cipher, the digest and a fixed member.
    EXPECT_EQ("F00.00.00.00", request["funid"].asString());
    EXPECT_EQ(comm::WideToUtf8(c.user), request["usr"].asString());
    EXPECT_EQ(comm::WideToUtf8(c.password), request["pwd"].asString());
    EXPECT_EQ("xxx", request["data"]["xxx"].asString());
    // Cipher and digest are taken over the locale's bytes.
    const std::string cipher = request["data"]["usr"].asString();
    // Worked length: "zhangsan" is 8 locale bytes, which padding takes to 16, and 16 bytes become
    // 24 base64 characters; the two-character name is under 8 bytes, so it pads to 8 and becomes
    // 12 characters.
    EXPECT_EQ(comm::DesEncryptToBase64(comm::WideToAnsi(c.user), kKey), cipher);
    EXPECT_EQ(c.cipher_length, cipher.size());
    EXPECT_EQ(comm::Md5Hex(comm::WideToAnsi(c.password)),
              request["data"]["pwd"].asString());
    // The simulator deciphers data.usr with the same key and reports it as UTF-8, which proves the
    // cipher round-trips.
    EXPECT_EQ(comm::WideToUtf8(c.user), sent.deciphered["usr"].asString());
  }
}

TEST_P(ReviewerTest, RefusedLoginShowsTheCauseAndLogsTheReply) {
  Reviewer reviewer = NewReviewer();
  // Created after the reviewer, so only the refused sign-in's own log line is counted.
  CapturingSink sink;
  std::u16string error;
  EXPECT_FALSE(reviewer.SignIn(u"zhangsan", u"wrong", &error));
  EXPECT_EQ(u"用户名或密码错误", error);
  // A refused sign-in keeps no operator.
  EXPECT_EQ(u"", reviewer.GetDisplayName());
  ASSERT_EQ(1u, sink.lines.size());
  // Only the prefix up to the data member is compared: the log line opens with the compact reply,
  // with cause first.
  EXPECT_EQ("登录失败,返回值[{\"cause\":\"用户名或密码错误\",",
            sink.lines[0].substr(0, sink.lines[0].find("\"data\"")));
}

// A status query is allowed when the status member is "0", empty or absent, or when data is not an
// object. A declared status, given as a string or a number, refuses the query with the reply's
// cause and logs nothing. Only flag "0" both refuses and logs.
TEST_P(ReviewerTest, ReviewStatus) {
  struct Case {
    const char* name;
    const char* reply;
    bool allowed;
    std::u16string error;
    bool logged;
  } const cases[] = {
      {"not declared", R"({"flag":"1","cause":"","data":{"bae451":"0"}})", true,
       u"untouched", false},
      {"empty status", R"({"flag":"1","data":{"bae451":""}})", true,
       u"untouched", false},
      {"no status", R"({"flag":"1","data":{}})", true, u"untouched", false},
      {"data not an object", R"({"flag":"1","data":"0"})", true, u"untouched",
       false},
      {"declared",
       R"({"flag":"1","cause":"该终端已申报","data":{"bae451":"1"}})", false,
       u"该终端已申报", false},
      {"declared as a number",
       R"({"flag":"1","cause":"已申报","data":{"bae451":1}})", false, u"已申报",
       false},
      {"refused", R"({"flag":"0","cause":"审核服务暂停"})", false,
       u"审核服务暂停", true},
  };
  // One sign-in serves every case; each case only swaps the canned reply for the status function
  // id.
  Reviewer reviewer = NewReviewer();
  std::u16string error;
  ASSERT_TRUE(reviewer.SignIn(u"zhangsan", u"123456", &error));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value canned;
    ASSERT_TRUE(comm::ParseJson(c.reply, &canned));
    Json::Value replies;
    replies["F04.13.01.14"] = canned;
    ASSERT_TRUE(sim_.SetReplies(replies));
    // A new sink per case, so the logged count belongs to that case alone.
    CapturingSink sink;
    error = u"untouched";
    EXPECT_EQ(c.allowed, reviewer.QueryReviewStatus(&error));
    EXPECT_EQ(c.error, error);
    ASSERT_EQ(c.logged ? 1u : 0u, sink.lines.size());
    for (const std::string& line : sink.lines) {
      // A find result of zero means the line starts with the failure prefix.
      EXPECT_EQ(0u, line.find("获取审核状态失败,返回值[{")) << line;
    }
  }
}

// A status query carries the operator from the last sign-in together with every workstation field.
TEST_P(ReviewerTest, QueriesWithTheOperatorAndTheWorkstation) {
  Reviewer reviewer = NewReviewer();
  std::u16string error;
  ASSERT_TRUE(reviewer.SignIn(u"李四", u"lisi01", &error));
  ASSERT_TRUE(reviewer.QueryReviewStatus(&error)) << comm::WideToUtf8(error);
  const Json::Value request = LastRequest().request;
  EXPECT_EQ("F04.13.01.14", request["funid"].asString());
  EXPECT_EQ("李四", request["usr"].asString());
  // The password is ASCII here, so its digest does not depend on the locale.
  EXPECT_EQ(comm::Md5Hex("lisi01"), request["data"]["pwd"].asString());
  const Json::Value& data = request["data"];
  // The CPU id comes from the fake reader's default; disk and board show the placeholder because
  // TestWorkstation sets neither.
  EXPECT_EQ("000306A9BFEBFBFF", data["bkeb48"].asString());
  EXPECT_EQ("xxxxxxx", data["bkeb49"].asString());
  EXPECT_EQ("xxxxxxx", data["bkeb50"].asString());
  EXPECT_EQ("SFC-WS-03", data["bke724"].asString());
  // The six adapter bytes are written as upper-case hex pairs joined by hyphens.
  EXPECT_EQ("00-1A-2B-3C-4D-5E", data["bke726"].asString());
  EXPECT_EQ("192.168.10.21", data["bke727"].asString());
  EXPECT_EQ("统信UOS 家庭版 20", data["bkec23"].asString());
}

TEST_P(ReviewerTest, DeclarationArrivesIntactInTheWiresCodePage) {
  Reviewer reviewer = NewReviewer();
  std::u16string error;
  ASSERT_TRUE(reviewer.SignIn(u"zhangsan", u"123456", &error));
  // The sentinel shows that a successful declaration overwrites the output.
  std::u16string registration = u"old";
  ASSERT_TRUE(reviewer.SubmitDeclaration(u"1", u"02", u"CAM-7", kPosition,
                                         &registration, &error))
      << comm::WideToUtf8(error);
  // The fixture's registration number is ten characters long and starts with ZD.
  EXPECT_EQ(u"ZD", registration.substr(0, 2));
  EXPECT_EQ(10u, registration.size());

  const SimRequest sent = LastRequest();
  const std::string utf8 = comm::WideToUtf8(kPosition);
  const std::string gbk = comm::Utf8ToGbk(utf8);
  // The JSON wire is UTF-8, the XML wire GBK, whatever the locale.
  EXPECT_EQ(!xml(), sent.body.find(utf8) != std::string::npos);
  EXPECT_EQ(xml(), sent.body.find(gbk) != std::string::npos);
  const Json::Value& data = sent.request["data"];
  EXPECT_EQ("F04.13.01.15", sent.request["funid"].asString());
  // The simulator decodes either wire to UTF-8 before recording the request, so this check holds
  // on both wires.
  EXPECT_EQ(utf8, data["bkf235"].asString());
  EXPECT_EQ("1", data["bka536"].asString());
  EXPECT_EQ("02", data["bkeb51"].asString());
  EXPECT_EQ("CAM-7", data["bkeb47"].asString());
  EXPECT_EQ("统信UOS 家庭版 20", data["bkec23"].asString());
  EXPECT_EQ("SFC-WS-03", data["bke724"].asString());

  // Declared once: the service now refuses both the query and a second
  // declaration, and says why.
  EXPECT_FALSE(reviewer.QueryReviewStatus(&error));
  // The simulator remembers the declaration for the rest of its run, so the next status query is
  // refused with its cause.
  EXPECT_EQ(u"该终端已申报,不能重复申报", error);
}

// A reply with no registration member still succeeds and clears the output, rather than leaving
// "old" in it.
TEST_P(ReviewerTest, DeclarationWithoutRegistrationNumberSucceedsEmpty) {
  Reviewer reviewer = NewReviewer();
  std::u16string error;
  ASSERT_TRUE(reviewer.SignIn(u"zhangsan", u"123456", &error));
  Json::Value replies;
  ASSERT_TRUE(
      comm::ParseJson(R"({"F04.13.01.15":{"flag":"1","data":{}}})", &replies));
  ASSERT_TRUE(sim_.SetReplies(replies));
  std::u16string registration = u"old";
  EXPECT_TRUE(reviewer.SubmitDeclaration(u"1", u"02", u"", kPosition,
                                         &registration, &error));
  EXPECT_EQ(u"", registration);
}

// When data is an array, sign-in still succeeds, but display name, organisation name and code stay
// empty.
TEST_P(ReviewerTest, SignInWithDataThatIsNoObject) {
  Json::Value replies;
  ASSERT_TRUE(comm::ParseJson(
      R"({"F00.00.00.00":{"flag":"1","cause":"","data":["usernm"]}})",
      &replies));
  ASSERT_TRUE(sim_.SetReplies(replies));
  Reviewer reviewer = NewReviewer();
  std::u16string error;
  EXPECT_TRUE(reviewer.SignIn(u"zhangsan", u"123456", &error));
  EXPECT_EQ(u"", reviewer.GetDisplayName());
  EXPECT_EQ(u"", reviewer.GetOrgName());
  EXPECT_EQ(u"", reviewer.GetOrgCode());
}

// Runs each parameterized test twice, false for JSON and true for XML, naming the runs Json and
// Xml.
INSTANTIATE_TEST_SUITE_P(Wire, ReviewerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Xml" : "Json";
                         });

// A transport or decoding failure reports its own text to the caller, since the reply carries no
// cause.
TEST(ReviewerFailures, TransportTextBeforeCause) {
  SimulatorProcess sim;
  ASSERT_TRUE(sim.Start(SimulatorProcess::Fixture("tool.json")));
  const WorkstationInfo info = TestWorkstation();
  {
    SCOPED_TRACE("nobody listening");
    // Port 1 on loopback has no listener; matching "onnect" accepts the message whether it begins
    // "Connect" or "connect".
    Reviewer reviewer({"http://127.0.0.1:1/", false, kKey}, &info);
    CapturingSink sink;
    std::u16string error;
    EXPECT_FALSE(reviewer.SignIn(u"zhangsan", u"123456", &error));
    EXPECT_NE(std::u16string::npos, error.find(u"onnect"))
        << comm::WideToUtf8(error);
    ASSERT_EQ(1u, sink.lines.size());
    // glog drops the line feed that ends the compact text.
    EXPECT_EQ("登录失败,返回值[null", sink.lines[0]);
  }
  {
    SCOPED_TRACE("JSON reply that is not UTF-8");
    Json::Value replies;
    // raw_base64 makes the simulator send exactly these bytes, here the JSON encoded as GBK, which
    // the JSON wire rejects as not UTF-8 and names the URL.
    replies["F00.00.00.00"]["raw_base64"] = Base64(
        comm::Utf8ToGbk("{\"flag\":\"1\",\"data\":{\"usernm\":\"张三\"}}"));
    ASSERT_TRUE(sim.SetReplies(replies));
    Reviewer reviewer({sim.business_url(), false, kKey}, &info);
    std::u16string error;
    EXPECT_FALSE(reviewer.SignIn(u"zhangsan", u"123456", &error));
    EXPECT_EQ(comm::Utf8ToWide("bad conversion (the reply from " +
                               sim.business_url() + " is not UTF-8)"),
              error);
    // A failed decode keeps no operator.
    EXPECT_EQ(u"", reviewer.GetDisplayName());
  }
  {
    SCOPED_TRACE("XML wire with an empty answer");
    // The same simulator serves every block, so the GBK reply is cleared before the empty-body
    // fault takes over.
    ASSERT_TRUE(sim.ClearReplies());
    SimFault fault;
    fault.empty = true;
    ASSERT_TRUE(sim.SetFault(fault));
    Reviewer reviewer({sim.business_url(), true, kKey}, &info);
    std::u16string error;
    EXPECT_FALSE(reviewer.SignIn(u"zhangsan", u"123456", &error));
    // The error names the HTTP status, so an empty body is reported apart from a failed
    // connection.
    EXPECT_EQ(u"Empty reply (HTTP 200)", error);
  }
}

}  // namespace
}  // namespace tool
}  // namespace varno
