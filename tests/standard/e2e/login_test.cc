// Logins through the C functions: the organisation login with its auth mode
// and version check, the login state, the function list and the operator
// logins of their own.

#include <gtest/gtest.h>

#include <string>

#include "tests/standard/e2e/e2e_fixture.h"

namespace varno_e2e {
namespace {

using LoginTest = E2eTest;

// The organisation account "hosp01" is expected to produce exactly two journaled requests: one
// organisation login and one operator login. Around the call, the login state goes from "0" to
// "1".
TEST_F(LoginTest, AuthorizationWithPlainModeLogsTheOrganisationAccountIn) {
  RunHis([](const Host& his) {
    EXPECT_EQ("0", his.LoginState());
    Call call = his.Authorization("hosp01", "pw01");
    EXPECT_EQ(0, call.rc) << call.error;
    EXPECT_EQ("1", his.LoginState());
  });
  // The log folder lies beside the library, not in the host's directory.
  EXPECT_TRUE(FileExists(dir() + "log"));
  EXPECT_FALSE(FileExists(dir() + "host/log"));
  // Journal filters the simulator's requests by function id. The user name is read from the
  // deciphered fields, not from the raw request.
  auto org = Journal("F04.10.04.05");
  ASSERT_EQ(1u, org.size());
  EXPECT_EQ("hosp01", org[0].deciphered["usr"].asString());
  // The terminal identifier is loaded before the organisation login.
  EXPECT_EQ(32u, org[0].request["data"]["bke728"].asString().size());
  auto login = Journal("F04.10.04.01");
  ASSERT_EQ(1u, login.size());
  const Json::Value& data = login[0].request["data"];
  EXPECT_EQ("10000000", data["bka540"].asString());
  EXPECT_EQ("hosp01", login[0].deciphered["usr"].asString());
  EXPECT_EQ("H0001", data["akb020"].asString());
  // The operator login must send the same terminal identifier as the organisation login, so one
  // loaded value serves both requests.
  EXPECT_EQ(org[0].request["data"]["bke728"], data["bke728"]);
}

TEST_F(LoginTest, WrongPasswordFailsWithTheServicesCauseInTheLocale) {
  RunHis([](const Host& his) {
    Call call = his.Authorization("hosp01", "wrong");
    EXPECT_EQ(-1, call.rc);
    EXPECT_EQ("\xBB\xFA\xB9\xB9\xC3\xDC\xC2\xEB\xB4\xED\xCE\xF3",  // 机构密码错误
              call.error);
    EXPECT_EQ("0", his.LoginState());
  });
  EXPECT_TRUE(Journal("F04.10.04.01").empty());
}

TEST_F(LoginTest, MalformedAuthModesFailWithTheModeText) {
  RunHis([](const Host& his) {
    // For each of these organisations the simulator answers with an auth mode that the library
    // rejects. Every error starts with the same prefix (find returns 0), followed by the mode as
    // received.
    for (const char* org : {"lower-a", "letter-c", "eight", "ten"}) {
      Call call = his.Authorization(org, "pw");
      EXPECT_EQ(-1, call.rc) << org;
      EXPECT_EQ(0u, call.error.find("auth mode must like 'A00000000', return "))
          << call.error;
    }
    // The mode text is echoed verbatim: a lowercase first letter in "a10000000", and one digit too
    // many in "A100000000" against the 'A00000000' form.
    EXPECT_EQ("auth mode must like 'A00000000', return a10000000",
              his.Authorization("lower-a", "pw").error);
    EXPECT_EQ("auth mode must like 'A00000000', return A100000000",
              his.Authorization("ten", "pw").error);
    EXPECT_EQ("0", his.LoginState());
  });
  EXPECT_TRUE(Journal("F04.10.04.01").empty());
}

TEST_F(LoginTest, InteractiveModeWithoutDisplayFailsWithAText) {
  RunHis([](const Host& his) {
    // The "interactive" organisation needs a dialog. With none available, the call returns a
    // non-empty text rather than waiting, and no operator login is sent.
    Call call = his.Authorization("interactive", "pw");
    EXPECT_EQ(-1, call.rc);
    EXPECT_FALSE(call.error.empty());
    EXPECT_EQ("0", his.LoginState());
  });
  EXPECT_TRUE(Journal("F04.10.04.01").empty());
}

TEST_F(LoginTest, OutOfDateLibraryIsRefusedAndKeepsTheFunctionList) {
  const std::string manifest = dir() + "manifest.json";
  RunHis([&manifest](const Host& his) {
    // Filling the function list before the refusal shows that a failed login leaves it in place:
    // the same list comes back below, even for credentials "x" and "y".
    EXPECT_EQ("F01.01.01.01|F01.01.01.02|",
              his.FunidList("hosp01", "pw01").result);
    // The service asks for v1.2.10 and the installation is v1.2.3. The refusal implies a
    // number-by-number comparison, since as plain text "1.2.10" sorts before "1.2.3".
    Call call = his.Authorization("newer", "pw");
    EXPECT_EQ(-1, call.rc);
    // The words a HIS matches on, then what was compared, where this
    // installation's version is written and what the update is on Linux.
    EXPECT_EQ(
        "varno dll version expire, please run update function (this "
        "installation is v1.2.3, the setting version in " +
            manifest +
            ", and the service asks for v1.2.10"
            ": on Linux the update is the newer package of this "
            "library, whose manifest.package.json brings its version)",
        call.error);
    EXPECT_EQ("F01.01.01.01|F01.01.01.02|", his.FunidList("x", "y").result);
    EXPECT_EQ("0", his.LoginState());
  });
  EXPECT_TRUE(Journal("F04.10.04.01").empty());
}

TEST_F(LoginTest, EmptyAddressesNameTheSettingAndTheManifest) {
  const std::string manifest = dir() + "manifest.json";
  Json::Value settings;
  settings["main_url"] = "";
  // An empty main_url breaks the organisation login itself.
  WriteManifest(settings);
  RunHis([&manifest](const Host& his) {
    Call login = his.Authorization("hosp01", "pw01");
    EXPECT_EQ(-1, login.rc);
    // libcurl's words first, as before.
    EXPECT_EQ(login.error,
              "URL using bad/illegal format or missing URL (main_url is empty "
              "in " + manifest + ")");
  });

  // The settings start afresh, so this time only settle_url is empty. Login succeeds and only
  // Settle fails.
  settings = Json::Value();
  settings["settle_url"] = "";
  WriteManifest(settings);
  RunHis([&manifest](const Host& his) {
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    Call settle = his.Settle(Request("F01.01.01.01", Json::Value()));
    EXPECT_EQ(-1, settle.rc);
    // Only the suffix is pinned with find, because the transport text before it is not fixed here.
    EXPECT_NE(settle.error.find(" (settle_url is empty in " + manifest + ")"),
              std::string::npos)
        << settle.error;
  });
}

TEST_F(LoginTest, UnreadableInstalledVersionFailsSayingTheFormExpected) {
  // Three unreadable forms are tried: empty, two numbers without "v", and "v" with two numbers.
  // Each gives the same message with the raw value quoted.
  for (const char* version : {"", "1.5", "v1.0"}) {
    // SCOPED_TRACE labels any failure with the version being tried.
    SCOPED_TRACE(version);
    Json::Value settings;
    settings["version"] = version;
    WriteManifest(settings);
    RunHis([version](const Host& his) {
      EXPECT_EQ("varno dll version expire, please run update function (the "
                "installed version \"" +
                    std::string(version) +
                    "\" of the setting version cannot be read: write it as "
                    "\"v\" and three dot-separated numbers, such as v1.0.0)",
                his.Authorization("refused", "pw").error);
    });
  }
}

TEST_F(LoginTest, FunctionListIsFetchedOnceWithoutTerminalIdentifier) {
  RunHis([](const Host& his) {
    Call first = his.FunidList("hosp01", "pw01");
    EXPECT_EQ(0, first.rc) << first.error;
    EXPECT_EQ("F01.01.01.01|F01.01.01.02|", first.result);
    // Filled: the service is not asked again, whatever the credentials.
    Call second = his.FunidList("nobody", "nothing");
    EXPECT_EQ(0, second.rc) << second.error;
    EXPECT_EQ(first.result, second.result);
    // Fetching the function list does not log in.
    EXPECT_EQ("0", his.LoginState());
  });
  auto org = Journal("F04.10.04.05");
  ASSERT_EQ(1u, org.size());
  // The function-list fetch sends an empty terminal identifier, whereas Authorization sends a
  // 32-character one.
  EXPECT_EQ("", org[0].request["data"]["bke728"].asString());
  EXPECT_EQ(1u, Journal().size());
}

TEST_F(LoginTest, FunctionListFailureGivesTheServicesTextUnconverted) {
  RunHis([](const Host& his) {
    Call call = his.FunidList("nobody", "pw");
    EXPECT_EQ(-1, call.rc);
    // Unlike the refused organisation password, which arrives in locale bytes, this failure passes
    // the service's UTF-8 text through unchanged.
    EXPECT_EQ("\xE6\x9C\xBA\xE6\x9E\x84\xE8\xB4\xA6\xE5\x8F\xB7\xE4\xB8\x8D"
              "\xE5\xAD\x98\xE5\x9C\xA8",  // 机构账号不存在, UTF-8
              call.error);
  });
}

TEST_F(LoginTest, OrgAndUserLoginSendsTheUsersCredentials) {
  RunHis([](const Host& his) {
    Call call = his.AuthByOrgAndUser("hosp01", "pw01", "op01", "op01pw");
    EXPECT_EQ(0, call.rc) << call.error;
    EXPECT_EQ("1", his.LoginState());
    // After the combined login, the list comes back even with empty credentials.
    EXPECT_EQ("F01.01.01.01|F01.01.01.02|", his.FunidList("", "").result);
  });
  auto org = Journal("F04.10.04.05");
  ASSERT_EQ(1u, org.size());
  EXPECT_EQ(32u, org[0].request["data"]["bke728"].asString().size());
  auto login = Journal("F04.10.04.01");
  ASSERT_EQ(1u, login.size());
  // The operator login carries the user "op01", not the organisation account.
  EXPECT_EQ("op01", login[0].deciphered["usr"].asString());
  EXPECT_EQ("10000000", login[0].request["data"]["bka540"].asString());
}

TEST_F(LoginTest, PasswordLoginAloneAndItsFailure) {
  RunHis([](const Host& his) {
    // A failed password-only login leaves the state at "0", and a correct one afterwards succeeds
    // on the same host. Both attempts are journaled.
    Call bad = his.AuthorizationByPwd("op01", "nope");
    EXPECT_EQ(-1, bad.rc);
    EXPECT_EQ("\xE7\x94\xA8\xE6\x88\xB7\xE5\x90\x8D\xE6\x88\x96\xE5\xAF\x86"
              "\xE7\xA0\x81\xE9\x94\x99\xE8\xAF\xAF",  // 用户名或密码错误, UTF-8
              bad.error);
    EXPECT_EQ("0", his.LoginState());
    Call good = his.AuthorizationByPwd("op01", "op01pw");
    EXPECT_EQ(0, good.rc) << good.error;
    EXPECT_EQ("1", his.LoginState());
  });
  auto login = Journal("F04.10.04.01");
  ASSERT_EQ(2u, login.size());
  EXPECT_EQ(32u, login[0].request["data"]["bke728"].asString().size());
}

TEST_F(LoginTest, CardNumberQueryCarriesTheNumberEnciphered) {
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    Call known = his.CardNoExist("C001");
    EXPECT_EQ(0, known.rc) << known.error;
    // A known card number yields "1" as the result. An unknown one yields -1 with the service's
    // UTF-8 text.
    EXPECT_EQ("1", known.result);
    Call unknown = his.CardNoExist("C404");
    EXPECT_EQ(-1, unknown.rc);
    EXPECT_EQ("\xE5\x8D\xA1\xE5\x8F\xB7\xE4\xB8\x8D\xE5\xAD\x98\xE5\x9C\xA8",
              unknown.error);  // 卡号不存在, UTF-8
  });
  auto queries = Journal("F04.02.01.20");
  ASSERT_EQ(2u, queries.size());
  EXPECT_EQ("C001", queries[0].deciphered["aaz500"].asString());
  // The number appears among the deciphered fields but nowhere in the raw body, so it travels only
  // enciphered.
  EXPECT_EQ(std::string::npos, queries[0].body.find("C001"));
}

