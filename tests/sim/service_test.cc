// The service simulator through real HTTP: a libcurl client that posts the
// way the system's proxy does, the simulator as a child process.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/json/json.h"
#include "common/soap/soap.h"
#include "tests/support/simulator.h"
#include "tests/support/temp_directory.h"

namespace {

using varno_test::SimFault;
using varno_test::SimRequest;
using varno_test::SimulatorProcess;

const char kFieldKey[] = "qmzrtkwp";

// One easy handle reused for every post, like the system's proxy.
class Client {
 public:
  // The easy handle is created once here and kept for the object's whole life, so every Post goes
  // through the same handle and libcurl can reuse its connection between posts.
  explicit Client(std::string url)
      : url_(std::move(url)), curl_(curl_easy_init()) {}
  // The handle is released only here; the deleted copy operations below keep two objects from ever
  // cleaning up the same handle.
  ~Client() { curl_easy_cleanup(curl_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // An empty path leaves libcurl's default certificate store in place. Once a path is set, it
  // stays on the handle for every later post, because nothing ever resets CURLOPT_CAINFO.
  void set_ca_file(const std::string& path) { ca_file_ = path; }
  // Applies to the whole transfer on each later Post; it defaults to 30000 ms (see timeout_ms_).
  void set_timeout_ms(long ms) { timeout_ms_ = ms; }

  // Posts with the proxy's header lines; returns the body, `error` holds
  // libcurl's text (empty on success).
  std::string Post(const std::string& body, bool xml, std::string* error,
                   long* status = nullptr, const std::string& path = "") {
    // Write fills this string chunk by chunk as the reply arrives, through the CURLOPT_WRITEDATA
    // pointer set below.
    std::string reply;
    // The header list is built fresh on each call and freed only after curl_easy_perform returns,
    // since libcurl reads it during the transfer. The xml flag picks text/xml or application/json
    // for both Accept and Content-Type.
    curl_slist* headers = nullptr;
    headers = curl_slist_append(
        headers, xml ? "Accept: text/xml" : "Accept: application/json");
    headers =
        curl_slist_append(headers, xml ? "Content-Type: text/xml"
                                       : "Content-Type: application/json");
    headers = curl_slist_append(headers, xml ? "charset=gbk" : "charset=UTF-8");
    // The length is written out explicitly; for example, a 120-byte body gives
    // "Content-Length:120". The journal test checks that the simulator sees a value equal to
    // body.size().
    headers = curl_slist_append(
        headers, ("Content-Length:" + std::to_string(body.size())).c_str());
    // The path is appended to the base address as given. Tests pass "settle", which the journal
    // then records as the path "/settle".
    const std::string url = url_ + path;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    // POSTFIELDS points into `body` rather than owning it. This works because perform runs
    // synchronously inside this call while `body` is still alive. The explicit size lets any byte,
    // including GBK text, be sent without relying on a terminating NUL.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE,
                     static_cast<long>(body.size()));
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    // The options are set again on every call because the handle is reused: WRITEDATA must point
    // at this call's `reply`, not at a string from an earlier post.
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Client::Write);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, timeout_ms_);
    // The connect phase has its own 10-second limit, separate from the overall transfer timeout
    // above.
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, 10L);
    // A CA file is only applied when one was given; plain HTTP tests never set it.
    if (!ca_file_.empty())
      curl_easy_setopt(curl_, CURLOPT_CAINFO, ca_file_.c_str());
    const CURLcode rc = curl_easy_perform(curl_);
    curl_slist_free_all(headers);
    *error = rc == CURLE_OK ? "" : curl_easy_strerror(rc);
    // The status is written only when the caller asked for it; the transport error text is always
    // written.
    if (status) curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, status);
    return reply;
  }

 private:
  // libcurl write callback. It appends size*count bytes to the string passed as WRITEDATA.
  // Returning the full count accepts all of them; any other count would make libcurl abort the
  // transfer with a write error.
  static size_t Write(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
  }

  std::string url_;
  CURL* curl_;
  std::string ca_file_;
  long timeout_ms_ = 30000;
};

// A parse failure is recorded as a non-fatal expectation that shows the raw text. The test then
// continues with whatever value the parser left, so later member checks fail instead of the test
// stopping.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(comm::ParseJson(text, &value)) << text;
  return value;
}

// The one-line form is both the body posted and the exact text the journal test compares against
// the raw body the simulator received.
std::string Compact(const Json::Value& value) {
  return comm::WriteCompactJson(value);
}

// Builds an organisation login for F04.10.04.05. The account is enciphered with kFieldKey and the
// password is sent only as its MD5 hex digest; bke728 is a fixed 32-character hex value and bkeb20
// is empty.
Json::Value OrgLoginRequest(const std::string& account,
                            const std::string& password) {
  Json::Value request;
  request["funid"] = "F04.10.04.05";
  request["bkeb20"] = "";
  request["data"]["usr"] = comm::EncryptField(account, kFieldKey);
  request["data"]["pwd"] = comm::Md5Hex(password);
  request["data"]["bke728"] = "0123456789abcdef0123456789abcdef";
  return request;
}

// Builds an operator login for F04.10.04.01. `kind` goes to bka540, and an empty user stays an
// empty string rather than being enciphered; the card and face cases rely on this. Even an empty
// password is sent as a digest. akb020 is fixed to the organisation the fixture's organisation
// login reports.
Json::Value UserLoginRequest(const std::string& kind, const std::string& user,
                             const std::string& password) {
  Json::Value request;
  request["funid"] = "F04.10.04.01";
  request["bkeb20"] = "";
  Json::Value& data = request["data"];
  data["bka540"] = kind;
  data["usr"] = user.empty() ? "" : comm::EncryptField(user, kFieldKey);
  data["pwd"] = comm::Md5Hex(password);
  data["bkeb19"] = "";
  data["bke728"] = "0123456789abcdef0123456789abcdef";
  data["bkeb22"] = "";
  data["aaz500"] = "";
  data["baz553"] = "";
  data["bkeb18"] = "";
  data["akb020"] = "H35010000001";
  return request;
}

