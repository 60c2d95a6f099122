// The service simulator through real HTTP: a libcurl client that posts the
// way the system's proxy does, the simulator as a child process.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/json/json.h"
#include "common/soap/soap.h"
#include "tests/support/simulator.h"

namespace {

using varno_test::SimFault;
using varno_test::SimRequest;
using varno_test::SimulatorProcess;

const char kFieldKey[] = "qmzrtkwp";

// One easy handle reused for every post, like the system's proxy.
class Client {
 public:
  explicit Client(std::string url) : url_(std::move(url)), curl_(curl_easy_init()) {}
  ~Client() { curl_easy_cleanup(curl_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void set_ca_file(const std::string& path) { ca_file_ = path; }
  void set_timeout_ms(long ms) { timeout_ms_ = ms; }

  // Posts with the proxy's header lines; returns the body, `error` holds
  // libcurl's text (empty on success).
  std::string Post(const std::string& body, bool xml, std::string* error,
                   long* status = nullptr, const std::string& path = "") {
    std::string reply;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, xml ? "Accept: text/xml" : "Accept: application/json");
    headers = curl_slist_append(headers, xml ? "Content-Type: text/xml" : "Content-Type: application/json");
    headers = curl_slist_append(headers, xml ? "charset=gbk" : "charset=UTF-8");
    headers = curl_slist_append(headers, ("Content-Length:" + std::to_string(body.size())).c_str());
    const std::string url = url_ + path;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Client::Write);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, timeout_ms_);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, 10L);
    if (!ca_file_.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, ca_file_.c_str());
    const CURLcode rc = curl_easy_perform(curl_);
    curl_slist_free_all(headers);
    *error = rc == CURLE_OK ? "" : curl_easy_strerror(rc);
    if (status) curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, status);
    return reply;
  }

 private:
  static size_t Write(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
  }

  std::string url_;
  CURL* curl_;
  std::string ca_file_;
  long timeout_ms_ = 30000;
};

Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(comm::ParseJson(text, &value)) << text;
  return value;
}

std::string Compact(const Json::Value& value) { return comm::WriteCompactJson(value); }

Json::Value OrgLoginRequest(const std::string& account, const std::string& password) {
  Json::Value request;
  request["funid"] = "F04.10.04.05";
  request["bkeb20"] = "";
  request["data"]["usr"] = comm::EncryptField(account, kFieldKey);
  request["data"]["pwd"] = comm::Md5Hex(password);
  request["data"]["bke728"] = "0123456789abcdef0123456789abcdef";
  return request;
}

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

class SimServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim_.Start(SimulatorProcess::Fixture("basic.json"), {}, &error)) << error;
    client_ = std::make_unique<Client>(sim_.business_url());
  }

  Json::Value PostJson(const Json::Value& request) {
    std::string error;
    const std::string reply = client_->Post(Compact(request), false, &error);
    EXPECT_EQ(error, "");
    return Parse(reply);
  }

  SimulatorProcess sim_;
  std::unique_ptr<Client> client_;
};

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
  ASSERT_TRUE(sim_.ClearJournal(&error)) << error;
  EXPECT_TRUE(sim_.Journal().empty());
}

}  // namespace
