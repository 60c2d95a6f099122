// The simulator's transport behaviour: one connection kept across posts,
// faults on request, TLS with a certificate made here, and no crash on bad
// input.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/json/json.h"
#include "tests/support/simulator.h"

namespace {

using varno_test::SimFault;
using varno_test::SimRequest;
using varno_test::SimulatorProcess;

// libcurl write and header callback. It appends each received block to the std::string given as
// user data and returns the full byte count, because returning any other count makes libcurl abort
// the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Lets std::unique_ptr own an easy handle and release it with curl_easy_cleanup when the scope
// ends, also on an early ASSERT return.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// Result of one POST: the libcurl transfer code, the HTTP status (0 when libcurl received none)
// and the received body.
struct Outcome {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

// Posts body as JSON on the given handle, so a reused handle can reuse its connection. Options
// already set on the handle, such as a header callback, stay in effect. timeout_ms bounds the
// whole transfer, and a non-empty ca names a PEM file that libcurl trusts instead of its default
// store.
Outcome PostWith(CURL* curl, const std::string& url, const std::string& body,
                 long timeout_ms = 30000, const std::string& ca = "") {
  Outcome out;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "charset=UTF-8");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // CURLOPT_POSTFIELDS does not copy the data, so body must stay alive until curl_easy_perform
  // returns. The explicit size sends multi-megabyte or binary bodies unchanged.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  // The handle keeps this pointer after the call, so each later call on the same handle sets it
  // again to its own result.
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  if (!ca.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  out.code = curl_easy_perform(curl);
  // Read even after a failed transfer; libcurl reports 0 when no response code arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  // The header list must outlive the transfer, so it is freed only after curl_easy_perform has
  // returned.
  curl_slist_free_all(headers);
  return out;
}

// One-off POST on a fresh handle that is cleaned up on return, so each call opens its own
// connection.
Outcome Post(const std::string& url, const std::string& body, long timeout_ms = 30000) {
  CurlHandle curl(curl_easy_init());
  return PostWith(curl.get(), url, body, timeout_ms);
}

// The ordinary business request used throughout. Its funid yb01 is the key that the cookie test's
// SetReplies answers by.
const char kEcho[] = "{\"data\":{\"a\":\"1\"},\"funid\":\"yb01\"}\n";

// Starts a plain-HTTP simulator with no scenario and no extra arguments before each test. The
// ASSERT in SetUp aborts the test and shows the launcher's error text.
class SimTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim_.Start("", {}, &error)) << error;
  }
  // A simulator that ended badly (a sanitizer report, a crash) fails the test.
  void TearDown() override { EXPECT_TRUE(sim_.Stop()); }

  SimulatorProcess sim_;
};

// Keep-alive check: 100 posts through one easy handle must share one accepted connection, while
// the journal records every request. Two more Post calls, each with its own handle, bring the
// count to 3.
TEST_F(SimTransportTest, HundredPostsThroughOneHandleUseOneConnection) {
  CurlHandle curl(curl_easy_init());
  for (int i = 0; i < 100; ++i) {
    const Outcome out = PostWith(curl.get(), sim_.business_url(), kEcho);
    ASSERT_EQ(out.code, CURLE_OK) << i;
  }
  EXPECT_EQ(sim_.CountConnections(), 1);
  EXPECT_EQ(sim_.Journal().size(), 100u);
  // Separate handles are separate connections.
  Post(sim_.business_url(), kEcho);
  Post(sim_.business_url(), kEcho);
  EXPECT_EQ(sim_.CountConnections(), 3);
}

// count = 2 limits the fault to the next two requests. Both get status 500 and the fault body; the
// third gets the normal JSON reply with flag "1".
TEST_F(SimTransportTest, StatusAndBodyFaultsApplyToTheNextRequestsOnly) {
  SimFault fault;
  fault.status = 500;
  fault.has_body = true;
  fault.body = "internal error";
  fault.count = 2;
  std::string error;
  ASSERT_TRUE(sim_.SetFault(fault, &error)) << error;
  for (int i = 0; i < 2; ++i) {
    const Outcome out = Post(sim_.business_url(), kEcho);
    EXPECT_EQ(out.code, CURLE_OK);
    EXPECT_EQ(out.status, 500);
    EXPECT_EQ(out.body, "internal error");
  }
  const Outcome normal = Post(sim_.business_url(), kEcho);
  EXPECT_EQ(normal.status, 200);
  Json::Value reply;
  ASSERT_TRUE(comm::ParseJson(normal.body, &reply));
  EXPECT_EQ(reply["flag"].asString(), "1");
  const std::vector<SimRequest> journal = sim_.Journal();
  ASSERT_EQ(journal.size(), 3u);
  // Faulted entries carry a non-empty fault description and unfaulted ones an empty string.
  EXPECT_NE(journal[0].fault, "");
  EXPECT_EQ(journal[2].fault, "");
  // The journal tells what was sent, not what the service would have sent.
  EXPECT_EQ(journal[0].status, 500);
  EXPECT_EQ(journal[1].status, 500);
  EXPECT_EQ(journal[2].status, 200);
}