// Each test gets a fresh simulator started from basic.json. State that one test changes, such as a
// password, a declaration, faults or canned replies, therefore never reaches the next test.
class SimServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // An assertion failure in SetUp skips the test body, so no test runs against a simulator that
    // did not start.
    ASSERT_TRUE(sim_.Start(SimulatorProcess::Fixture("basic.json"), {}, &error))
        << error;
    // The client is made only after Start succeeds, because business_url is read from the running
    // simulator.
    client_ = std::make_unique<Client>(sim_.business_url());
  }

  // Posts as JSON (xml false) to the root path, expects no transport error and parses the reply. A
  // transport failure leaves the reply empty, so Parse then reports it as well.
  Json::Value PostJson(const Json::Value& request) {
    std::string error;
    const std::string reply = client_->Post(Compact(request), false, &error);
    EXPECT_EQ(error, "");
    return Parse(reply);
  }

  // A simulator that ended badly (a sanitizer report, a crash) fails the test.
  void TearDown() override {
    // The client and its handle go first, so its connection is closed before the simulator process
    // is stopped.
    client_.reset();
    EXPECT_TRUE(sim_.Stop());
  }

  SimulatorProcess sim_;
  std::unique_ptr<Client> client_;
};

// Every expected value here comes from the basic.json fixture; funlist must hold exactly two
// entries before its members are read.
TEST_F(SimServiceTest, OrganisationLoginReturnsModeVersionAndFunctions) {
  const Json::Value reply = PostJson(OrgLoginRequest("org001", "orgpass"));
  EXPECT_EQ(reply["flag"].asString(), "1");
  const Json::Value& data = reply["data"];
  EXPECT_EQ(data["bka540"].asString(), "A10000000");
  EXPECT_EQ(data["bae001"].asString(), "v1.2.3");
  EXPECT_EQ(data["akb020"].asString(), "H35010000001");
  EXPECT_EQ(data["bkeb05"].asString(), "系统将于今晚维护");
  ASSERT_EQ(data["funlist"].size(), 2u);
  EXPECT_EQ(data["funlist"][0]["bkeb23"].asString(), "F04.02.01.20");
  EXPECT_EQ(data["funlist"][1]["bka554"].asString(), "门诊结算");
}

// Each case is a separate post against the same simulator. The empty password is still sent as a
// digest and is expected to be refused with the same cause as a wrong one.
TEST_F(SimServiceTest, OrganisationLoginRefusalsCarryChineseCauses) {
  struct Case {
    const char* account;
    const char* password;
    const char* cause;
  } cases[] = {
      {"org001", "wrong", "机构密码错误"},
      {"nosuch", "orgpass", "机构账号不存在"},
      {"org001", "", "机构密码错误"},
  };
  for (const Case& c : cases) {
    const Json::Value reply = PostJson(OrgLoginRequest(c.account, c.password));
    EXPECT_EQ(reply["flag"].asString(), "0") << c.account;
    EXPECT_EQ(reply["cause"].asString(), c.cause) << c.account;
  }
}

// Because the fixture is fresh, this post is the only journal entry. The test checks that the
// entry keeps the exact bytes sent, the header values, the JSON form, the function, the deciphered
// account and the client's loopback address.
TEST_F(SimServiceTest, JournalKeepsRawBodyConnectionAndDecipheredUser) {
  const std::string body = Compact(OrgLoginRequest("org001", "orgpass"));
  std::string error;
  client_->Post(body, false, &error);
  ASSERT_EQ(error, "");
  const std::vector<SimRequest> journal = sim_.Journal();
  ASSERT_EQ(journal.size(), 1u);
  const SimRequest& r = journal[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/");
  EXPECT_EQ(r.body, body);
  EXPECT_EQ(r.form, "json");
  EXPECT_EQ(r.funid, "F04.10.04.05");
  EXPECT_EQ(r.deciphered["usr"].asString(), "org001");
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.connection.compare(0, 10, "127.0.0.1:"), 0) << r.connection;
  // After ClearJournal the journal must read back empty.
  ASSERT_TRUE(sim_.ClearJournal(&error)) << error;
  EXPECT_TRUE(sim_.Journal().empty());
}

