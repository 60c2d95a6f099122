/*
 * Tests Servicer against the scripted service of ServiceTest. The tests cover organization login
 * through GainOrgInfo, operator logins, card queries, password changes, business posts and the
 * request builders. Each test drives the servicer, then inspects the request recorded for a
 * function id, as sent and as deciphered, and the state left on the VarnoManager.
 * RecordingDelegate stands in for the interceptor: it records notices, bulletins and
 * password-change demands, and it decorates business posts. Settings changed through config_
 * switch the servicer's transport, environment, format and keys for a single test.
 */
#include "standard/source/net/Servicer.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <string>
#include <vector>

#include "common/codec/crypto.h"
#include "common/fingerprint/fingerprint.h"
#include "standard/source/framework/VarnoManager.h"
#include "standard/source/net/ServiceDocument.h"
#include "tests/standard/framework/service_fixture.h"

namespace varno {
namespace {

// This is the key the tests expect the servicer to encipher usr and card numbers with when the
// settings give no field_key.
constexpr char kFieldKey[] = "qmzrtkwp";

// Records what the servicer asks of its delegate and answers from a script.
class RecordingDelegate : public Servicer::Delegate {
 public:
  void ShowNotice(const std::string& text) override { notices.push_back(text); }
  void ShowBulletin(const std::string& id, const std::string& text) override {
    bulletins.push_back(id + "|" + text);
  }
  // It returns the scripted change_password, so a test can refuse the change without any dialog.
  bool RequirePasswordChange(const std::string& user,
                             std::string* error) override {
    password_users.push_back(user);
    return change_password;
  }
  // It adds data.decorated so a test can see that the delegate ran before sending. The post goes
  // ahead even though this returns false.
  bool BeforePost(Servicer* servicer, VarnoManager* manager,
                  ServiceDocument* document, std::string* error) override {
    ++before_posts;
    document->SetDataText("decorated", "yes");
    return false;  // the result is not used
  }

  std::vector<std::string> notices;
  std::vector<std::string> bulletins;
  std::vector<std::string> password_users;
  bool change_password = true;
  int before_posts = 0;
};

class ServicerTest : public testing::ServiceTest {
 protected:
  // This is a GainOrgInfo call that keeps only the mode and the function list, both in the
  // fixture.
  bool OrgLogin(const std::string& account, const std::string& password,
                std::string* error) {
    std::string bka553, version;
    std::map<std::string, std::string> info;
    return servicer()->GainOrgInfo(account, password, &mode_, &bka553, &version,
                                   &funids_, &info, error);
  }
  // jsoncpp keeps object members in key order, so the expected lists are alphabetical.
  static std::vector<std::string> Members(const Json::Value& object) {
    return object.getMemberNames();
  }