// The canned reply for yb01 carries set_cookie, which must come out as a Set-Cookie response
// header. The header callback collects the raw header lines into head, and PostWith leaves that
// callback in place.
TEST_F(SimTransportTest, CannedAnswerMaySetACookie) {
  Json::Value replies;
  replies["yb01"]["flag"] = "1";
  replies["yb01"]["set_cookie"] = "JSESSIONID=s1; Path=/";
  std::string error;
  ASSERT_TRUE(sim_.SetReplies(replies, &error)) << error;
  CurlHandle curl(curl_easy_init());
  std::string head;
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &Collect);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &head);
  const Outcome out = PostWith(curl.get(), sim_.business_url(), kEcho);
  ASSERT_EQ(out.code, CURLE_OK);
  // The leading and trailing CRLF make the match cover a whole header line, not part of another
  // header.
  EXPECT_NE(head.find("\r\nSet-Cookie: JSESSIONID=s1; Path=/\r\n"),
            std::string::npos)
      << head;
  // The option is not part of the reply.
  Json::Value reply;
  ASSERT_TRUE(comm::ParseJson(out.body, &reply));
  EXPECT_FALSE(reply.isMember("set_cookie"));
  EXPECT_EQ(reply["flag"].asString(), "1");
}

// A 3000 ms server delay against a 300 ms client limit must end in CURLE_OPERATION_TIMEDOUT with
// nothing received.
TEST_F(SimTransportTest, DelayOutlastsAShortClientLimit) {
  SimFault fault;
  fault.delay_ms = 3000;
  ASSERT_TRUE(sim_.SetFault(fault));
  const Outcome out = Post(sim_.business_url(), kEcho, 300);
  EXPECT_EQ(out.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(out.body, "");
}

// With close set, the connection is dropped instead of being answered, so the transfer fails with
// some non-OK code and no body.
TEST_F(SimTransportTest, CloseBreaksTheReply) {
  SimFault fault;
  fault.close = true;
  ASSERT_TRUE(sim_.SetFault(fault));
  const Outcome out = Post(sim_.business_url(), kEcho);
  EXPECT_NE(out.code, CURLE_OK);
  EXPECT_EQ(out.body, "");
  // The service goes on afterwards.
  EXPECT_EQ(Post(sim_.business_url(), kEcho).code, CURLE_OK);
}

// First a success reply with no body. Then a 5003-byte body sent in 7-byte pieces with 1 ms
// pauses, which is 714 full pieces and a 5-byte tail, must arrive byte for byte.
TEST_F(SimTransportTest, EmptyAndChunkedReplies) {
  SimFault empty;
  empty.empty = true;
  ASSERT_TRUE(sim_.SetFault(empty));
  Outcome out = Post(sim_.business_url(), kEcho);
  EXPECT_EQ(out.code, CURLE_OK);
  EXPECT_EQ(out.body, "");

  SimFault chunked;
  chunked.has_body = true;
  chunked.body = std::string(5000, 'x') + "end";
  chunked.chunk_size = 7;
  chunked.chunk_delay_ms = 1;
  ASSERT_TRUE(sim_.SetFault(chunked));
  out = Post(sim_.business_url(), kEcho);
  EXPECT_EQ(out.code, CURLE_OK);
  EXPECT_EQ(out.body, chunked.body);
}

// A fault with a path applies only to that path: the business URL still gets 200 while the settle
// URL gets 503.
TEST_F(SimTransportTest, FaultLimitedToAPath) {
  SimFault fault;
  fault.status = 503;
  fault.path = "/settle";
  ASSERT_TRUE(sim_.SetFault(fault));
  EXPECT_EQ(Post(sim_.business_url(), kEcho).status, 200);
  EXPECT_EQ(Post(sim_.settle_url(), kEcho).status, 503);
}

// Each control endpoint must answer 400 to a field of the wrong type, a non-object scenario,
// unparsable JSON, and a status outside the HTTP range.
TEST_F(SimTransportTest, BadControlRequestsAreRefused) {
  int status = 0;
  std::string reply;
  ASSERT_TRUE(sim_.Post("/_sim/faults", "{\"delay_ms\":\"soon\"}", "application/json",
                        &status, &reply));
  EXPECT_EQ(status, 400);
  ASSERT_TRUE(sim_.Post("/_sim/scenario", "[1,2]", "application/json", &status, &reply));
  EXPECT_EQ(status, 400);
  ASSERT_TRUE(sim_.Post("/_sim/replies", "nonsense", "application/json", &status, &reply));
  EXPECT_EQ(status, 400);
  ASSERT_TRUE(sim_.Post("/_sim/replies", R"({"yb01":{"flag":"1","status":99999}})",
                        "application/json", &status, &reply));
  EXPECT_EQ(status, 400);
  // The refusal names the offending key path, so a bad replies file can be traced to its entry.
  EXPECT_NE(reply.find("yb01.status must be an HTTP status"), std::string::npos)
      << reply;
}

// Nothing a client sends may bring the service down.
TEST_F(SimTransportTest, MalformedInputIsRefusedWithoutCrash) {
  // Covers empty input, truncated and non-object JSON, invalid bytes in a string, 100000 nested
  // brackets, XML and SOAP text, unbalanced tags, an unterminated 100001-character tag, and
  // funid-bearing JSON whose data fields have wrong types or odd values.
  const std::vector<std::string> bodies = {
      "",
      "{",
      "[1,2,3]",
      "\"text\"",
      std::string("{\"funid\":\"\xff\xfe\"}"),
      std::string(100000, '[') ,
      "<?xml version=\"1.0\" encoding=\"GB2312\"?></xml>",
      "<soap:Envelope><soap:Body/></soap:Envelope>",
      "<a><b></a>",
      std::string("<") + std::string(100000, 'x'),
      "{\"funid\":\"N03.00.01.12\",\"data\":{\"term_info\":5}}",
      "{\"funid\":\"F04.10.04.05\",\"data\":[]}",
      "{\"funid\":\"F04.10.04.01\",\"data\":{\"bka540\":\"11100000\",\"usr\":\"@@\"}}",
      "{\"funid\":{\"x\":1},\"data\":{\"usr\":1,\"pwd\":null}}",
  };
  // Each body must get an HTTP answer from the business URL. The settle URL's outcome is ignored,
  // because only the process's survival matters there, and TearDown's Stop check enforces that.
  for (const std::string& body : bodies) {
    const Outcome out = Post(sim_.business_url(), body);
    EXPECT_EQ(out.code, CURLE_OK) << body.substr(0, 40);
    Post(sim_.settle_url(), body);
  }
  // After the batch, unparsable JSON still gets a JSON reply with flag "0", and a normal request
  // still gets 200.
  const Outcome out = Post(sim_.business_url(), "{");
  Json::Value reply;
  ASSERT_TRUE(comm::ParseJson(out.body, &reply));
  EXPECT_EQ(reply["flag"].asString(), "0");
  EXPECT_EQ(Post(sim_.business_url(), kEcho).status, 200);
}

TEST_F(SimTransportTest, LargeBodyIsAcceptedAndJournalled) {
  // A short canned answer keeps the test about the request's size.
  Json::Value replies;
  replies["yb-big"]["flag"] = "1";
  ASSERT_TRUE(sim_.SetReplies(replies));
  // 32u << 20 is 33554432 bytes of blob plus the JSON wrapper, posted with a 120 s limit. The
  // journal entry must hold exactly as many bytes as were sent.
  std::string big = "{\"data\":{\"blob\":\"" + std::string(32u << 20, 'a') +
                    "\"},\"funid\":\"yb-big\"}\n";
  const Outcome out = Post(sim_.business_url(), big, 120000);
  ASSERT_EQ(out.code, CURLE_OK);
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, "{\"flag\":\"1\"}\n");
  const std::vector<SimRequest> journal = sim_.Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].body.size(), big.size());
}

