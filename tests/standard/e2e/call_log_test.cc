// Every call of an export leaves one line in the library's log: the export,
// the function, the service's address with its password hidden, the HTTP
// status, the time taken and the outcome, and nothing of the person the
// call was about. Through the C functions against the simulator, reading
// the log files the library wrote.

#include <gtest/gtest.h>
#include <json/json.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/standard/e2e/card_fixture.h"

namespace varno_e2e {
namespace {

constexpr char kListed[] = "F01.01.01.01";

// The scenario's cardholder and what a HIS request about him carries.
constexpr char kCardNo[] = "C001";
constexpr char kHolder[] = "王五";
constexpr char kIdNumber[] = "350102199001011234";
constexpr char kUnknownCardNo[] = "C999";

// The text of each "call ..." line of `log`, in order.
std::vector<std::string> CallLines(const std::string& log) {
  std::vector<std::string> calls;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find("] call ");
    if (at != std::string::npos) calls.push_back(line.substr(at + 2));
  }
  return calls;
}

using CallLogTest = CardE2eTest;

TEST_F(CallLogTest, OneLinePerCallWithoutPersonalData) {
  // The service's address with a password in it, which the log must hide.
  std::string url = sim().business_url();
  url.insert(url.find("://") + 3, "clerk:s3cret@");
  Json::Value settings;
  settings["main_url"] = url;
  WriteReaderManifest(settings);
  RunHis([](const Host& his) {
    Json::Value person;
    person["aaz500"] = kCardNo;
    person["aac003"] = Gbk(kHolder);
    person["aac002"] = kIdNumber;
    EXPECT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    Call business = his.Business(Request(kListed, person));
    EXPECT_EQ(0, business.rc) << business.error;
    EXPECT_NE(0, his.Business("not a request").rc);
    Call exists = his.CardNoExist(kCardNo);
    EXPECT_EQ(0, exists.rc) << exists.error;
    EXPECT_NE(0, his.CardNoExist(kUnknownCardNo).rc);
    std::vector<char> card(4096), name(4096), error(4096);
    EXPECT_EQ(0, his.x().read_cardnum_and_name(card.data(), name.data(),
                                               error.data()))
        << error.data();
    EXPECT_EQ("1", his.LoginState());
  });

  const std::string log = LibraryLog();
  const std::vector<std::string> calls = CallLines(log);
  const std::string address = "http://clerk:\\*\\*\\*@127\\.0\\.0\\.1:[0-9]+/";
  const std::string timed = " ms=[0-9]+ ";
  const std::vector<std::string> expected = {
      "call authorization funid=F04\\.10\\.04\\.05 address=" + address +
          " http=200 exchanges=2" + timed + "outcome=ok",
      "call business_handle funid=F01\\.01\\.01\\.01 address=" + address +
          " http=200 exchanges=1" + timed + "outcome=ok",
      "call business_handle funid=- address=- http=- exchanges=0" + timed +
          "outcome=failed",
      "call cardno_exist funid=F04\\.02\\.01\\.20 address=" + address +
          " http=200 exchanges=1" + timed + "outcome=ok",
      "call cardno_exist funid=F04\\.02\\.01\\.20 address=" + address +
          " http=200 exchanges=1" + timed + "outcome=failed",
      "call read_cardnum_and_name funid=- address=- http=- exchanges=0" +
          timed + "outcome=ok",
      "call get_login_state funid=- address=- http=- exchanges=0" + timed +
          "outcome=ok",
  };
  ASSERT_EQ(calls.size(), expected.size()) << log;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(std::regex_match(calls[i], std::regex(expected[i])))
        << calls[i] << "\nis not\n"
        << expected[i];
  }
  // Nothing of the person, nor the password, anywhere in the log.
  for (const std::string& secret :
       {std::string(kCardNo), std::string(kHolder), Gbk(kHolder),
        std::string(kIdNumber), std::string("s3cret")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
}

// A HIS whose first call reads the card, before anything that talks to the
// service: that line, too, goes to the library's log and not to the HIS's
// standard error.
TEST_F(CallLogTest, ACardReadingAsTheFirstCallIsLogged) {
  WriteReaderManifest(Json::Value(Json::objectValue));
  RunHis([](const Host& his) {
    std::vector<char> card(4096), error(4096);
    EXPECT_EQ(0, his.x().read_cardnum(card.data(), error.data()))
        << error.data();
  });
  const std::vector<std::string> calls = CallLines(LibraryLog());
  ASSERT_EQ(calls.size(), 1u) << LibraryLog();
  EXPECT_TRUE(std::regex_match(
      calls[0], std::regex("call read_cardnum funid=- address=- http=- "
                           "exchanges=0 ms=[0-9]+ outcome=ok")))
      << calls[0];
}

}  // namespace
}  // namespace varno_e2e
