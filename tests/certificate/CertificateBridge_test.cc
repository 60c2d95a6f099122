/*
 * Tests CertificateBridge, which fills a service request's identity members from an electronic
 * certificate. It builds the library request, asks the library through an injected call, judges
 * the answer, renames its members into the request's data and caches it according to the
 * manifest's settings. BridgeTest replaces the library with a lambda that records each URL and
 * request and returns a scripted code and answer. The clock is a settable millisecond counter, so
 * cache expiry is tested without waiting. Every decoding runs for organisation H0001 against the
 * fixture's one cache.
 */
#include "standard/source/util/CertificateBridge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "common/json/json.h"
#include "standard/source/net/ServiceDocument.h"
#include "tests/support/temp_directory.h"

namespace varno {
namespace VarnoUtil {
namespace {

namespace fs = std::filesystem;

// The identity number the default answer carries; a request whose aac002 is this text matches the
// certificate.
constexpr char kIdNo[] = "350102199001011234";

// A bridge with a scripted certificate library, a hand-set clock and the
// settings of a manifest written for the test.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { UseSettings(R"({"main_url":"http://main/"})"); }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // Can run again within a test: the directory is made only once, the manifest is overwritten, and
  // the configuration and the bridge are both rebuilt so the new settings apply, while the cache
  // and the recorded calls remain.
  void UseSettings(const std::string& manifest) {
    if (dir_.empty()) {
      const fs::path made = varno_test::MakeTemporaryDirectory("varno-bridge");
      ASSERT_FALSE(made.empty());
      dir_ = made.generic_string() + "/";
    }
    std::ofstream(dir_ + "manifest.json", std::ios::trunc) << manifest;
    config_ =
        std::make_unique<comm::config::ManagerConfig>(comm::AnsiToWide(dir_));
    // The first lambda acts as the certificate library, returning rc_ and answer_; the second is
    // the clock, read at each decoding.
    bridge_ = std::make_unique<CertificateBridge>(
        [this](const std::string& url, const std::string& request,
               std::string* answer) {
          urls.push_back(url);
          requests.push_back(request);
          *answer = answer_;
          return rc_;
        },
        [this] { return now; });
  }

  void Answer(int rc, const std::string& answer) {
    rc_ = rc;
    answer_ = answer;
  }

  static ServiceDocument Request(const std::string& text) {
    ServiceDocument document;
    document.Parse(text);
    return document;
  }

  bool Decode(ServiceDocument* request, std::string* error) {
    return bridge_->Decode("H0001", request, &cache, *config_, error);
  }

  std::string dir_;
  std::unique_ptr<comm::config::ManagerConfig> config_;
  std::unique_ptr<CertificateBridge> bridge_;
  std::vector<std::string> urls;
  std::vector<std::string> requests;
  uint64_t now = 1000;
  CertificateCache cache;
  int rc_ = 0;
  // The default answer has flag "1" and data holding the identity, token, code and organisation,
  // plus a number and a boolean to show conversion to text.
  std::string answer_ =
      std::string(R"({"flag":"1","data":{"idNo":")") + kIdNo +
      R"(","ecToken":"T1","aaz500":"C1","idcode":"EC1","insuOrg":"350100","age":30,"ok":true}})";
};

TEST_F(BridgeTest, RequestCarriesExtraThenOrganisationAndBusinessType) {
  ServiceDocument request = Request(
      R"({"funid":"F1","data":{"bkz543":"EC1","extra":{"a":"x","n":5,"orgId":"mine","businessType":"9"}}})");
  // The members of extra are copied as texts (5 becomes "5"). orgId is then overwritten with the
  // organisation passed in, and businessType with "110", whatever the caller set. idcode is taken
  // from bkz543. The output is compact JSON with a line feed.
  EXPECT_EQ(
      "{\"data\":{\"a\":\"x\",\"businessType\":\"110\",\"n\":\"5\",\"orgId\":"
      "\"H0001\"},\"idcode\":\"EC1\"}\n",
      CertificateBridge::BuildRequest(request, "H0001"));
}

TEST_F(BridgeTest, GivenCodeAndTokenNeedNoDecoding) {
  ServiceDocument request =
      Request(R"({"funid":"F1","data":{"bkz543":"EC1","ecToken":"T"}})");
  std::string error;
  EXPECT_TRUE(Decode(&request, &error));
  // With both bkz543 and ecToken present, the library is never asked.
  EXPECT_TRUE(requests.empty());
}