// A self-signed certificate for 127.0.0.1, written to a fresh directory.
class TlsFiles {
 public:
  // Each OpenSSL step runs only while ok is still true, so the first failure skips the rest while
  // x509 and key are still freed at the end. ok_ then stays false, which tests check through ok().
  // If mkdtemp fails, dir_ stays empty and the destructor does nothing.
  TlsFiles() {
    // mkdtemp replaces the six X's in place and creates the directory, so the pattern must be a
    // writable array.
    char pattern[] = "/tmp/varno-sim-tls-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    cert_ = dir_ + "/cert.pem";
    key_ = dir_ + "/key.pem";
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x509 = X509_new();
    bool ok = key && x509;
    // Version value 2 means an X.509 v3 certificate, which is needed to carry the subjectAltName
    // extension added below.
    ok = ok && X509_set_version(x509, 2) == 1;
    ok = ok && ASN1_INTEGER_set(X509_get_serialNumber(x509), 1) == 1;
    // Valid from 60 seconds ago until one hour ahead, so a small clock difference does not make it
    // not yet valid.
    ok = ok && X509_gmtime_adj(X509_getm_notBefore(x509), -60) != nullptr;
    ok = ok && X509_gmtime_adj(X509_getm_notAfter(x509), 3600) != nullptr;
    ok = ok && X509_set_pubkey(x509, key) == 1;
    X509_NAME* name = ok ? X509_get_subject_name(x509) : nullptr;
    ok = ok && X509_NAME_add_entry_by_txt(
                   name, "CN", MBSTRING_ASC,
                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0) == 1;
    // The issuer equals the subject, making the certificate self-signed, so the cert file itself
    // can serve as the client's trust anchor.
    ok = ok && X509_set_issuer_name(x509, name) == 1;
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x509, x509, nullptr, nullptr, 0);
    X509_EXTENSION* san =
        ok ? X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1")
           : nullptr;
    ok = ok && san && X509_add_ext(x509, san, -1) == 1;
    // X509_add_ext stores a copy, so the local extension is freed here in every case; freeing null
    // is a no-op.
    X509_EXTENSION_free(san);
    ok = ok && X509_sign(x509, key, EVP_sha256()) > 0;
    if (ok) {
      FILE* f = std::fopen(cert_.c_str(), "w");
      ok = f && PEM_write_X509(f, x509) == 1;
      if (f) std::fclose(f);
      f = std::fopen(key_.c_str(), "w");
      // The key is written without a cipher or passphrase, so the server can load it without a
      // prompt.
      ok = ok && f &&
           PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
      if (f) std::fclose(f);
    }
    X509_free(x509);
    EVP_PKEY_free(key);
    ok_ = ok;
  }
  // Removes both files before the directory, because rmdir deletes only an empty directory.
  ~TlsFiles() {
    if (dir_.empty()) return;
    std::remove(cert_.c_str());
    std::remove(key_.c_str());
    rmdir(dir_.c_str());
  }
  // Copying is deleted so that exactly one object removes the files.
  TlsFiles(const TlsFiles&) = delete;
  TlsFiles& operator=(const TlsFiles&) = delete;

  bool ok() const { return ok_; }
  const std::string& cert() const { return cert_; }
  const std::string& key() const { return key_; }

 private:
  bool ok_ = false;
  std::string dir_, cert_, key_;
};