// Table test for operator login by bka540 kind. Success must also set bkec07 equal to flag and
// give a non-empty bkeb20.
TEST_F(SimServiceTest, OperatorLoginByKind) {
  struct Case {
    const char* name;
    Json::Value request;
    const char* flag;
    const char* cause;
  };
  // A card login carries no user or password; the enciphered card number travels in aaz500
  // instead.
  Json::Value by_card = UserLoginRequest("01000000", "", "");
  by_card["data"]["aaz500"] = comm::EncryptField("A12345678", kFieldKey);
  Json::Value unknown_card = UserLoginRequest("01000000", "", "");
  unknown_card["data"]["aaz500"] = comm::EncryptField("Z000", kFieldKey);
  // A face login sends an image in bkeb19, and the case below without one is refused. The image
  // text is only sample data.
  Json::Value by_face = UserLoginRequest("00100000", "", "");
  by_face["data"]["bkeb19"] = "/9j/4AAQSkZJRg==";
  // Built from the credentials of the first, successful case, so akb020 is the only thing that
  // differs.
  Json::Value wrong_org = UserLoginRequest("10000000", "zhangsan", "123456");
  wrong_org["data"]["akb020"] = "H99999999999";
  // The "organisation account" case expects an organisation account, org002, to log in through the
  // operator login even with the password "nobody".
  const std::vector<Case> cases = {
      {"password", UserLoginRequest("10000000", "zhangsan", "123456"), "1", ""},
      {"wrong password", UserLoginRequest("10000000", "zhangsan", "654321"),
       "0", "用户名或密码错误"},
      {"unknown user", UserLoginRequest("10000000", "nobody", "123456"), "0",
       "用户名或密码错误"},
      {"organisation account", UserLoginRequest("10000000", "org002", "nobody"),
       "1", ""},
      {"card", by_card, "1", ""},
      {"unknown card", unknown_card, "0", "社保卡未登记为操作员"},
      {"face", by_face, "1", ""},
      {"face without image", UserLoginRequest("00100000", "", ""), "0",
       "人脸识别失败"},
      {"no kind", UserLoginRequest("00000000", "zhangsan", "123456"), "0",
       "不支持的登录方式"},
      {"other organisation", wrong_org, "0", "操作员不属于该机构"},
  };
  for (const Case& c : cases) {
    const Json::Value reply = PostJson(c.request);
    EXPECT_EQ(reply["flag"].asString(), c.flag) << c.name;
    EXPECT_EQ(reply["cause"].asString(), c.cause) << c.name;
    // bkec07 must equal flag in every case, refused ones included.
    EXPECT_EQ(reply["data"]["bkec07"].asString(), c.flag) << c.name;
    // A success must come with a non-empty bkeb20, which later tests copy into business requests.
    if (std::string(c.flag) == "1") {
      EXPECT_FALSE(reply["data"]["bkeb20"].asString().empty()) << c.name;
    }
  }
}

// These values come from the fixture's entry for zhangsan. bkz664 is "1" here; the password change
// test expects "0" after the password has been changed.
TEST_F(SimServiceTest, OperatorLoginCarriesCardRuleBulletinAndPasswordDemand) {
  const Json::Value reply =
      PostJson(UserLoginRequest("10000000", "zhangsan", "123456"));
  const Json::Value& data = reply["data"];
  EXPECT_EQ(data["bkc615"].asString(), "1");
  EXPECT_EQ(data["baz211"].asString(), "B001");
  EXPECT_EQ(data["bke376"].asString(), "请及时修改初始密码");
  EXPECT_EQ(data["bkz664"].asString(), "1");
}

// The system enciphers a user name and digests a password either as UTF-8 or
// in the locale's GBK; both forms must name the same operator.
TEST_F(SimServiceTest, ChineseUserNameAndPasswordInEitherEncoding) {
  // Sends the same name and password first as UTF-8, then as GBK bytes. Because the bytes differ,
  // both the cipher text and the digest differ, yet both must log in as the same operator.
  for (const bool gbk : {false, true}) {
    const std::string name = gbk ? comm::Utf8ToGbk("李四") : "李四";
    const std::string password = gbk ? comm::Utf8ToGbk("密码") : "密码";
    // The user and password are built empty and then replaced below with the encoded forms.
    Json::Value request = UserLoginRequest("10000000", "", "");
    request["data"]["usr"] = comm::EncryptField(name, kFieldKey);
    request["data"]["pwd"] = comm::Md5Hex(password);
    const Json::Value reply = PostJson(request);
    EXPECT_EQ(reply["flag"].asString(), "1")
        << (gbk ? "GBK: " : "UTF-8: ") << reply["cause"].asString();
  }
}

// The first attempt with a wrong old password is refused. With the right one the change succeeds,
// after which the old password no longer logs in and the new one does with bkz664 "0". The change
// lives only in this test's simulator.
TEST_F(SimServiceTest, PasswordChangeTakesEffect) {
  Json::Value change;
  change["funid"] = "F12.02.01.01";
  change["bkeb20"] = "";
  change["bke728"] = "0123456789abcdef0123456789abcdef";
  change["data"]["usr"] = comm::EncryptField("zhangsan", kFieldKey);
  change["data"]["oldpwd"] = comm::Md5Hex(std::string("bad"));
  change["data"]["newpwd"] = comm::Md5Hex(std::string("newpass"));
  Json::Value reply = PostJson(change);
  EXPECT_EQ(reply["flag"].asString(), "0");
  EXPECT_EQ(reply["cause"].asString(), "原密码错误");

  change["data"]["oldpwd"] = comm::Md5Hex(std::string("123456"));
  reply = PostJson(change);
  EXPECT_EQ(reply["flag"].asString(), "1") << reply["cause"].asString();

  reply = PostJson(UserLoginRequest("10000000", "zhangsan", "123456"));
  EXPECT_EQ(reply["flag"].asString(), "0");
  reply = PostJson(UserLoginRequest("10000000", "zhangsan", "newpass"));
  EXPECT_EQ(reply["flag"].asString(), "1");
  EXPECT_EQ(reply["data"]["bkz664"].asString(), "0");
}

// Two registered card numbers succeed and one unknown number is refused with a cause. Each number
// is enciphered the same way as in the operator card login.
TEST_F(SimServiceTest, CardNumberQuery) {
  for (const auto& c : std::vector<std::pair<std::string, std::string>>{
           {"C99887766", "1"}, {"A12345678", "1"}, {"X0", "0"}}) {
    Json::Value request;
    request["funid"] = "F04.02.01.20";
    request["bkeb20"] = "AUTH";
    request["data"]["aaz500"] = comm::EncryptField(c.first, kFieldKey);
    const Json::Value reply = PostJson(request);
    EXPECT_EQ(reply["flag"].asString(), c.second) << c.first;
    if (c.second == "0") {
      EXPECT_EQ(reply["cause"].asString(), "卡号不存在");
    }
  }
  // The journal keeps arrival order, so back() is the last request of the loop, the X0 query, seen
  // in deciphered form.
  EXPECT_EQ(sim_.Journal().back().deciphered["aaz500"].asString(), "X0");
}