TEST_F(LoginTest, UnsupportedFunctionsAlwaysGiveTheSameText) {
  RunHis([](const Host& his) {
    char a[] = "a";
    char first[256] = {0};
    char second[256] = {0};
    // These two entry points write the same non-empty text. Null inputs give that text as well,
    // and a null output buffer still returns -1.
    EXPECT_EQ(-1, his.x().authenticate(a, a, a, first));
    EXPECT_EQ(-1, his.x().auth_and_get_authcode(a, a, a, a, a, second));
    EXPECT_STRNE("", first);
    EXPECT_STREQ(first, second);
    EXPECT_EQ(-1, his.x().authenticate(nullptr, nullptr, nullptr, second));
    EXPECT_STREQ(first, second);
    EXPECT_EQ(-1, his.x().authenticate(a, a, a, nullptr));
    EXPECT_EQ("0", his.LoginState());
  });
  // No call in this test reaches the simulator.
  EXPECT_TRUE(Journal().empty());
}

TEST_F(LoginTest, CertificateDecodingIsRefusedWhenTheOrganisationSaysSo) {
  RunHis([](const Host& his) {
    // The "refused" organisation logs in normally. Only EcDecode is turned down, with a fixed
    // English text.
    ASSERT_EQ(0, his.Authorization("refused", "pw").rc);
    Call call = his.EcDecode(R"({"funid":"F01","data":{"bke284":"02"}})");
    EXPECT_EQ(-1, call.rc);
    EXPECT_EQ("Do not support electronic decoder~!", call.error);
  });
}

}  // namespace
}  // namespace varno_e2e