  RecordingDelegate recorder_;
  std::string mode_;
  std::vector<std::string> funids_;
};

TEST_F(ServicerTest, OrgLoginSendsEncipheredAccountAndHashedPassword) {
  servicer()->set_delegate(&recorder_);
  std::string bka553, version, error;
  std::map<std::string, std::string> info;
  // This stale entry must be replaced by the reply's list, not appended to.
  funids_ = {"stale"};
  ASSERT_TRUE(servicer()->GainOrgInfo("org001", "orgpass", &mode_, &bka553,
                                      &version, &funids_, &info, &error))
      << error;

  varno_test::SimRequest sent = Last("F04.10.04.05");
  EXPECT_EQ("json", sent.form);
  // Before any operator login, bkeb20 goes out empty. The request has exactly these three
  // top-level members.
  EXPECT_EQ((std::vector<std::string>{"bkeb20", "data", "funid"}),
            Members(sent.request));
  EXPECT_EQ("", sent.request["bkeb20"].asString());
  const Json::Value& data = sent.request["data"];
  EXPECT_EQ((std::vector<std::string>{"bke728", "pwd", "usr"}), Members(data));
  // usr is enciphered with the field key, and the simulator deciphers it back. pwd is the MD5 hex
  // of the password, and bke728 is the 32-character terminal id.
  EXPECT_EQ(comm::EncryptField("org001", kFieldKey), data["usr"].asString());
  EXPECT_EQ("org001", sent.deciphered["usr"].asString());
  EXPECT_EQ(comm::Md5Hex(std::string("orgpass")), data["pwd"].asString());
  EXPECT_EQ(comm::GetTerminalId(), data["bke728"].asString());
  EXPECT_EQ(32u, data["bke728"].asString().size());

  EXPECT_EQ("A00000000", mode_);
  EXPECT_EQ("3", bka553);
  EXPECT_EQ("v1.0.0", version);
  // A duplicate stays twice in the list; the later one wins in the map.
  EXPECT_EQ((std::vector<std::string>{"F04.02.01.20", "yb04.07.01.04",
                                      "F04.02.01.20"}),
            funids_);
  EXPECT_EQ("卡号查询二", info["F04.02.01.20"]);
  EXPECT_EQ("门诊结算", info["yb04.07.01.04"]);
  // The reply's org code is stored on the manager, and its notice is handed to the delegate.
  EXPECT_EQ("H35010000001", manager()->orgCode());
  EXPECT_FALSE(manager()->ecRefused());
  EXPECT_EQ((std::vector<std::string>{"今晚系统维护"}), recorder_.notices);
}

TEST_F(ServicerTest, OrgLoginReadsCertificateRefusalAndOddFunctionLists) {
  servicer()->set_delegate(&recorder_);
  std::string error;
  funids_ = {"stale"};
  // This scenario marks the certificate as refused and gives no usable function ids, yet the stale
  // entry is still cleared. The next good login sets ecRefused back to false, so the flag is
  // rewritten on every login.
  ASSERT_TRUE(OrgLogin("orgec", "ecpass", &error)) << error;
  EXPECT_TRUE(manager()->ecRefused());
  EXPECT_TRUE(funids_.empty());
  EXPECT_EQ("B11000000", mode_);
  // The empty notice is handed on; the interceptor decides not to show it.
  EXPECT_EQ((std::vector<std::string>{""}), recorder_.notices);

  ASSERT_TRUE(OrgLogin("org001", "orgpass", &error)) << error;
  EXPECT_FALSE(manager()->ecRefused());
}

TEST_F(ServicerTest, OrgLoginFailuresKeepTheManagerState) {
  std::string error;
  ASSERT_TRUE(OrgLogin("org001", "orgpass", &error)) << error;

  // In every case the login fails and the organization state from the first login must survive. A
  // cause is reported as it is. Without one, the fallback text is used. A number flag 1 fails even
  // with data, and a cause without any flag also fails.
  struct Case {
    const char* name;
    const char* canned;  // null: the scenario answers
    const char* password;
    const char* expected;
  } cases[] = {
      {"service cause", nullptr, "wrong", "机构密码错误"},
      {"no cause", R"({"flag":"0","data":{}})", "orgpass",
       "GainOrgInfo error!"},
      {"number flag", R"({"flag":1,"data":{"akb020":"X"}})", "orgpass",
       "GainOrgInfo error!"},
      {"cause only", R"({"cause":"停机","data":{"bae001":"1"}})", "orgpass",
       "停机"},
  };
  for (const Case& c : cases) {
    // Clearing the canned replies of earlier cases lets a case with a null canned reply get the
    // scenario's answer.
    ASSERT_TRUE(simulator_->ClearReplies());
    if (c.canned != nullptr) Reply("F04.10.04.05", ReplyOf(c.canned));
    error = "untouched";
    EXPECT_FALSE(OrgLogin("org001", c.password, &error)) << c.name;
    EXPECT_EQ(c.expected, error) << c.name;
    EXPECT_EQ("H35010000001", manager()->orgCode()) << c.name;
    EXPECT_FALSE(manager()->ecRefused()) << c.name;
  }
}

TEST_F(ServicerTest, TransportErrorWinsOverTheFallback) {
  // Nothing listens on port 1 of the loopback address, so the transport error must be reported
  // instead of either fallback text.
  config_.Set("main_url", "http://127.0.0.1:1/");
  std::string error;
  EXPECT_FALSE(OrgLogin("org001", "orgpass", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_NE("GainOrgInfo error!", error);

  std::string code;
  error.clear();
  EXPECT_FALSE(servicer()->LoginByPassword("lisi", "x", &code, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_NE("user name or password error", error);
}

TEST_F(ServicerTest, OperatorLoginCarriesEveryMemberOfTheRequest) {
  std::string error;
  ASSERT_TRUE(OrgLogin("org001", "orgpass", &error)) << error;
  std::string code;
  // The org login before this supplies akb020. LoginWithKind passes the terminal, face data and
  // kind arguments through unchanged.
  ASSERT_TRUE(servicer()->LoginWithKind("李四", "密码", "TERMINAL", "FACE",
                                        "10100000", &code, &error))
      << error;
  EXPECT_EQ("", error);
  EXPECT_FALSE(code.empty());
  EXPECT_EQ(code, manager()->authCode());
  // The reply's card rule is stored on the manager alongside the code.
  EXPECT_EQ("1", manager()->loginCardRule());

  varno_test::SimRequest sent = Last("F04.10.04.01");
  EXPECT_EQ("", sent.request["bkeb20"].asString());
  // Here the terminal goes only into data.bke728. The unused card, psam and device members are
  // still sent, empty.
  EXPECT_FALSE(sent.request.isMember("bke728"));
  const Json::Value& data = sent.request["data"];
  EXPECT_EQ((std::vector<std::string>{"aaz500", "akb020", "baz553", "bka540",
                                      "bke728", "bkeb18", "bkeb19", "bkeb22",
                                      "pwd", "usr"}),
            Members(data));
  EXPECT_EQ("10100000", data["bka540"].asString());
  EXPECT_EQ(comm::EncryptField("李四", kFieldKey), data["usr"].asString());
  EXPECT_EQ(comm::Md5Hex(std::string("密码")), data["pwd"].asString());
  EXPECT_EQ("FACE", data["bkeb19"].asString());
  EXPECT_EQ("TERMINAL", data["bke728"].asString());
  EXPECT_EQ("H35010000001", data["akb020"].asString());
  for (const char* empty : {"aaz500", "baz553", "bkeb18", "bkeb22"}) {
    EXPECT_EQ("", data[empty].asString()) << empty;
  }
}

TEST_F(ServicerTest, PasswordAndFaceLoginsUseTheirKinds) {
  std::string code, error;
  ASSERT_TRUE(servicer()->LoginByPassword("org001", "orgpass", &code, &error))
      << error;
  Json::Value data = Last("F04.10.04.01").request["data"];
  // LoginByPassword sends kind 10000000, empty face data and the terminal id.
  EXPECT_EQ("10000000", data["bka540"].asString());
  EXPECT_EQ("", data["bkeb19"].asString());
  EXPECT_EQ(comm::GetTerminalId(), data["bke728"].asString());

  ASSERT_TRUE(servicer()->LoginByFace("JPEGDATA", &code, &error)) << error;
  data = Last("F04.10.04.01").request["data"];
  // LoginByFace sends kind 00100000 with an empty user and password, so pwd is the MD5 hex of
  // empty text.
  EXPECT_EQ("00100000", data["bka540"].asString());
  EXPECT_EQ(comm::EncryptField("", kFieldKey), data["usr"].asString());
  EXPECT_EQ(comm::Md5Hex(std::string()), data["pwd"].asString());
  EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", data["pwd"].asString());
  EXPECT_EQ("JPEGDATA", data["bkeb19"].asString());
}

// Only data.bkec07 decides an operator login; the flag is not consulted.
TEST_F(ServicerTest, OperatorLoginSucceedsByBkec07Only) {
  // Worked case: flag "0" with bkec07 "1" and bkeb20 "C1" succeeds, and C1 becomes both the out
  // code and the manager's code. An empty code is accepted too. A failure leaves the out code, the
  // manager's code and the card rule untouched. Its error is the cause, or the fallback when there
  // is none.
  struct Case {
    const char* name;
    const char* reply;
    bool ok;
    const char* code;  // authCode afterwards
    const char* error;
  } cases[] = {
      {"flag 0 but bkec07 1",
       R"({"flag":"0","cause":"x","data":{"bkec07":"1","bkeb20":"C1","bkc615":"3"}})",
       true, "C1", ""},
      {"empty code", R"({"flag":"1","data":{"bkec07":"1","bkeb20":""}})", true,
       "", ""},
      {"flag 1 without bkec07", R"({"flag":"1","data":{"bkeb20":"C2"}})", false,
       "OLD", "user name or password error"},
      {"bkec07 number 1", R"({"flag":"1","data":{"bkec07":1,"bkeb20":"C3"}})",
       true, "C3", ""},
      {"cause", R"({"flag":"1","cause":"账号已锁定","data":{"bkec07":"0"}})",
       false, "OLD", "账号已锁定"},
      {"no data", R"({"flag":"1"})", false, "OLD",
       "user name or password error"},
  };
  for (const Case& c : cases) {
    Reply("F04.10.04.01", ReplyOf(c.reply));
    // The state is reset before each case, so a failure that leaves it can be told apart from a
    // success that writes it.
    manager()->set_authCode("OLD");
    manager()->set_loginCardRule("R");
    std::string code = "untouched";
    std::string error = "stale";
    EXPECT_EQ(c.ok, servicer()->LoginByPassword("u", "p", &code, &error))
        << c.name;
    EXPECT_EQ(c.error, error) << c.name;
    EXPECT_EQ(c.code, manager()->authCode()) << c.name;
    if (c.ok) {
      EXPECT_EQ(c.code, code) << c.name;
    } else {
      EXPECT_EQ("untouched", code) << c.name;
      EXPECT_EQ("R", manager()->loginCardRule()) << c.name;
    }
  }
}

TEST_F(ServicerTest, LoginShowsTheBulletinAndAsksForAPasswordChange) {
  servicer()->set_delegate(&recorder_);
  std::string code, error;
  ASSERT_TRUE(servicer()->LoginByPassword("zhangsan", "123456", &code, &error))
      << error;
  // The scenario gives this user a bulletin and demands a password change. The bulletin reaches
  // the delegate as its id and text.
  EXPECT_EQ((std::vector<std::string>{"B001|请及时修改初始密码"}),
            recorder_.bulletins);
  // The user name handed on is the deciphered one of the request.
  EXPECT_EQ((std::vector<std::string>{"zhangsan"}), recorder_.password_users);
  EXPECT_EQ(code, manager()->authCode());
  EXPECT_EQ("2", manager()->loginCardRule());
}

TEST_F(ServicerTest, RefusedPasswordChangeClearsTheAuthorizationCode) {
  servicer()->set_delegate(&recorder_);
  // A refused change fails the login with an empty error and clears the code the servicer had
  // stored. The delegate is asked once.
  recorder_.change_password = false;
  std::string code, error;
  EXPECT_FALSE(
      servicer()->LoginByPassword("zhangsan", "123456", &code, &error));
  EXPECT_EQ("", error);
  EXPECT_EQ("", manager()->authCode());
  EXPECT_EQ(1u, recorder_.password_users.size());
}

TEST_F(ServicerTest, WithoutDelegateADemandedPasswordChangeIsNotAsked) {
  std::string code, error;
  // With no delegate, the demanded change is skipped and the login keeps its code.
  ASSERT_TRUE(servicer()->LoginByPassword("zhangsan", "123456", &code, &error))
      << error;
  EXPECT_FALSE(manager()->authCode().empty());
}

TEST_F(ServicerTest, HotCollectionWithoutReaderStillSendsTheLogin) {
  config_.Set("hot_hw_collect", "2");
  // hot_collection returns the setting as its text.
  EXPECT_EQ("2", servicer()->hot_collection());
  std::string code, error;
  ASSERT_TRUE(servicer()->LoginByPassword("org001", "orgpass", &code, &error))
      << error;
  Json::Value data = Last("F04.10.04.01").request["data"];
  // Without a reader, the device and psam members stay empty, but the login is still sent and
  // succeeds.
  EXPECT_EQ("", data["bkeb18"].asString());
  EXPECT_EQ("", data["baz553"].asString());
}

TEST_F(ServicerTest, CardQueryCarriesTheCardEnciphered) {
  manager()->set_authCode("CODE1");
  bool exists = false;
  std::string error;
  ASSERT_TRUE(servicer()->IsCardNoExist("C99887766", &exists, &error)) << error;
  EXPECT_TRUE(exists);
  varno_test::SimRequest sent = Last("F04.02.01.20");
  // The request carries the manager's code as bkeb20, and the card number enciphered with the
  // field key.
  EXPECT_EQ("CODE1", sent.request["bkeb20"].asString());
  EXPECT_EQ(comm::EncryptField("C99887766", kFieldKey),
            sent.request["data"]["aaz500"].asString());
  EXPECT_EQ("C99887766", sent.deciphered["aaz500"].asString());

  exists = false;
  error = "untouched";
  // For an unknown card, exists stays false and the scenario's cause becomes the error.
  EXPECT_FALSE(servicer()->IsCardNoExist("NOPE", &exists, &error));
  EXPECT_FALSE(exists);
  EXPECT_EQ("卡号不存在", error);

  // No fallback text: a refusal without a cause leaves an empty error.
  Reply("F04.02.01.20", ReplyOf(R"({"flag":"0"})"));
  error = "untouched";
  EXPECT_FALSE(servicer()->IsCardNoExist("C99887766", &exists, &error));
  EXPECT_EQ("", error);
}

TEST_F(ServicerTest, PasswordChangeRequestAndItsFailures) {
  manager()->set_authCode("CODE2");
  std::string error = "stale";
  // On success the error is cleared. Unlike a login request, the terminal id goes at the top level
  // as bke728.
  ASSERT_TRUE(servicer()->ModifyPwd("zhangsan", "123456", "654321", &error))
      << error;
  EXPECT_EQ("", error);
  varno_test::SimRequest sent = Last("F12.02.01.01");
  EXPECT_EQ("CODE2", sent.request["bkeb20"].asString());
  EXPECT_EQ(comm::GetTerminalId(), sent.request["bke728"].asString());
  const Json::Value& data = sent.request["data"];
  EXPECT_EQ((std::vector<std::string>{"newpwd", "oldpwd", "usr"}),
            Members(data));
  EXPECT_EQ(comm::EncryptField("zhangsan", kFieldKey), data["usr"].asString());
  EXPECT_EQ(comm::Md5Hex(std::string("123456")), data["oldpwd"].asString());
  EXPECT_EQ(comm::Md5Hex(std::string("654321")), data["newpwd"].asString());

  EXPECT_FALSE(servicer()->ModifyPwd("zhangsan", "wrong", "x1", &error));
  EXPECT_EQ("原密码错误", error);
  // A refusal without a cause falls back to the fixed ModifyPwd text.
  Reply("F12.02.01.01", ReplyOf(R"({"flag":"0","data":{}})"));
  EXPECT_FALSE(servicer()->ModifyPwd("zhangsan", "654321", "x2", &error));
  EXPECT_EQ("ModifyPwd error", error);
}

TEST_F(ServicerTest, BusinessRepliesOfAnyFlagAreSuccesses) {
  servicer()->set_delegate(&recorder_);
  ServiceDocument document;
  ASSERT_TRUE(document.Parse(R"({"funid":"F09.01.01.01","data":{"a":"1"}})"));
  Reply("F09.01.01.01", ReplyOf(R"({"flag":"0","cause":"业务失败"})"));
  std::string reply, error = "stale";
  // A business post succeeds whatever the reply's flag is. The cause is left in the reply for the
  // caller, and the error is cleared.
  ASSERT_TRUE(servicer()->PostBusiness(&document, &reply, &error));
  EXPECT_EQ("", error);
  EXPECT_NE(std::string::npos, reply.find("业务失败"));
  EXPECT_EQ(1, recorder_.before_posts);
  // BeforePost ran once, and its change reached the sent request.
  EXPECT_EQ("yes",
            Last("F09.01.01.01").request["data"]["decorated"].asString());
}

TEST_F(ServicerTest, EmptyBusinessReplyFailsWithItsStatus) {
  ServiceDocument document;
  ASSERT_TRUE(document.Parse(R"({"funid":"F09.01.01.01","data":{}})"));
  Json::Value raw;
  // The raw member scripts an empty body. An empty reply fails, its status goes into the error,
  // and the reply stays empty.
  raw["raw"] = "";
  Reply("F09.01.01.01", raw);
  std::string reply, error = "stale";
  EXPECT_FALSE(servicer()->PostBusiness(&document, &reply, &error));
  EXPECT_EQ("Empty reply (HTTP 200)", error);
  EXPECT_EQ("", reply);
}

TEST_F(ServicerTest, TestEnvironmentRewritesFunctionIdentifiers) {
  // In the test environment the leading F of the function id is sent as T, and no F12 text remains
  // anywhere in the body.
  config_.Set("env", "test");
  manager()->set_authCode("CODE3");
  std::string error;
  EXPECT_TRUE(servicer()->ModifyPwd("zhangsan", "123456", "n", &error))
      << error;
  std::vector<varno_test::SimRequest> journal = Journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_NE(std::string::npos, journal.back().body.find("\"T12.02.01.01\""));
  EXPECT_EQ(std::string::npos, journal.back().body.find("F12"));
}

TEST_F(ServicerTest, XmlModeLogsInThroughTheEnvelope) {
  // xml_format 1 sends the requests in the XML envelope. The simulator still deciphers usr, and
  // the notice of the reply reaches the delegate as UTF-8.
  config_.Set("xml_format", "1");
  servicer()->set_delegate(&recorder_);
  std::string error;
  ASSERT_TRUE(OrgLogin("org001", "orgpass", &error)) << error;
  std::string code;
  ASSERT_TRUE(servicer()->LoginByPassword("李四", "密码", &code, &error))
      << error;
  varno_test::SimRequest sent = Last("F04.10.04.01");
  EXPECT_EQ("xml", sent.form);
  EXPECT_EQ("李四", sent.deciphered["usr"].asString());
  // Texts of the reply come back as UTF-8.
  EXPECT_EQ((std::vector<std::string>{"今晚系统维护"}), recorder_.notices);
}

TEST_F(ServicerTest, LoginRequestBuiltStepByStep) {
  ServiceDocument request;
  ASSERT_TRUE(request.Parse(R"({"funid":"other","data":{"x":"1"}})"));
  // NewLoginRequest throws away the earlier content, funid and data.x alike. It leaves the login
  // funid, an empty bkeb20 and only the terminal in data.
  servicer()->NewLoginRequest("TID", &request);
  EXPECT_EQ(R"({"bkeb20":"","data":{"bke728":"TID"},"funid":"F04.10.04.01"})"
            "\n",
            request.Write());
  servicer()->SetLoginKind(&request, "11000000");
  // SetUser enciphers with the field key and GetUser deciphers again. SetPassword stores the MD5
  // hex, and the other setters store their values unchanged.
  servicer()->SetUser(&request, "张三");
  servicer()->SetPassword(&request, "pw");
  servicer()->SetOrgCode(&request, "ORG");
  servicer()->SetFaceData(&request, "FACE");
  servicer()->SetCardNo(&request, "CARD");
  servicer()->SetPsamId(&request, "PSAM");
  servicer()->SetDeviceId(&request, "DEV");
  EXPECT_EQ("11000000", request.DataText("bka540"));
  EXPECT_EQ(comm::EncryptField("张三", kFieldKey), request.DataText("usr"));
  EXPECT_EQ("张三", servicer()->GetUser(request));
  EXPECT_EQ(comm::Md5Hex(std::string("pw")), request.DataText("pwd"));
  EXPECT_EQ("ORG", request.DataText("akb020"));
  EXPECT_EQ("FACE", request.DataText("bkeb19"));
  EXPECT_EQ("CARD", request.DataText("aaz500"));
  EXPECT_EQ("PSAM", request.DataText("baz553"));
  EXPECT_EQ("DEV", request.DataText("bkeb18"));
}

TEST_F(ServicerTest, FieldKeyComesFromTheSettings) {
  // Both SetUser and GetUser use the field key from the settings instead of the built-in one.
  config_.Set("field_key", "abcdefgh");
  ServiceDocument request;
  servicer()->NewLoginRequest("TID", &request);
  servicer()->SetUser(&request, "user");
  EXPECT_EQ(comm::EncryptField("user", "abcdefgh"), request.DataText("usr"));
  EXPECT_EQ("user", servicer()->GetUser(request));
}

}  // namespace
}  // namespace varno