// The identity token is Base64 of AES cipher text whose key is the first 8 hex characters of the
// MD5 digest of orgId. The test derives that key itself and expects the plain JSON identity
// inside.
TEST_F(SimServiceTest, CertificateTokenOpensWithKeyFromOrganisationId) {
  Json::Value request;
  request["funid"] = "N03.00.01.12";
  request["data"]["idcode"] = "EC0001";
  request["data"]["term_info"]["orgId"] = "H35010000001";
  request["data"]["term_info"]["termId"] = "t";
  const Json::Value reply = PostJson(request);
  ASSERT_EQ(reply["flag"].asString(), "1") << reply["cause"].asString();
  EXPECT_EQ(reply["data"]["bkz543"].asString(), "ECTOKEN-1");
  const std::string token = reply["data"]["identity_token"].asString();
  const std::string key =
      comm::Md5Hex(std::string("H35010000001")).substr(0, 8);
  const Json::Value identity = Parse(comm::AesDecryptFromBase64(token, key));
  EXPECT_EQ(identity["aac003"].asString(), "王五");
  EXPECT_EQ(identity["aac002"].asString(), "350102199001011234");
  // A different organisation identifier (even in letter case) cannot open it.
  const std::string other =
      comm::Md5Hex(std::string("h35010000001")).substr(0, 8);
  Json::Value wrong;
  // The whole conjunction must be false. Cipher text that will not decrypt, output that is not
  // JSON, JSON that is not an object, or an object without aac003 all pass.
  EXPECT_FALSE(
      comm::ParseJson(comm::AesDecryptFromBase64(token, other), &wrong) &&
      wrong.isObject() && wrong.isMember("aac003"));
}

// In the third case a known certificate code is refused only because orgId is empty.
TEST_F(SimServiceTest, CertificateRefusals) {
  struct Case {
    const char* idcode;
    const char* org;
    const char* cause;
  } cases[] = {
      {"EC-UNKNOWN", "H1", "电子凭证无效或已过期"},
      {"EC-EXPIRED", "H1", "电子凭证已过期"},
      {"EC0001", "", "机构ID[orgId]不能为空"},
  };
  for (const Case& c : cases) {
    Json::Value request;
    request["funid"] = "N03.00.01.12";
    request["data"]["idcode"] = c.idcode;
    request["data"]["term_info"]["orgId"] = c.org;
    const Json::Value reply = PostJson(request);
    EXPECT_EQ(reply["flag"].asString(), "0") << c.idcode;
    EXPECT_EQ(reply["cause"].asString(), c.cause) << c.idcode;
  }
}

// The same access report is accepted with aaz501 set and refused once aaz501 is emptied.
TEST_F(SimServiceTest, AccessReport) {
  Json::Value request;
  request["funid"] = "N19.11.23.01";
  request["data"]["aaz501"] = "ID1";
  request["data"]["aab301"] = "350100";
  request["data"]["funid"] = "F04.10.01.01";
  EXPECT_EQ(PostJson(request)["flag"].asString(), "1");
  request["data"]["aaz501"] = "";
  EXPECT_EQ(PostJson(request)["flag"].asString(), "0");
}

// Tool requests carry usr and pwd in clear at the top level. Inside data, the user is
// DES-enciphered to Base64 (not EncryptField) and the password is digested.
Json::Value ToolRequest(const std::string& funid, const std::string& user,
                        const std::string& password) {
  Json::Value request;
  request["funid"] = funid;
  request["usr"] = user;
  request["pwd"] = password;
  request["data"]["usr"] = comm::DesEncryptToBase64(user, kFieldKey);
  request["data"]["pwd"] = comm::Md5Hex(password);
  return request;
}

TEST_F(SimServiceTest, ToolLoginReviewAndDeclaration) {
  Json::Value login = ToolRequest("F00.00.00.00", "zhangsan", "123456");
  login["data"]["xxx"] = "xxx";
  Json::Value reply = PostJson(login);
  ASSERT_EQ(reply["flag"].asString(), "1");
  EXPECT_EQ(reply["data"]["usernm"].asString(), "张三");
  EXPECT_EQ(reply["data"]["akb021"].asString(), "测试医院");
  EXPECT_EQ(reply["data"]["akb020"].asString(), "H35010000001");
  EXPECT_EQ(PostJson(ToolRequest("F00.00.00.00", "zhangsan", "x"))["cause"]
                .asString(),
            "用户名或密码错误");

  Json::Value review = ToolRequest("F04.13.01.14", "zhangsan", "123456");
  review["data"]["bke724"] = "DECLARED-PC";
  reply = PostJson(review);
  EXPECT_EQ(reply["data"]["bae451"].asString(), "1");
  EXPECT_EQ(reply["cause"].asString(), "该终端已申报");
  review["data"]["bke724"] = "NEW-PC";
  EXPECT_EQ(PostJson(review)["data"]["bae451"].asString(), "0");

  Json::Value declare = ToolRequest("F04.13.01.15", "zhangsan", "123456");
  declare["data"]["bka536"] = "01";
  declare["data"]["bkeb51"] = "02";
  declare["data"]["bkeb47"] = "";
  declare["data"]["bkf235"] = "门诊楼三层收费处";
  declare["data"]["bke724"] = "NEW-PC";
  reply = PostJson(declare);
  EXPECT_EQ(reply["flag"].asString(), "1");
  EXPECT_FALSE(reply["data"]["bke686"].asString().empty());
  // The journal's parsed request keeps the Chinese location text as sent.
  EXPECT_EQ(sim_.Journal().back().request["data"]["bkf235"].asString(),
            "门诊楼三层收费处");
  // Once declared, the computer may not be declared again.
  EXPECT_EQ(PostJson(review)["data"]["bae451"].asString(), "1");
  EXPECT_EQ(PostJson(declare)["flag"].asString(), "0");
}

