// A password change with a Chinese user name and password, through the
// library's C functions and the scripted dialogs: the change speaks the same
// code page as the login, so the new password is the one that logs in, under
// GBK and under UTF-8 alike.

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "tests/standard/e2e/e2e_fixture.h"

namespace varno_e2e {
namespace {

constexpr char kFieldKey[] = "dlgkey88";
constexpr char kUser[] = "张三";
constexpr char kOldPassword[] = "zs01pw";
constexpr char kNewPassword[] = "新密码9";

class PasswordChangeTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    std::string error;
    ASSERT_TRUE(
        sim().LoadScenarioText(ReadFile(std::string(VARNO_FIXTURE_DIR) +
                                        "/standard/dialogs/scenario.json"),
                               &error))
        << error;
    Json::Value settings;
    settings["field_key"] = kFieldKey;
    WriteManifest(settings);
    // The HIS runs in the locale this test runs in.
    const char* locale = std::getenv("LC_ALL");
    set_his_locale(locale != nullptr ? locale : "zh_CN.GBK");
  }

  static Json::Value Login(const std::string& password) {
    Json::Value action;
    action["password"]["user"] = kUser;
    action["password"]["password"] = password;
    Json::Value answer(Json::arrayValue);
    answer.append(action);
    return answer;
  }

  // The deciphered user name of a request, as the bytes that were sent.
  static std::string SentUser(const varno_test::SimRequest& entry) {
    return comm::DecryptField(entry.request["data"]["usr"].asString(),
                              kFieldKey);
  }
};

TEST_F(PasswordChangeTest, DemandedChangeSpeaksTheLoginsCodePage) {
  Json::Value script;
  script["login"].append(Login(kOldPassword));
  script["bulletin"].append("do_not_remind");
  Json::Value change;
  change["old"] = kOldPassword;
  change["new"] = kNewPassword;
  script["change_password"].append(change);
  UseScriptedUi(script);
  RunHis([](const Host& his) {
    Call call = his.Authorization("counter", "pw");
    EXPECT_EQ(0, call.rc) << call.error;
    EXPECT_EQ("1", his.LoginState());
  });

  // The dialog was handed the user name in UTF-8, whatever the locale.
  std::vector<std::string> kinds;
  for (const Json::Value& line : UiLog()) {
    kinds.push_back(line["kind"].asString());
    if (line["kind"] == "change_password") {
      EXPECT_EQ(kUser, line["user"].asString());
      EXPECT_EQ("changed", line["result"].asString());
    }
  }
  EXPECT_EQ((std::vector<std::string>{"login", "bulletin", "change_password"}),
            kinds);

  // Login and change carry the same bytes: the workstation's code page.
  const std::string user = comm::Utf8ToAnsi(kUser);
  auto login = Journal("F04.10.04.01");
  ASSERT_EQ(1u, login.size());
  EXPECT_EQ(user, SentUser(login[0]));
  auto sent = Journal("F12.02.01.01");
  ASSERT_EQ(1u, sent.size());
  const Json::Value& data = sent[0].request["data"];
  EXPECT_EQ(user, SentUser(sent[0]));
  EXPECT_EQ(comm::Md5Hex(comm::Utf8ToAnsi(kOldPassword)),
            data["oldpwd"].asString());
  EXPECT_EQ(comm::Md5Hex(comm::Utf8ToAnsi(kNewPassword)),
            data["newpwd"].asString());

  // So the new password logs in, and no change is demanded again.
  sim().ClearJournal();
  Json::Value again;
  again["login"].append(Login(kNewPassword));
  UseScriptedUi(again);
  RunHis([](const Host& his) {
    Call call = his.Authorization("counter", "pw");
    EXPECT_EQ(0, call.rc) << call.error;
  });
  EXPECT_TRUE(Journal("F12.02.01.01").empty());
  ASSERT_EQ(1u, Journal("F04.10.04.01").size());
  EXPECT_EQ(comm::Md5Hex(comm::Utf8ToAnsi(kNewPassword)),
            Journal("F04.10.04.01")[0].request["data"]["pwd"].asString());
}

// An operator who closes the demanded change is not logged in, and the HIS
// learns why instead of getting an empty text.
TEST_F(PasswordChangeTest, CancelledDemandedChangeFailsTheLoginSayingSo) {
  Json::Value script;
  script["login"].append(Login(kOldPassword));
  script["bulletin"].append("close");
  script["change_password"].append("cancel");
  UseScriptedUi(script);
  RunHis([](const Host& his) {
    Call call = his.Authorization("counter", "pw");
    EXPECT_EQ(-1, call.rc);
    EXPECT_EQ(comm::Utf8ToAnsi(
                  "用户取消了修改密码，登录未完成，请重新登录并修改密码!"),
              call.error);
    EXPECT_EQ("0", his.LoginState());
  });
  std::vector<std::string> kinds;
  for (const Json::Value& line : UiLog()) {
    kinds.push_back(line["kind"].asString());
  }
  EXPECT_EQ((std::vector<std::string>{"login", "bulletin", "change_password"}),
            kinds);
  EXPECT_TRUE(Journal("F12.02.01.01").empty());
}

TEST_F(PasswordChangeTest, ChangeFromTheLoginDialogTypedWithAChineseUser) {
  Json::Value modify;
  modify["modify_password"] = true;
  Json::Value actions(Json::arrayValue);
  actions.append(modify);
  for (const Json::Value& action : Login(kNewPassword)) actions.append(action);
  Json::Value script;
  script["login"].append(actions);
  Json::Value change;
  change["user"] = kUser;
  change["old"] = kOldPassword;
  change["new"] = kNewPassword;
  script["change_password"].append(change);
  script["bulletin"].append("close");
  UseScriptedUi(script);
  RunHis([](const Host& his) {
    Call call = his.Authorization("counter", "pw");
    EXPECT_EQ(0, call.rc) << call.error;
  });
  auto sent = Journal("F12.02.01.01");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(comm::Utf8ToAnsi(kUser), SentUser(sent[0]));
  EXPECT_EQ(comm::Md5Hex(comm::Utf8ToAnsi(kNewPassword)),
            sent[0].request["data"]["newpwd"].asString());
  // The login after the change used the new password and was accepted.
  auto login = Journal("F04.10.04.01");
  ASSERT_EQ(1u, login.size());
  EXPECT_EQ(comm::Md5Hex(comm::Utf8ToAnsi(kNewPassword)),
            login[0].request["data"]["pwd"].asString());
}

TEST_F(PasswordChangeTest, LoginDialogLearnsTheEnvironmentAndTheRegion) {
  struct Case {
    const char* env;
    const char* city;
    bool test_env;
  } cases[] = {{"test", "3502", true}, {"", " 3502", false}};
  for (const Case& c : cases) {
    Json::Value settings;
    settings["field_key"] = kFieldKey;
    settings["env"] = c.env;
    settings["ssc_city"] = c.city;
    WriteManifest(settings);
    Json::Value script;
    script["login"].append("cancel");
    UseScriptedUi(script);
    RunHis([](const Host& his) {
      EXPECT_EQ(-1, his.Authorization("counter", "pw").rc);
    });
    std::vector<Json::Value> log = UiLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("login", log.back()["kind"].asString());
    EXPECT_EQ(c.test_env, log.back()["test_env"].asBool()) << c.env;
    EXPECT_EQ(c.city, log.back()["ssc_city"].asString());
  }
}

}  // namespace
}  // namespace varno_e2e