// Starts a TLS simulator with the generated pair, then posts with the cert file as CA and expects
// success. A second handle using libcurl's default trust store must fail.
TEST(SimTls, ServesHttpsWithAGivenCertificate) {
  TlsFiles files;
  ASSERT_TRUE(files.ok());
  SimulatorProcess sim;
  std::string error;
  ASSERT_TRUE(sim.StartTls("", files.cert(), files.key(), &error)) << error;
  EXPECT_EQ(sim.base_url().compare(0, 8, "https://"), 0);

  CurlHandle curl(curl_easy_init());
  const Outcome out = PostWith(curl.get(), sim.business_url(), kEcho, 30000, files.cert());
  ASSERT_EQ(out.code, CURLE_OK) << curl_easy_strerror(out.code);
  Json::Value reply;
  ASSERT_TRUE(comm::ParseJson(out.body, &reply));
  EXPECT_EQ(reply["flag"].asString(), "1");
  EXPECT_EQ(sim.Journal().size(), 1u);

  // Without the certificate as trust anchor the client refuses the server.
  CurlHandle other(curl_easy_init());
  const Outcome refused = PostWith(other.get(), sim.business_url(), kEcho);
  EXPECT_NE(refused.code, CURLE_OK);
}

// A missing scenario file must make Start return false with an error text and no running process.
// A TLS certificate path that does not exist must do the same.
TEST(SimLauncher, StartFailsCleanlyOnABadScenario) {
  SimulatorProcess sim;
  std::string error;
  EXPECT_FALSE(sim.Start(SimulatorProcess::Fixture("no-such-file.json"), {}, &error));
  EXPECT_NE(error, "");
  EXPECT_FALSE(sim.running());
  EXPECT_FALSE(sim.Start("", {"--tls-cert", "/nonexistent"}, &error));
  EXPECT_FALSE(sim.running());
}

// Stop must end the process even while the handle still holds an open keep-alive connection. The
// last post only expects a failed transfer to port 1 on the same handle.
TEST(SimLauncher, StopEndsTheProcessEvenWithAnOpenConnection) {
  SimulatorProcess sim;
  ASSERT_TRUE(sim.Start(""));
  CurlHandle curl(curl_easy_init());
  ASSERT_EQ(PostWith(curl.get(), sim.business_url(), kEcho).code, CURLE_OK);
  EXPECT_TRUE(sim.Stop());
  EXPECT_FALSE(sim.running());
  EXPECT_NE(PostWith(curl.get(), "http://127.0.0.1:1/", kEcho, 2000).code, CURLE_OK);
}

}  // namespace