// With the plain option off, the data is echoed exactly as sent, enciphered fields included. The
// journal deciphers them, and aac003 is expected in UTF-8 even though GBK bytes were enciphered.
TEST_F(SimServiceTest, BusinessEchoesDataAndDeciphersSensitiveFields) {
  Json::Value request;
  request["funid"] = "yb04.07.01.04";
  request["bkeb20"] = "AUTH";
  request["data"]["aac003"] =
      comm::EncryptField(comm::Utf8ToGbk("王五"), kFieldKey);
  request["data"]["aac002"] =
      comm::EncryptField("350102199001011234", kFieldKey);
  request["data"]["akc190"] = "MZ0001";
  const Json::Value reply = PostJson(request);
  EXPECT_EQ(reply["flag"].asString(), "1");
  EXPECT_EQ(reply["data"], request["data"]);
  const SimRequest last = sim_.Journal().back();
  EXPECT_EQ(last.deciphered["aac003"].asString(), "王五");
  EXPECT_EQ(last.deciphered["aac002"].asString(), "350102199001011234");
}

// The test environment sends "T" for "F"; the service still knows the function.
TEST_F(SimServiceTest, TestEnvironmentIdentifiersReachTheirFunctions) {
  // The funid's leading "F" becomes "T"; the login must still answer, while the journal keeps the
  // funid as received.
  Json::Value request = OrgLoginRequest("org001", "orgpass");
  request["funid"] = "T04.10.04.05";
  EXPECT_EQ(PostJson(request)["data"]["bka540"].asString(), "A10000000");
  EXPECT_EQ(sim_.Journal().back().funid, "T04.10.04.05");
}

// Canned replies are keyed by funid. A flag/cause pair replaces a real function's answer,
// raw_base64 and raw return bytes as given, and reply plus status sets both body and HTTP status.
// ClearReplies restores normal handling.
TEST_F(SimServiceTest, CannedRepliesOverrideFunctions) {
  Json::Value replies;
  replies["F04.10.04.05"]["flag"] = "0";
  replies["F04.10.04.05"]["cause"] = "服务维护中";
  replies["yb01"]["raw_base64"] = "/////w==";  // not UTF-8, not JSON
  replies["yb02"]["raw"] = "not json";
  replies["yb03"]["reply"]["flag"] = "1";
  replies["yb03"]["reply"]["data"]["x"] = "y";
  replies["yb03"]["status"] = 500;
  std::string error;
  ASSERT_TRUE(sim_.SetReplies(replies, &error)) << error;

  Json::Value reply = PostJson(OrgLoginRequest("org001", "orgpass"));
  EXPECT_EQ(reply["cause"].asString(), "服务维护中");

  // Filled only by the yb03 post, the one with a canned status.
  long status = 0;
  Json::Value request;
  request["funid"] = "yb01";
  // Posted through client_ directly rather than PostJson, because these bodies are not JSON and
  // Parse would record a failure.
  EXPECT_EQ(client_->Post(Compact(request), false, &error),
            std::string("\xff\xff\xff\xff"));
  request["funid"] = "yb02";
  EXPECT_EQ(client_->Post(Compact(request), false, &error), "not json");
  request["funid"] = "yb03";
  reply = Parse(client_->Post(Compact(request), false, &error, &status));
  EXPECT_EQ(status, 500);
  EXPECT_EQ(reply["data"]["x"].asString(), "y");

  ASSERT_TRUE(sim_.ClearReplies(&error)) << error;
  EXPECT_EQ(PostJson(OrgLoginRequest("org001", "orgpass"))["flag"].asString(),
            "1");
}

// With check_authcode on, a business call whose bkeb20 was never issued is refused. Copying the
// bkeb20 from a real login of the scenario's user makes the same call succeed.
TEST_F(SimServiceTest, AuthorizationCodeCheckedWhenScenarioAsksForIt) {
  std::string scenario;
  // The second argument is the error out-parameter that other tests pass as &error, despite its
  // name here.
  ASSERT_TRUE(sim_.LoadScenarioText(
      R"({"check_authcode":true,"users":[{"account":"u","password":"p"}]})",
      &scenario));
  Json::Value business;
  business["funid"] = "yb09";
  business["bkeb20"] = "forged";
  Json::Value reply = PostJson(business);
  EXPECT_EQ(reply["flag"].asString(), "0");
  EXPECT_EQ(reply["cause"].asString(), "授权码无效,请重新登录");
  reply = PostJson(UserLoginRequest("10000000", "u", "p"));
  business["bkeb20"] = reply["data"]["bkeb20"];
  EXPECT_EQ(PostJson(business)["flag"].asString(), "1");
}