TEST_F(BridgeTest, FreshAnswerIsAppliedAndCached) {
  ServiceDocument request =
      Request(std::string(R"({"funid":"F1","data":{"aac002":")") + kIdNo +
              R"(","bkz543":"EC1"}})");
  std::string error;
  ASSERT_TRUE(Decode(&request, &error)) << error;
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("http://main/", urls[0]);
  const Json::Value& data = request.root()["data"];
  EXPECT_EQ(Json::Value(kIdNo), data["idNo"]);
  EXPECT_EQ(Json::Value("EC1"), data["bkz543"]);
  EXPECT_EQ(Json::Value("C1"), data["aaz500"]);
  EXPECT_EQ(Json::Value("T1"), data["ecToken"]);
  // insuOrg arrives under the name bab520.
  EXPECT_EQ(Json::Value("350100"), data["bab520"]);
  EXPECT_EQ(Json::Value(kIdNo), data["aac002"]);
  // Other members as text; the four renamed ones not under their own names.
  EXPECT_EQ(Json::Value("30"), data["age"]);
  EXPECT_EQ(Json::Value("true"), data["ok"]);
  EXPECT_FALSE(data.isMember("insuOrg"));
  EXPECT_FALSE(data.isMember("idcode"));
  EXPECT_EQ(Json::Value(kIdNo), cache.Get().data["idNo"]);
  // The cache keeps the applied data and the clock's time at the decoding, here 1000.
  EXPECT_EQ(1000.0, cache.Get().time);
}

TEST_F(BridgeTest, CertificateAddressWinsOverTheMainAddress) {
  UseSettings(R"({"main_url":"http://main/","ec_url":"http://ec/"})");
  ServiceDocument request = Request(
      std::string(R"({"funid":"F1","data":{"aac002":")") + kIdNo + R"("}})");
  std::string error;
  ASSERT_TRUE(Decode(&request, &error)) << error;
  EXPECT_EQ("http://ec/", urls.at(0));
}

struct CacheCase {
  std::string settings;
  std::string funid;
  std::string aac002;
  uint64_t later;  // milliseconds after the first decoding
  bool served;
};

class CacheTest : public BridgeTest,
                  public ::testing::WithParamInterface<CacheCase> {};

// The first decoding always asks the library and fills the cache. Only the number of library
// requests shows whether the second was served from the cache; its own result is ignored.
TEST_P(CacheTest, SecondRequestServedOnlyWhenEveryRuleHolds) {
  const CacheCase& c = GetParam();
  UseSettings(c.settings);
  ServiceDocument first = Request(
      std::string(R"({"funid":"F1","data":{"aac002":")") + kIdNo + R"("}})");
  std::string error;
  ASSERT_TRUE(Decode(&first, &error)) << error;
  now += c.later;
  Json::Value second_json;
  second_json["funid"] = c.funid;
  second_json["data"]["aac002"] = c.aac002;
  ServiceDocument second(second_json);
  Decode(&second, &error);
  EXPECT_EQ(c.served ? 1u : 2u, requests.size());
}

// The default lifetime is five minutes: 299999 ms later the answer is served, 300000 ms later it
// is not. ec_expire "0" turns serving off, and with "10" an answer nine minutes old is still
// served. Funids in ec_cache_exclude are never served, yet F1's answer was still cached and F2
// uses it. A second request with an empty or different aac002 is never served.
INSTANTIATE_TEST_SUITE_P(
    Rules, CacheTest,
    ::testing::Values(
        CacheCase{"{}", "F1", kIdNo, 0, true},
        CacheCase{"{}", "F1", kIdNo, 5 * 60000 - 1, true},
        CacheCase{"{}", "F1", kIdNo, 5 * 60000, false},
        CacheCase{R"({"ec_expire":"0"})", "F1", kIdNo, 0, false},
        CacheCase{R"({"ec_expire":"10"})", "F1", kIdNo, 9 * 60000, true},
        CacheCase{R"({"ec_cache_exclude":"F0,F1"})", "F1", kIdNo, 0, false},
        CacheCase{R"({"ec_cache_exclude":"F0,F1"})", "F2", kIdNo, 0, true},
        // An empty funid is found in any text.
        CacheCase{"{}", "", kIdNo, 0, false},
        CacheCase{"{}", "F1", "", 0, false},
        CacheCase{"{}", "F1", "350102199001011235", 0, false}));

TEST_F(BridgeTest, ResetRequestStillReachesTheLibraryWhenUndecided) {
  // A reset request is decoded like any other; clearing the cache afterwards
  // belongs to the authorization object.
  ServiceDocument request =
      Request(std::string(R"({"funid":"yb04.07.01.04","data":{"aac002":")") +
              kIdNo + R"("}})");
  std::string error;
  EXPECT_TRUE(Decode(&request, &error)) << error;
  // Exactly one library request: the reset funid gets no special treatment here.
  EXPECT_EQ(1u, requests.size());
}

struct AnswerCase {
  int rc;
  std::string answer;
  bool ok;
  std::string error;
};

class AnswerTest : public BridgeTest,
                   public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, IsJudgedWithTheFixedTexts) {
  const AnswerCase& c = GetParam();
  Answer(c.rc, c.answer);
  // The empty aac002 matches an answer whose idNo is empty or absent, so only the judging of the
  // answer decides the outcome.
  ServiceDocument request = Request(R"({"funid":"F1","data":{"aac002":""}})");
  std::string error;
  EXPECT_EQ(c.ok, Decode(&request, &error)) << c.answer;
  if (!c.ok) {
    EXPECT_EQ(c.error, error) << c.answer;
  }
}

