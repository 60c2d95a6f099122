// The operator authentication that the auth mode asks for, through the
// library's C functions: the scripted login dialog, the simulated card reader
// and what the operator login request carries on the wire.

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "tests/standard/e2e/card_fixture.h"

namespace varno_e2e {
namespace {

// The funid of the operator login request that Authorization sends.
constexpr char kLogin[] = "F04.10.04.01";

// One operator action in the login dialog: typing a user and a password.
Json::Value PasswordAction(const std::string& user,
                           const std::string& password) {
  Json::Value action;
  action["password"]["user"] = user;
  action["password"]["password"] = password;
  return action;
}

// A login answer: the operator's actions in order.
Json::Value Actions(std::initializer_list<Json::Value> actions) {
  Json::Value list(Json::arrayValue);
  for (const Json::Value& action : actions) list.append(action);
  return list;
}

// Builds the script for the scripted UI, with one answer per login dialog in order. Each answer is
// either an action list or "cancel".
Json::Value LoginScript(std::initializer_list<Json::Value> answers) {
  Json::Value script;
  script["login"] = Json::Value(Json::arrayValue);
  for (const Json::Value& answer : answers) script["login"].append(answer);
  return script;
}

// The auth mode comes from the organisation passed to Authorization. Across these tests, bka540
// marks what the login used: the first digit for password, the second for card and the third for
// face.
class ChainTest : public CardE2eTest {
 protected:
  // Login dialogs shown, in order, with what ended them.
  std::vector<std::string> Dialogs() const {
    std::vector<std::string> results;
    for (const Json::Value& line : UiLog()) {
      if (line["kind"] == "login") results.push_back(line["result"].asString());
    }
    return results;
  }
};

TEST_F(ChainTest, AnyOneOfPasswordAndCard) {
  UseScriptedUi(LoginScript({Actions({PasswordAction("op01", "op01pw")})}));
  RunHis([](const Host& his) {
    Call call = his.Authorization("m-a11", "pw");
    EXPECT_EQ(0, call.rc) << call.error;
    EXPECT_EQ("1", his.LoginState());
  });
  // A password alone satisfies m-a11. The request carries bka540 "10000000" and the operator's
  // usr, and one dialog ended ok.
  std::vector<Json::Value> sent = SentData(kLogin);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("10000000", sent[0]["bka540"].asString());
  EXPECT_EQ("op01", sent[0]["usr"].asString());
  EXPECT_EQ("H0001", sent[0]["akb020"].asString());
  EXPECT_FALSE(sent[0]["bke728"].asString().empty());
  EXPECT_EQ(std::vector<std::string>{"ok"}, Dialogs());
  // The card was never touched.
  EXPECT_TRUE(files().Calls().empty());

  // Closing the dialog reads the card instead.
  sim().ClearJournal();
  // With the dialog cancelled, the card is read instead: the card number in one open/close cycle
  // and the PSAM number in a second. No usr is sent.
  UseScriptedUi(LoginScript({"cancel"}));
  RunHis([](const Host& his) {
    Call call = his.Authorization("m-a11", "pw");
    EXPECT_EQ(0, call.rc) << call.error;
  });
  sent = SentData(kLogin);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("01000000", sent[0]["bka540"].asString());
  EXPECT_EQ("C001", sent[0]["aaz500"].asString());
  EXPECT_EQ("PSAM0001", sent[0]["baz553"].asString());
  EXPECT_EQ("", sent[0]["bkeb18"].asString());
  EXPECT_FALSE(sent[0].isMember("usr") && !sent[0]["usr"].asString().empty());
  EXPECT_EQ((std::vector<std::string>{"ykt_opendevice", "SSSE_GetYKTCardno",
                                      "ykt_closedevice", "ykt_opendevice",
                                      "stGetPSAMID", "ykt_closedevice"}),
            files().CallNames());
}

TEST_F(ChainTest, AllRequiredSendsOneRequestWithPasswordAndCard) {
  Json::Value settings;
  settings["3rd_card"] = "1";
  // 3rd_card selects the alternative reader, which also supplies bkeb18. Password and card then go
  // out in one request marked "11000000".
  WriteReaderManifest(settings);
  UseScriptedUi(LoginScript({Actions({PasswordAction("op01", "op01pw")})}));
  RunHis([](const Host& his) {
    Call call = his.Authorization("m-b11", "pw");
    EXPECT_EQ(0, call.rc) << call.error;
  });
  std::vector<Json::Value> sent = SentData(kLogin);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("11000000", sent[0]["bka540"].asString());
  EXPECT_EQ("op01", sent[0]["usr"].asString());
  EXPECT_EQ("C001", sent[0]["aaz500"].asString());
  EXPECT_EQ("PSAM0001", sent[0]["baz553"].asString());
  EXPECT_EQ("DEV00042", sent[0]["bkeb18"].asString());
}

TEST_F(ChainTest, AllRequiredFailsOnAFailedCardWithoutSending) {
  // Without a card, the reader's error fails the login before anything is sent, and the state
  // stays "0".
  reader().removeMember("card");
  SaveReader();
  UseScriptedUi(LoginScript({Actions({PasswordAction("op01", "op01pw")})}));
  RunHis([](const Host& his) {
    Call call = his.Authorization("m-b11", "pw");
    EXPECT_EQ(-1, call.rc);
    EXPECT_EQ("no card in the reader", call.error);
    EXPECT_EQ("0", his.LoginState());
  });
  EXPECT_TRUE(SentData(kLogin).empty());
}

TEST_F(ChainTest, AllRequiredPasswordOnly) {
  UseScriptedUi(
      LoginScript({"cancel", Actions({PasswordAction("op01", "op01pw")})}));
  RunHis([](const Host& his) {
    // Cancelling the only dialog fails with an empty error; the next call's dialog then logs in.
    Call cancelled = his.Authorization("m-b10", "pw");
    EXPECT_EQ(-1, cancelled.rc);
    EXPECT_EQ("", cancelled.error);
    Call call = his.Authorization("m-b10", "pw");
    EXPECT_EQ(0, call.rc) << call.error;
  });
  std::vector<Json::Value> sent = SentData(kLogin);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("10000000", sent[0]["bka540"].asString());
  EXPECT_EQ((std::vector<std::string>{"cancel", "ok"}), Dialogs());
}

TEST_F(ChainTest, CardOnlyShowsNoDialog) {
  UseScriptedUi(Json::Value(Json::objectValue));
  RunHis([](const Host& his) {
    Call call = his.Authorization("m-a01", "pw");
    EXPECT_EQ(0, call.rc) << call.error;
  });
  std::vector<Json::Value> sent = SentData(kLogin);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("01000000", sent[0]["bka540"].asString());
  EXPECT_EQ("C001", sent[0]["aaz500"].asString());
  EXPECT_TRUE(UiLog().empty());

  // Any-one mode with nothing after a failed card: the reader's text.
  sim().ClearJournal();
  // A failed card-number read, with no other method to fall back on, returns the reader's own text
  // in GBK.
  reader()["fail"]["SSSE_GetYKTCardno"] = "读卡失败";
  SaveReader();
  RunHis([](const Host& his) {
    Call call = his.Authorization("m-a01", "pw");
    EXPECT_EQ(-1, call.rc);
    EXPECT_EQ(Gbk("读卡失败"), call.error);
  });
  EXPECT_TRUE(SentData(kLogin).empty());
}

TEST_F(ChainTest, AllRequiredWithFacePasswordAndCard) {
  // The face action does not end the dialog. Its record shows a true result and an empty
  // auth_code, and the password that ends the dialog sends face, password and card together.
  Json::Value face;
  face["face"] = "FACE-IMAGE-TEXT";
  UseScriptedUi(
      LoginScript({Actions({face, PasswordAction("op01", "op01pw")})}));
  RunHis([](const Host& his) {
    Call call = his.Authorization("m-b11", "pw");
    EXPECT_EQ(0, call.rc) << call.error;
  });
  std::vector<Json::Value> sent = SentData(kLogin);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("11100000", sent[0]["bka540"].asString());
  EXPECT_EQ("FACE-IMAGE-TEXT", sent[0]["bkeb19"].asString());
  EXPECT_EQ("op01", sent[0]["usr"].asString());
  EXPECT_EQ("C001", sent[0]["aaz500"].asString());
  // The picture alone did not end the dialog; the password did.
  std::vector<Json::Value> log = UiLog();
  ASSERT_FALSE(log.empty());
  const Json::Value& actions = log.back()["actions"];
  ASSERT_EQ(2u, actions.size());
  EXPECT_TRUE(actions[0]["result"].asBool());
  EXPECT_EQ("", actions[0]["auth_code"].asString());
}

TEST_F(ChainTest, AnyOneFaceLoginEndsTheDialogWithoutASecondRequest) {
  Json::Value face;
  face["face"] = "FACE-IMAGE-TEXT";
  // In an any-one mode, a face alone logs in with "00100000", and the card is never read.
  UseScriptedUi(LoginScript({Actions({face})}));
  RunHis([](const Host& his) {
    Call call = his.Authorization("m-a11", "pw");
    EXPECT_EQ(0, call.rc) << call.error;
    EXPECT_EQ("1", his.LoginState());
  });
  std::vector<Json::Value> sent = SentData(kLogin);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("00100000", sent[0]["bka540"].asString());
  EXPECT_TRUE(files().Calls().empty());
}

TEST_F(ChainTest, PasswordChangeFromTheLoginDialog) {
  Json::Value modify;
  modify["modify_password"] = true;
  Json::Value script =
      LoginScript({Actions({modify, PasswordAction("op01", "newpw")})});
  Json::Value change;
  change["user"] = "op01";
  change["old"] = "op01pw";
  change["new"] = "newpw";
  script["change_password"].append(change);
  UseScriptedUi(script);
  RunHis([](const Host& his) {
    // The new password is the one that logs in.
    Call call = his.Authorization("m-b10", "pw");
    EXPECT_EQ(0, call.rc) << call.error;
  });
  std::vector<std::string> kinds;
  for (const Json::Value& line : UiLog()) {
    kinds.push_back(line["kind"].asString());
    if (line["kind"] == "message") {
      EXPECT_EQ("修改密码成功", line["text"].asString());
    }
  }
  EXPECT_EQ((std::vector<std::string>{"change_password", "message", "login"}),
            kinds);
  EXPECT_EQ(1u, Journal("F12.02.01.01").size());
}

TEST_F(ChainTest, ModeWithoutPasswordOrCardFailsWithAText) {
  // m-a001 asks for neither a password nor a card, so the call fails without a dialog or a
  // request.
  UseScriptedUi(Json::Value(Json::objectValue));
  RunHis([](const Host& his) {
    Call call = his.Authorization("m-a001", "pw");
    EXPECT_EQ(-1, call.rc);
    EXPECT_EQ(
        "auth mode asks for neither password nor card login, return "
        "A00100000",
        call.error);
    EXPECT_EQ("0", his.LoginState());
  });
  EXPECT_TRUE(SentData(kLogin).empty());
  EXPECT_TRUE(UiLog().empty());
}

}  // namespace
}  // namespace varno_e2e