// A settlement is signed instead of carrying bkeb20: the code is checked
// inside the deciphered signature.
TEST_F(SimServiceTest, SettlementAuthorizationCodeCheckedInItsSignature) {
  // Settlement goes to the "settle" path and carries acsign instead of bkeb20. acsign is AES
  // cipher text of terminal, "#" and the issued code, keyed with the text "org001", the same text
  // sent as usr.
  std::string scenario;
  ASSERT_TRUE(sim_.LoadScenarioText(
      R"({"check_authcode":true,"users":[{"account":"u","password":"p"}]})",
      &scenario));
  const std::string code =
      PostJson(UserLoginRequest("10000000", "u", "p"))["data"]["bkeb20"]
          .asString();
  ASSERT_FALSE(code.empty());
  const std::string terminal = "0123456789abcdef0123456789abcdef";
  struct Case {
    const char* what;
    std::string acsign;  // empty: no signature at all
    const char* flag;
    const char* cause;
  };
  // The case with another key text checks only the flag and a non-empty cause, since its cause is
  // null. A missing separator and a missing signature share one cause.
  const Case cases[] = {
      {"issued code", comm::AesEncryptToBase64(terminal + "#" + code, "org001"),
       "1", ""},
      {"forged code", comm::AesEncryptToBase64(terminal + "#forged", "org001"),
       "0", "结算签名中的授权码无效,请重新登录"},
      {"signed with another key text",
       comm::AesEncryptToBase64(terminal + "#" + code, "other"), "0", nullptr},
      {"no separator", comm::AesEncryptToBase64(terminal + code, "org001"), "0",
       "结算签名[acsign]无效"},
      {"no signature", "", "0", "结算签名[acsign]无效"},
  };
  for (const Case& c : cases) {
    Json::Value request;
    request["funid"] = "yb04.07.01.04";
    request["usr"] = "org001";
    request["pwd"] = "orgpass";
    request["data"]["akc190"] = "MZ0001";
    // An empty acsign in the table means the member is left out entirely, not sent as an empty
    // string.
    if (!c.acsign.empty()) request["data"]["acsign"] = c.acsign;
    std::string error;
    const Json::Value reply = Parse(
        client_->Post(Compact(request), false, &error, nullptr, "settle"));
    ASSERT_EQ(error, "") << c.what;
    EXPECT_EQ(reply["flag"].asString(), c.flag) << c.what;
    if (c.cause != nullptr) {
      EXPECT_EQ(reply["cause"].asString(), c.cause) << c.what;
    }
    // On success the echo must equal the sent data minus acsign; on refusal any non-empty cause is
    // required.
    if (std::string(c.flag) == "1") {
      // Echoed without the signature, which the HIS never sent.
      Json::Value sent = request["data"];
      sent.removeMember("acsign");
      EXPECT_EQ(reply["data"], sent) << c.what;
    } else {
      EXPECT_FALSE(reply["cause"].asString().empty()) << c.what;
    }
    // Every case, refused or not, is journaled under "/settle".
    EXPECT_EQ(sim_.Journal().back().path, "/settle") << c.what;
  }
}

// XML envelope on the business address: GBK both ways.
TEST_F(SimServiceTest, XmlBusinessTravelsInGbk) {
  // The JSON text is converted to GBK before being wrapped in a SOAP envelope. The answer must
  // start with kSoapDeclaration, and finding the GBK bytes of the bulletin shows the reply body
  // itself is GBK. It is unwrapped and converted back before parsing.
  Json::Value request = OrgLoginRequest("org001", "orgpass");
  const std::string envelope =
      comm::JsonToSoap(comm::Utf8ToGbk(Compact(request)));
  std::string error;
  const std::string answer = client_->Post(envelope, true, &error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(answer.compare(0, std::string(comm::kSoapDeclaration).size(),
                           comm::kSoapDeclaration),
            0);
  EXPECT_NE(answer.find(comm::Utf8ToGbk("系统将于今晚维护")),
            std::string::npos);
  const Json::Value reply = Parse(comm::GbkToUtf8(comm::SoapToJson(answer)));
  EXPECT_EQ(reply["flag"].asString(), "1");
  EXPECT_EQ(reply["data"]["bkeb05"].asString(), "系统将于今晚维护");
  EXPECT_EQ(reply["data"]["funlist"][1]["bka554"].asString(), "门诊结算");
  // The journal records XML envelopes under the form "xml".
  EXPECT_EQ(sim_.Journal().back().form, "xml");
}

// The settlement address reads and answers UTF-8 bytes under the same
// declaration.
TEST_F(SimServiceTest, XmlSettlementTravelsInUtf8) {
  // The same envelope on the settle path stays UTF-8 in both directions: nothing is converted to
  // GBK going out, and the answer is parsed without GbkToUtf8. acsign is built as terminal "#"
  // code keyed with "org001", matching usr.
  Json::Value request;
  request["funid"] = "yb04.07.01.04";
  request["usr"] = "org001";
  request["data"]["aac003"] = "王五";
  request["data"]["acsign"] = comm::AesEncryptToBase64(
      "0123456789abcdef0123456789abcdef#AUTH1", "org001");
  request["data"]["rows"][0]["a"] = "收费";
  const std::string envelope = comm::JsonToSoap(Compact(request));
  std::string error;
  const std::string answer =
      client_->Post(envelope, true, &error, nullptr, "settle");
  ASSERT_EQ(error, "");
  const Json::Value reply = Parse(comm::SoapToJson(answer));
  EXPECT_EQ(reply["flag"].asString(), "1");
  EXPECT_EQ(reply["data"]["aac003"].asString(), "王五");
  EXPECT_EQ(reply["data"]["rows"][0]["a"].asString(), "收费");
  // The signature is dropped from the echo, but the journal keeps its deciphered plain text.
  EXPECT_FALSE(reply["data"].isMember("acsign"));
  const SimRequest last = sim_.Journal().back();
  EXPECT_EQ(last.path, "/settle");
  EXPECT_EQ(last.request["data"]["aac003"].asString(), "王五");
  EXPECT_EQ(last.deciphered["acsign"].asString(),
            "0123456789abcdef0123456789abcdef#AUTH1");
}

// A canned fault on an XML request is expected to come back, once unwrapped and converted from
// GBK, as flag "0" with the fault text as cause.
TEST_F(SimServiceTest, XmlFaultReply) {
  Json::Value replies;
  replies["yb05"]["fault"] = "服务器内部错误";
  std::string error;
  ASSERT_TRUE(sim_.SetReplies(replies, &error));
  Json::Value request;
  request["funid"] = "yb05";
  const std::string answer =
      client_->Post(comm::JsonToSoap(Compact(request)), true, &error);
  const Json::Value reply = Parse(comm::GbkToUtf8(comm::SoapToJson(answer)));
  EXPECT_EQ(reply["flag"].asString(), "0");
  EXPECT_EQ(reply["cause"].asString(), "服务器内部错误");
}

// Builds a plain business request for `funid`, with bkeb20 "AUTH" and a single data member.
Json::Value Business(const std::string& funid) {
  Json::Value request;
  request["funid"] = funid;
  request["bkeb20"] = "AUTH";
  request["data"]["akc190"] = "MZ0001";
  return request;
}

// What a request of `funid` got: its HTTP status and the fault the journal
// says was applied.
struct Outcome {
  std::string error;
  long status = 0;
  std::string fault;
};

// A scenario with a misspelt key stops the program before it listens, the
// message naming the file, the place and the nearest key.
TEST(SimStartUp, UnknownScenarioKeyStopsTheStart) {
  varno_test::TempDirectory directory("sim-scenario");
  // The scenario file lives in a temporary directory for this test.
  const std::string file = (directory.path() / "scenario.json").string();
  {
    // The inner scope closes the stream, flushing the file before the program reads it.
    std::ofstream out(file);
    out << R"({"users":[{"account":"u","password":"p"},{"account":"v",)"
        << R"("pasword":"p"}]})";
  }
  // Should it start after all, it is stopped and the test fails on its output.
  const std::string command = "timeout 60 " + SimulatorProcess::Program() +
                              " --port 0 --scenario " + file + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  size_t n = 0;
  // Reads until end of file, which comes when the program exits and closes its output.
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    output.append(buffer, n);
  }
  // pclose waits for the shell and returns its wait status. The test requires a normal exit with a
  // non-zero code and nothing but the one expected line.
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_NE(WEXITSTATUS(status), 0) << output;
  EXPECT_EQ(output, "varno-service-sim: " + file +
                        ": unknown key \"pasword\" at users[1].pasword; did "
                        "you mean \"password\"?\n");
}

