#ifndef TESTS_STANDARD_FRAMEWORK_SERVICE_FIXTURE_H_
#define TESTS_STANDARD_FRAMEWORK_SERVICE_FIXTURE_H_

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/codec/text.h"
#include "common/fingerprint/fingerprint.h"
#include "common/json/json.h"
#include "standard/source/auth/VarnoAuthorizationInterface.h"
#include "standard/source/framework/VarnoManager.h"
#include "standard/source/net/HisDocument.h"
#include "standard/source/net/ServiceDocument.h"
#include "standard/source/net/Servicer.h"
#include "tests/standard/framework/test_config.h"
#include "tests/support/simulator.h"

namespace varno {
namespace testing {

// Converts like the library's authorization object: the HIS side is the
// process locale.
class LocaleDelegate : public VarnoManager::Delegate {
 public:
  bool DecodeCertificate(VarnoManager* manager, ServiceDocument* request,
                         std::string* error) override {
    ++decodes;
    decoded_request = request->Write();
    if (!decode_member.empty()) {
      request->SetDataText(decode_member, decode_value);
    }
    if (!decode_result) *error = decode_error;
    return decode_result;
  }
  std::string ToServiceText(const std::string& text) override {
    return comm::AnsiToUtf8(text);
  }
  std::string FromServiceText(const std::string& text) override {
    return comm::Utf8ToAnsi(text);
  }

  int decodes = 0;
  bool decode_result = true;
  std::string decode_error;
  // The request as the certificate step got it, compact JSON.
  std::string decoded_request;
  // When set, the step writes this member into the request's data, as the
  // certificate data would be.
  std::string decode_member;
  std::string decode_value;
};

// The organisation login followed by the operator login with the
// organisation's own credentials, as the mode without interactive steps does;
// the request check answers from a script.
class FakeAuthorization : public VarnoAuthorizationInterface {
 public:
  bool Login(const std::string& account, const std::string& password,
             std::string* error) override {
    ++logins;
    last_account = account;
    last_password = password;
    std::string mode, bka553, version;
    std::vector<std::string> funids;
    std::map<std::string, std::string> info;
    if (!servicer->GainOrgInfo(account, password, &mode, &bka553, &version,
                               &funids, &info, error)) {
      return false;
    }
    std::string code;
    return servicer->LoginByPassword(account, password, &code, error);
  }
  bool CheckRequest(ServiceDocument* request, std::string* error) override {
    ++checks;
    checked_funid = his::Funid(*request);
    if (!check_result) *error = check_error;
    return check_result;
  }
  bool ClearCertificateCache() override { return true; }

  Servicer* servicer = nullptr;
  int logins = 0;
  int checks = 0;
  std::string last_account;
  std::string last_password;
  std::string checked_funid;
  bool check_result = true;
  std::string check_error;
};

// One simulator for the suite, a manager with fresh settings for each test.
class ServiceTest : public ::testing::Test {
 public:
  static std::string ScenarioPath() {
    return std::string(VARNO_FIXTURE_DIR) + "/standard/servicer/scenario.json";
  }
  static std::string ScenarioText() {
    std::ifstream file(ScenarioPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file),
                       std::istreambuf_iterator<char>());
  }
  static void SetUpTestSuite() {
    comm::LoadHardwareInfo();
    simulator_ = new varno_test::SimulatorProcess();
    std::string error;
    ASSERT_TRUE(simulator_->Start(ScenarioPath(), {}, &error)) << error;
  }
  static void TearDownTestSuite() {
    delete simulator_;
    simulator_ = nullptr;
  }

 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, simulator_);
    ASSERT_TRUE(simulator_->running());
    // A fresh scenario forgets what earlier tests changed (passwords, codes).
    ASSERT_TRUE(simulator_->LoadScenarioText(ScenarioText()));
    ASSERT_TRUE(simulator_->ClearReplies());
    ASSERT_TRUE(simulator_->ClearFaults());
    ASSERT_TRUE(simulator_->ClearJournal());
    config_.Set("main_url", simulator_->business_url());
    config_.Set("settle_url", simulator_->settle_url());
  }

  // Builds the manager after the test has chosen its settings.
  VarnoManager* manager() {
    if (!manager_) {
      manager_ = std::make_unique<VarnoManager>(&authorization_, &delegate_,
                                                *config_.get());
      authorization_.servicer = manager_->servicer();
    }
    return manager_.get();
  }
  Servicer* servicer() { return manager()->servicer(); }

  std::vector<varno_test::SimRequest> Journal() {
    return simulator_->Journal();
  }
  // The last journal entry with this function identifier.
  varno_test::SimRequest Last(const std::string& funid) {
    std::vector<varno_test::SimRequest> journal = Journal();
    for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
      if (it->funid == funid) return *it;
    }
    ADD_FAILURE() << "no request " << funid;
    return varno_test::SimRequest();
  }
  static void Reply(const std::string& funid, const Json::Value& answer) {
    Json::Value replies;
    replies[funid] = answer;
    ASSERT_TRUE(simulator_->SetReplies(replies));
  }
  static Json::Value ReplyOf(const std::string& text) {
    Json::Value reply;
    EXPECT_TRUE(comm::ParseJson(text, &reply)) << text;
    Json::Value canned;
    canned["reply"] = reply;
    return canned;
  }

  static varno_test::SimulatorProcess* simulator_;
  TestConfig config_;
  LocaleDelegate delegate_;
  FakeAuthorization authorization_;
  std::unique_ptr<VarnoManager> manager_;
};

inline varno_test::SimulatorProcess* ServiceTest::simulator_ = nullptr;

}  // namespace testing
}  // namespace varno

#endif  // TESTS_STANDARD_FRAMEWORK_SERVICE_FIXTURE_H_