// When rc is -1, a failure message gives its cause as the error. Any other text is passed on as it
// is. When rc is 0, the flag is accepted as "1", 1 or " 1abc", and 2, "0" or "x1" fail with the
// cause as text. Data that is an array or a text is refused, while null or missing data is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTest,
    ::testing::Values(
        // A failure of the library is its reply's cause, an empty one the
        // operator's cancel; a failure that is no reply is passed on.
        AnswerCase{-1, "{\"cause\":\"x\",\"data\":{},\"flag\":\"0\"}\n", false,
                   "x"},
        AnswerCase{-1, "{\"cause\":\"\",\"data\":{},\"flag\":\"0\"}\n", false,
                   "user cancel the electronic certificate code input!"},
        AnswerCase{-1, "broken", false, "broken"},
        AnswerCase{0, "not json", false,
                   "electronic certificate return value is not json format!"},
        AnswerCase{0, R"({"flag":"0","cause":"revoked"})", false, "revoked"},
        AnswerCase{0, R"({"flag":2,"cause":30})", false, "30"},
        AnswerCase{0, R"({"flag":"x1","cause":"c"})", false, "c"},
        AnswerCase{0, R"({"flag":"1","data":[]})", false,
                   "electronic certificate return value has not data node!"},
        AnswerCase{0, R"({"flag":"1","data":"d"})", false,
                   "electronic certificate return value has not data node!"},
        // Flag 1 as text, number or text with trailing letters; data null.
        AnswerCase{0, R"({"flag":"1","data":{"idNo":""}})", true, ""},
        AnswerCase{0, R"({"flag":1,"data":{"idNo":""}})", true, ""},
        AnswerCase{0, R"({"flag":" 1abc","data":null})", true, ""},
        AnswerCase{0, R"({"flag":"1"})", true, ""}));

TEST_F(BridgeTest, IdentityMismatchFailsExceptWhereTheCertificateDecides) {
  std::string error;
  ServiceDocument other =
      Request(R"({"funid":"F1","data":{"aac002":"350102199001011235"}})");
  EXPECT_FALSE(Decode(&other, &error));
  // An aac002 that differs from the certificate's idNo fails with this fixed text.
  EXPECT_EQ("identify no in his param is not equal with qrcode's", error);

  ServiceDocument empty = Request(R"({"funid":"F1","data":{}})");
  // A missing aac002 counts as a mismatch too.
  EXPECT_FALSE(Decode(&empty, &error));
  EXPECT_EQ("identify no in his param is not equal with qrcode's", error);

  ServiceDocument taken = Request(R"({"funid":"yb04.10.01.16","data":{}})");
  ASSERT_TRUE(Decode(&taken, &error)) << error;
  EXPECT_EQ(Json::Value(kIdNo), taken.root()["data"]["aac002"]);

  ServiceDocument named =
      Request(R"({"funid":"yb04.10.01.16","data":{"aac002":"1"}})");
  EXPECT_FALSE(Decode(&named, &error));
}

TEST_F(BridgeTest, NotUtf8RequestFailsWithTheConversionText) {
  ServiceDocument request =
      Request("{\"funid\":\"F1\",\"data\":{\"bkz543\":\"\xfe\"}}");
  std::string error;
  EXPECT_FALSE(Decode(&request, &error));
  EXPECT_EQ("bad conversion", error);
  EXPECT_TRUE(requests.empty());
}

}  // namespace
}  // namespace VarnoUtil
}  // namespace varno