// The control requests check what they are given the same way, and a refused
// scenario leaves the one in force.
TEST_F(SimServiceTest, ControlRequestsRefuseUnknownMembers) {
  // Each control path gets a body with one misspelt or unknown key. Each must answer 400 with a
  // message naming the key, its place and either the nearest key or the keys allowed.
  const struct {
    const char* path;
    const char* body;
    const char* error;
  } cases[] = {
      {"/_sim/scenario", R"({"organisations":[{"account":"x","pwd":"y"}]})",
       R"(unknown key \"pwd\" at organisations[0].pwd; known here: account )"},
      {"/_sim/faults", R"({"dealy_ms":100})",
       R"(unknown key \"dealy_ms\"; did you mean \"delay_ms\"?)"},
      {"/_sim/faults", R"([{"delay_ms":1},{"fnuid":"F1"}])",
       R"(unknown key \"fnuid\" at [1].fnuid; did you mean \"funid\"?)"},
      {"/_sim/replies", R"({"F04.10.04.05":{"flag":"0","casue":"x"}})",
       R"(unknown key \"casue\" at [\"F04.10.04.05\"].casue; did you mean )"
       R"(\"cause\"?)"},
  };
  for (const auto& c : cases) {
    int status = 0;
    std::string reply;
    std::string error;
    // Post's return value reports only whether the request went through; the HTTP status and body
    // come back through the out-parameters.
    ASSERT_TRUE(
        sim_.Post(c.path, c.body, "application/json", &status, &reply, &error))
        << error;
    EXPECT_EQ(status, 400) << c.path << " " << c.body;
    EXPECT_NE(reply.find(c.error), std::string::npos) << reply;
  }
  // Nothing of it took: the scenario, no fault, no canned answer.
  EXPECT_EQ(PostJson(OrgLoginRequest("org001", "orgpass"))["flag"].asString(),
            "1");
  // An empty cause for yb01 shows that no canned reply took effect.
  EXPECT_EQ(PostJson(Business("yb01"))["cause"].asString(), "");
  // No journal entry may carry a fault, so no refused fault took effect.
  for (const SimRequest& r : sim_.Journal()) EXPECT_EQ(r.fault, "") << r.funid;
}

// A delay for one function holds that function's answer only: another
// function is answered while the delayed one still waits.
TEST_F(SimServiceTest, DelayForOneFunctionHoldsThatFunctionOnly) {
  // The fault delays only yb01, by 20000 ms. A count of 0 keeps it in force until the faults are
  // cleared, as the function-fault test below shows.
  SimFault slow;
  slow.funid = "yb01";
  slow.delay_ms = 20000;
  slow.count = 0;
  std::string error;
  ASSERT_TRUE(sim_.SetFault(slow, &error)) << error;
  EXPECT_EQ(PostJson(Business("yb02"))["flag"].asString(), "1");

  std::atomic<bool> answered{false};
  // The waiting post runs on its own thread with its own Client, because one easy handle cannot be
  // used from two threads at once. `answered` is atomic because the main thread reads it while
  // this thread may write it.
  std::thread delayed([&] {
    Client client(sim_.business_url());
    std::string ignored;
    client.Post(Compact(Business("yb01")), false, &ignored);
    answered = true;
  });
  // The journal holds a request before its delay starts.
  bool arrived = false;
  // Polls the journal up to 1500 times, 20 ms apart, so it gives yb01 about 30 seconds to arrive
  // before giving up.
  for (int i = 0; i < 1500 && !arrived; ++i) {
    for (const SimRequest& r : sim_.Journal()) arrived |= r.funid == "yb01";
    if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(arrived);
  // Both the undelayed yb02 and the unrelated T03 must be answered while yb01 still waits.
  EXPECT_EQ(PostJson(Business("yb02"))["flag"].asString(), "1");
  EXPECT_EQ(PostJson(Business("T03"))["flag"].asString(), "1");
  EXPECT_FALSE(answered);

  // The journal order must be yb02, the waiting yb01, yb02 and T03. Only yb01 carries a fault,
  // recorded as JSON text ending in a newline.
  std::vector<std::string> faults;
  for (const SimRequest& r : sim_.Journal()) {
    faults.push_back(r.funid + " " + r.fault);
  }
  EXPECT_EQ(faults,
            (std::vector<std::string>{
                "yb02 ", "yb01 {\"delay_ms\":20000,\"funid\":\"yb01\"}\n",
                "yb02 ", "T03 "}));
  // Stopping the service ends the wait.
  sim_.Stop();
  // join returns once the Stop above has ended the wait; without Stop it would last until the 20 s
  // delay or the client's timeout.
  delayed.join();
}

// Faults by function: in the order given, the control requests' before the
// scenario's, a function named as before the test rewrite matching its
// rewritten form, a count of 0 lasting until the faults are dropped.
TEST_F(SimServiceTest, FaultsByFunction) {
  // The scenario adds a lasting 500 for yb05. The control request then adds a lasting 503 for
  // yb01, a connection close for F09.01 and a 502 for yb05 with no count.
  std::string error;
  ASSERT_TRUE(sim_.LoadScenarioText(
      R"({"faults":[{"funid":"yb05","status":500,"count":0}]})", &error))
      << error;
  int status = 0;
  std::string reply;
  ASSERT_TRUE(sim_.Post(
      "/_sim/faults",
      R"([{"funid":"yb01","status":503,"count":0},)"
      R"({"funid":"F09.01","close":true},{"funid":"yb05","status":502}])",
      "application/json", &status, &reply, &error))
      << error;
  ASSERT_EQ(status, 200) << reply;

  // Traced through the steps: yb02 has no fault and gets 200, and yb01 gets 503 twice. T09.01
  // matches the F09.01 close and fails the transfer, which then passes with 200, as does F09.01.
  // yb05 gets the control 502 once, then the scenario's 500 from then on.
  const struct {
    const char* funid;
    bool fails_transfer;
    long status;
  } steps[] = {
      {"yb02", false, 200}, {"yb01", false, 503},   {"yb01", false, 503},
      {"T09.01", true, 0},  {"T09.01", false, 200}, {"F09.01", false, 200},
      {"yb05", false, 502}, {"yb05", false, 500},   {"yb05", false, 500},
  };
  for (const auto& step : steps) {
    // A new client for each step keeps a connection closed by one step from affecting the next.
    Client client(sim_.business_url());
    long got = 0;
    client.Post(Compact(Business(step.funid)), false, &error, &got);
    EXPECT_EQ(!error.empty(), step.fails_transfer)
        << step.funid << " " << error;
    if (!step.fails_transfer) {
      EXPECT_EQ(got, step.status) << step.funid;
    }
  }
  // After ClearFaults both yb05 and yb01 answer 200, so clearing also drops the scenario's lasting
  // fault.
  ASSERT_TRUE(sim_.ClearFaults(&error)) << error;
  long got = 0;
  client_->Post(Compact(Business("yb05")), false, &error, &got);
  EXPECT_EQ(got, 200);
  client_->Post(Compact(Business("yb01")), false, &error, &got);
  EXPECT_EQ(got, 200);
}

// The plain option: a business echo carries the identity fields deciphered;
// the scenario's plain_fields wins over the command line. Off, the echo is
// as received (BusinessEchoesDataAndDeciphersSensitiveFields).
TEST(SimPlainFields, EchoDeciphersIdentityFields) {
  // Each case runs its own simulator with no fixture, with or without --plain-fields. A scenario's
  // plain_fields, when loaded, decides whether the echo shows aac003 deciphered.
  const struct {
    bool option;
    const char* scenario;  // null: none loaded
    bool plain;
  } cases[] = {
      {true, nullptr, true},
      {true, R"({"plain_fields":false})", false},
      {false, R"({"plain_fields":true})", true},
      {false, nullptr, false},
  };
  for (const auto& c : cases) {
    // The trace names the option and scenario, so a failure shows which of the four cases it came
    // from.
    SCOPED_TRACE(std::string(c.option ? "--plain-fields " : "") +
                 (c.scenario ? c.scenario : ""));
    SimulatorProcess sim;
    std::string error;
    ASSERT_TRUE(sim.Start("",
                          c.option ? std::vector<std::string>{"--plain-fields"}
                                   : std::vector<std::string>{},
                          &error))
        << error;
    if (c.scenario) {
      ASSERT_TRUE(sim.LoadScenarioText(c.scenario, &error)) << error;
    }
    Json::Value request = Business("yb04.07.01.04");
    const std::string name =
        comm::EncryptField(comm::Utf8ToGbk("王五"), kFieldKey);
    request["data"]["aac003"] = name;
    // A value that is not cipher text must be echoed unchanged whether the option is on or off.
    request["data"]["aac002"] = "not enciphered";
    // Each case is checked over JSON and over a GBK SOAP envelope, with a new client for each
    // post.
    for (const bool xml : {false, true}) {
      Client client(sim.business_url());
      std::string body = Compact(request);
      if (xml) body = comm::JsonToSoap(comm::Utf8ToGbk(body));
      std::string answer = client.Post(body, xml, &error);
      ASSERT_EQ(error, "");
      if (xml) answer = comm::GbkToUtf8(comm::SoapToJson(answer));
      const Json::Value reply = Parse(answer);
      EXPECT_EQ(reply["data"]["aac003"].asString(), c.plain ? "王五" : name)
          << (xml ? "XML" : "JSON");
      // What does not decipher stays as it came; the rest is echoed.
      EXPECT_EQ(reply["data"]["aac002"].asString(), "not enciphered");
      EXPECT_EQ(reply["data"]["akc190"].asString(), "MZ0001");
    }
    EXPECT_TRUE(sim.Stop());
  }
}

}  // namespace
