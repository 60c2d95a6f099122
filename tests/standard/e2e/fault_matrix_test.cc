// Every way the service side can fail, against every export that posts, in
// both wire forms: the call fails with a text that names the fault, the text
// fits the error buffer of 4096 bytes that ends at a page nobody may touch,
// and the next call works. A raw loopback server stands between the library
// and the simulator and misbehaves once, on the first request of the export
// under test.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "common/json/json.h"
#include "common/platform/library.h"
#include "tests/standard/e2e/e2e_fixture.h"
#include "tests/support/raw_server.h"

namespace varno_e2e {
namespace {

namespace fs = std::filesystem;

using varno_test::RawAnswer;
using varno_test::RawServer;
using End = RawAnswer::End;

constexpr size_t kErrorSize = 4096;
const char kInList[] = "F01.01.01.01";
const char kIdNo[] = "350102199001011234";
const char kCertificateFunid[] = "N03.00.01.12";
const char kCertificateRequest[] =
    R"({"idcode":"EC001","data":{"orgId":"H0001"}})";
const char kOutcomeUnknownGbk[] =
    "\xBD\xE1\xCB\xE3\xBD\xE1\xB9\xFB\xCE\xB4\xD6\xAA(outcome unknown): ";
const char kTlsRefused[] = "SSL peer certificate or SSH remote key was not OK";

enum class Mode { kXml, kJson };

// How an export reads a reply that came whole: the XML envelope, JSON, the
// business reply handed on as text, the settlement reply handed on in the
// HIS code page, the certificate answer made locale text, then read as JSON.
enum class Reader { kEnvelope, kJson, kText, kSettleText, kCertificate };

// Which manifest address an export posts to.
enum class Road { kMain, kSettle, kCertificate };

// What one HIS process has at hand: the exports of libvarnostandard.so, the
// bounded certificate function of libqem-certificate.so, and the address
// that function is given.
struct Target {
  const Exports& x;
  int (*EcTransInnerEx)(const char*, const char*, char*, int);
  std::string certificate_url;
};

struct Export {
  const char* name;
  // Text found only in the export's own request.
  const char* match;
  Road road;
  bool needs_login;
  // How it reads a reply in the JSON form; the envelope in the XML form,
  // which only the main and the settlement addresses know.
  Reader json_reader;
  // Calls the export with `error` as its error buffer (for EcTransInnerEx,
  // its output of kErrorSize bytes); outputs of other sizes are checked
  // here.
  std::function<int(const Target&, char* error)> call;
};

std::string EcRequest() {
  Json::Value data(Json::objectValue);
  data["bke284"] = "02";
  data["bkz543"] = "EC001";
  data["aac002"] = kIdNo;
  return Request("F09.00.00.01", data);
}

const std::vector<Export>& Exports_() {
  static char result[1 << 20];
  static char flag[8];
  static char list[1 << 16];
  static const std::vector<Export> exports = {
      {"business_handle", kInList, Road::kMain, true, Reader::kText,
       [](const Target& t, char* error) {
         std::string request = Request(kInList, Json::Value());
         return t.x.business_handle(request.data(), sizeof(result), result,
                                    error);
       }},
      {"settle_handle", "POST /settle", Road::kSettle, true,
       Reader::kSettleText,
       [](const Target& t, char* error) {
         std::string request = Request(kInList, Json::Value());
         return t.x.settle_handle(request.data(), sizeof(result), result,
                                  error);
       }},
      {"authorization", "F04.10.04.05", Road::kMain, false, Reader::kJson,
       [](const Target& t, char* error) {
         char org[] = "hosp01";
         char pwd[] = "pw01";
         return t.x.authorization(org, pwd, error);
       }},
      {"get_funid_list", "F04.10.04.05", Road::kMain, false, Reader::kJson,
       [](const Target& t, char* error) {
         char org[] = "hosp01";
         char pwd[] = "pw01";
         return t.x.get_funid_list(org, pwd, list, error);
       }},
      {"authorization_by_pwd", "F04.10.04.01", Road::kMain, false,
       Reader::kJson,
       [](const Target& t, char* error) {
         char user[] = "op01";
         char pwd[] = "op01pw";
         return t.x.authorization_by_pwd(user, pwd, error);
       }},
      {"cardno_exist", "F04.02.01.20", Road::kMain, false, Reader::kJson,
       [](const Target& t, char* error) {
         char card[] = "C001";
         return t.x.cardno_exist(card, flag, error);
       }},
      {"ec_decode", kCertificateFunid, Road::kCertificate, true,
       Reader::kCertificate,
       [](const Target& t, char* error) {
         std::string request = EcRequest();
         // The header promises the request's length and 4096 bytes more.
         GuardedBuffer decoded(request.size() + 4097);
         const int rc = t.x.ec_decode(request.data(), decoded.data(), error);
         if (rc != 0) EXPECT_TRUE(decoded.Untouched());
         else EXPECT_NE(std::string::npos, decoded.Text().find("TOK-001"));
         return rc;
       }},
      {"EcTransInnerEx", kCertificateFunid, Road::kCertificate, false,
       Reader::kCertificate,
       [](const Target& t, char* output) {
         const int rc =
             t.EcTransInnerEx(t.certificate_url.c_str(), kCertificateRequest,
                              output, static_cast<int>(kErrorSize));
         // Its failures come as a JSON reply with the text as cause.
         Json::Value reply;
         EXPECT_TRUE(comm::ParseJson(output, &reply)) << output;
         EXPECT_EQ(rc == 0 ? "1" : "0", reply["flag"].asString()) << output;
         return rc;
       }},
  };
  return exports;
}

struct Fault {
  const char* what;
  RawAnswer answer;
  // Part of the error text of every export, whatever it reads; null when
  // the text depends on how the export reads the body.
  const char* text;
  // Then by reader: envelope, JSON, business text, settlement text,
  // certificate. Null there: the reply is readable after all, and only the
  // bounds and the recovery matter.
  const char* by_reader[5] = {};
};

RawAnswer Answer(std::string bytes, End end, size_t chunk = 0,
                 int chunk_delay_ms = 0) {
  RawAnswer answer;
  answer.bytes = std::move(bytes);
  answer.end = end;
  answer.chunk_size = chunk;
  answer.chunk_delay_ms = chunk_delay_ms;
  return answer;
}

// An envelope whose entity would grow to a gigabyte if the reader expanded
// it.
std::string Laughs() {
  std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY l0 \"ha\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  return laughs +
         "]><soap:Envelope><soap:Header/><soap:Body><result flag=\"&l9;\"/>"
         "</soap:Body></soap:Envelope>";
}

const std::vector<Fault>& Faults() {
  static const std::vector<Fault> faults = [] {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n";
    const std::string body(5000, '<');
    return std::vector<Fault>{
        {"reset mid-body",
         Answer(head + "Content-Length: 5000\r\n\r\n" + body.substr(0, 136),
                End::kReset),
         "Failure when receiving data from the peer"},
        {"short body",
         Answer(head + "Content-Length: 10000\r\n\r\n" + body.substr(0, 33),
                End::kClose),
         "Transferred a partial file"},
        {"slow drip",
         Answer(RawAnswer::Http(200, body), End::kKeepAlive, 1, 50),
         "Timeout was reached"},
        {"time-out", Answer("", End::kSilent), "Timeout was reached"},
        {"dropped without an answer", Answer("", End::kClose),
         "Server returned nothing"},
        {"empty answer", Answer(RawAnswer::Http(200, ""), End::kKeepAlive),
         "Empty reply (HTTP 200)"},
        {"reply over the cap",
         Answer(RawAnswer::Http(200, std::string(70000, ' ')), End::kKeepAlive),
         "Reply too large: more than 65536 bytes"},
        // Whatever the status, a body is a reply only in the form of one,
        // and the text shows its first bytes.
        {"500 with a page",
         Answer(RawAnswer::Http(500, "<html><body>down</body></html>"),
                End::kKeepAlive),
         "(HTTP 500): <html><body>down</body></html>"},
        {"not JSON", Answer(RawAnswer::Http(200, "busy"), End::kKeepAlive),
         "(HTTP 200): busy"},
        // A JSON answer is a reply whatever the status.
        {"503 with JSON",
         Answer(RawAnswer::Http(503,
                                "{\"cause\":\"\",\"data\":{},\"flag\":\"1\"}"),
                End::kKeepAlive),
         nullptr,
         {"Reply is not an envelope (HTTP 503)", nullptr, nullptr, nullptr,
          nullptr}},
        {"invalid UTF-8 and GBK",
         Answer(RawAnswer::Http(200, "\xFF\xFE\x80"), End::kKeepAlive),
         nullptr,
         {"Reply is not an envelope (HTTP 200): ???",
          "Reply is not JSON (HTTP 200): ???",
          "Reply is not JSON (HTTP 200): ???",
          "Reply is not JSON (HTTP 200): ???",
          "Reply is not JSON (HTTP 200): ???"}},
        {"JSON that is not UTF-8",
         Answer(RawAnswer::Http(200, "{\"cause\":\"\xFF\xFE\"}"),
                End::kKeepAlive),
         nullptr,
         {"Reply is not an envelope (HTTP 200)", nullptr,
          "bad conversion (the reply from http://127.0.0.1:",
          "Reply is not UTF-8 (HTTP 200)",
          "bad conversion (the reply from http://127.0.0.1:"}},
        // The envelope reader does not expand entities, so this is a small
        // envelope with a flag that is not "1".
        {"entity expansion",
         Answer(RawAnswer::Http(200, Laughs()), End::kKeepAlive),
         nullptr,
         {nullptr, "Reply is not JSON (HTTP 200): <?xml",
          "Reply is not JSON (HTTP 200): <?xml",
          "Reply is not JSON (HTTP 200): <?xml",
          "Reply is not JSON (HTTP 200): <?xml"}},
    };
  }();
  return faults;
}

// The expected part of the error text, or null for a readable reply.
const char* ExpectedText(const Fault& fault, Reader reader) {
  if (fault.text != nullptr) return fault.text;
  return fault.by_reader[static_cast<int>(reader)];
}

struct Cell {
  size_t fault;
  size_t export_index;
  Mode mode;
};

std::vector<Cell> Cells() {
  std::vector<Cell> cells;
  for (size_t f = 0; f < Faults().size(); ++f) {
    for (size_t e = 0; e < Exports_().size(); ++e) {
      cells.push_back({f, e, Mode::kXml});
      // The certificate speaks JSON only.
      if (Exports_()[e].road != Road::kCertificate) {
        cells.push_back({f, e, Mode::kJson});
      }
    }
  }
  return cells;
}

void PrintTo(const Cell& cell, std::ostream* out) {
  *out << Faults()[cell.fault].what << " / "
       << Exports_()[cell.export_index].name
       << (cell.mode == Mode::kXml ? " / XML" : " / JSON");
}

std::string CellName(const ::testing::TestParamInfo<Cell>& info) {
  std::string name = std::string(Faults()[info.param.fault].what) + "_" +
                     Exports_()[info.param.export_index].name +
                     (info.param.mode == Mode::kXml ? "_xml" : "_json");
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// The end-to-end scenario with the certificates of the certificate tests,
// and libqem-certificate.so beside libvarnostandard.so.
class FaultMatrixBase : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (HasFatalFailure()) return;
    fs::create_symlink(std::string(VARNO_BIN_DIR) + "/libqem-certificate.so",
                       dir() + "libqem-certificate.so");
    Json::Value scenario;
    Json::Value certificates;
    ASSERT_TRUE(comm::ParseJson(
        ReadFile(std::string(VARNO_FIXTURE_DIR) +
                 "/standard/e2e/scenario.json"),
        &scenario));
    ASSERT_TRUE(comm::ParseJson(
        ReadFile(std::string(VARNO_FIXTURE_DIR) +
                 "/certificate/scenario.json"),
        &certificates));
    scenario["certificates"] = certificates["certificates"];
    std::string error;
    ASSERT_TRUE(
        sim().LoadScenarioText(comm::WriteCompactJson(scenario), &error))
        << error;
  }

  // Runs `body` in a HIS process that also loaded libqem-certificate.so.
  void RunTarget(const std::string& certificate_url,
                 const std::function<void(const Target&)>& body) {
    RunHis([&](const Host& his) {
      comm::platform::SharedLibrary library;
      std::string error;
      ASSERT_TRUE(comm::platform::SharedLibrary::Open(
          dir() + "libqem-certificate.so", &library, &error))
          << error;
      Target target{his.x(), nullptr, certificate_url};
      target.EcTransInnerEx = reinterpret_cast<decltype(Target::EcTransInnerEx)>(
          library.Symbol("EcTransInnerEx", &error));
      ASSERT_NE(nullptr, target.EcTransInnerEx) << error;
      body(target);
    });
  }
};

class FaultMatrixTest : public FaultMatrixBase,
                        public ::testing::WithParamInterface<Cell> {};

TEST_P(FaultMatrixTest, FailsWithinItsBufferAndRecovers) {
  const Fault& fault = Faults()[GetParam().fault];
  const Export& e = Exports_()[GetParam().export_index];
  const Mode mode = GetParam().mode;
  const Reader reader = mode == Mode::kXml && e.road != Road::kCertificate
                            ? Reader::kEnvelope
                            : e.json_reader;
  const char* expected = ExpectedText(fault, reader);

  RawServer server(sim().port());
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  RawAnswer answer = fault.answer;
  answer.match = e.match;
  server.Add(answer);
  Json::Value settings;
  settings["main_url"] = server.url("/");
  settings["settle_url"] = server.url("/settle");
  settings["xml_format"] = mode == Mode::kXml ? "1" : "0";
  settings["settle_xml_format"] = mode == Mode::kXml ? "1" : "0";
  settings["timeout"] = "2";
  settings["max_reply_bytes"] = "65536";
  WriteManifest(settings);
  RunTarget(server.url("/"), [&](const Target& target) {
    if (e.needs_login) {
      // The login requests pass through; the fault waits for the export's
      // own request.
      ASSERT_EQ(0, target.x.authorization("hosp01", "pw01",
                                          GuardedBuffer(kErrorSize).data()));
    }
    GuardedBuffer buffer(kErrorSize);
    const int rc = e.call(target, buffer.data());
    if (expected != nullptr) {
      EXPECT_EQ(-1, rc);
      const std::string text = buffer.Text();
      EXPECT_NE(std::string::npos, text.find(expected)) << text;
      if (e.road == Road::kSettle) {
        EXPECT_EQ(0u, text.find(kOutcomeUnknownGbk)) << text;
      }
    } else {
      // A readable reply: whatever the export makes of it, no entity grew
      // and any text it wrote ended within the buffer.
      if (!buffer.Untouched()) {
        EXPECT_EQ(std::string::npos, buffer.Text().find("haha"));
      }
      if (reader == Reader::kText || reader == Reader::kSettleText ||
          (reader == Reader::kEnvelope && e.road != Road::kMain)) {
        EXPECT_EQ(0, rc) << buffer.Text();
      }
    }
    // The fault is used up; the same call goes through now.
    GuardedBuffer again(kErrorSize);
    EXPECT_EQ(0, e.call(target, again.data()));
  });
  // Exactly one request of the export met the fault, and nothing sent it
  // again by itself.
  EXPECT_EQ(2, server.CountRequests(e.match));
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrixTest, ::testing::ValuesIn(Cells()),
                         CellName);

// The manifest with the export's own address at `base` ("scheme://host:port")
// and the others at the simulator, so that a login before a settlement or a
// certificate works and the failure is the export's own.
Json::Value AddressFor(const Export& e, const std::string& base) {
  Json::Value settings(Json::objectValue);
  switch (e.road) {
    case Road::kMain:
      settings["main_url"] = base + "/";
      break;
    case Road::kSettle:
      settings["settle_url"] = base + "/settle";
      break;
    case Road::kCertificate:
      settings["ec_url"] = base + "/";
      break;
  }
  return settings;
}

// Logs in first when the export needs it and posts elsewhere than the login.
void LogInFor(const Export& e, const Target& target) {
  if (!e.needs_login || e.road == Road::kMain) return;
  GuardedBuffer error(kErrorSize);
  ASSERT_EQ(0, target.x.authorization("hosp01", "pw01", error.data()))
      << error.Text();
}

class FaultMatrixRefusedTest : public FaultMatrixBase,
                               public ::testing::WithParamInterface<size_t> {};

TEST_P(FaultMatrixRefusedTest, NamesTheRefusedConnection) {
  const Export& e = Exports_()[GetParam()];
  const std::string base = "http://127.0.0.1:1";
  WriteManifest(AddressFor(e, base));
  RunTarget(base + "/", [&](const Target& target) {
    LogInFor(e, target);
    GuardedBuffer buffer(kErrorSize);
    EXPECT_EQ(-1, e.call(target, buffer.data()));
    const std::string text = buffer.Text();
    EXPECT_NE(std::string::npos, text.find("Couldn't connect to server"))
        << text;
    EXPECT_EQ(std::string::npos, text.find("outcome unknown")) << text;
  });
}

INSTANTIATE_TEST_SUITE_P(
    Exports, FaultMatrixRefusedTest,
    ::testing::Range(size_t{0}, Exports_().size()),
    [](const ::testing::TestParamInfo<size_t>& info) {
      return std::string(Exports_()[info.param].name);
    });

// A certificate authority of the test's own and a server certificate for
// 127.0.0.1 that it signed, made with the openssl program.
class TestAuthority {
 public:
  TestAuthority() {
    char pattern[] = "/tmp/varno-tls-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = std::string(pattern) + "/";
    ok_ = Run(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
        " -days 1 -subj /CN=varno-test-ca"
        " -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign -keyout ca.key -out ca.pem"
        " && printf 'subjectAltName=IP:127.0.0.1\\n' > server.ext"
        " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
        " -subj /CN=127.0.0.1 -keyout server.key -out server.csr"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key"
        " -set_serial 1 -days 1 -extfile server.ext -out server.pem"
        " && cat server.pem ca.pem > chain.pem");
  }
  ~TestAuthority() {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  bool ok() const { return ok_; }
  std::string ca() const { return dir_ + "ca.pem"; }
  // The server's certificate followed by the authority's: the simulator
  // shows the first, and its own control requests trust the second.
  std::string chain() const { return dir_ + "chain.pem"; }
  std::string key() const { return dir_ + "server.key"; }

 private:
  bool Run(const std::string& commands) {
    const std::string line =
        "cd " + dir_ + " && (" + commands + ") >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
  }

  std::string dir_;
  bool ok_ = false;
};

// In this process only (a mount namespace of its own, its mounts kept from
// the rest of the system), the system's trust store is `ca_file` alone.
void TrustOnly(const std::string& ca_file) {
  if (unshare(CLONE_NEWNS) != 0) {
    ASSERT_EQ(0, unshare(CLONE_NEWUSER | CLONE_NEWNS)) << std::strerror(errno);
  }
  ASSERT_EQ(0, mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr))
      << std::strerror(errno);
  ASSERT_EQ(0, mount(ca_file.c_str(), "/etc/ssl/certs/ca-certificates.crt",
                     "none", MS_BIND, nullptr))
      << std::strerror(errno);
}

struct TlsCase {
  const char* what;
  // The name the library is given for the service, whose certificate is
  // for 127.0.0.1 only, and whether the certificate's issuer is trusted.
  const char* host;
  bool trusted;
  // Part of libcurl's detail, in brackets after its text.
  const char* detail;
};

void PrintTo(const TlsCase& tls_case, std::ostream* out) {
  *out << tls_case.what;
}

class FaultMatrixTlsTest
    : public FaultMatrixBase,
      public ::testing::WithParamInterface<std::tuple<TlsCase, size_t>> {
 protected:
  static void SetUpTestSuite() {
    authority_ = new TestAuthority;
    ASSERT_TRUE(authority_->ok());
  }
  static void TearDownTestSuite() {
    delete authority_;
    authority_ = nullptr;
  }

  static TestAuthority* authority_;
};

TestAuthority* FaultMatrixTlsTest::authority_ = nullptr;

TEST_P(FaultMatrixTlsTest, RefusedServiceIsNamedAndNothingArrives) {
  const TlsCase& tls_case = std::get<0>(GetParam());
  const Export& e = Exports_()[std::get<1>(GetParam())];
  varno_test::SimulatorProcess tls;
  std::string error;
  ASSERT_TRUE(tls.StartTls("", authority_->chain(), authority_->key(), &error))
      << error;
  const std::string base = std::string("https://") + tls_case.host + ":" +
                           std::to_string(tls.port());
  WriteManifest(AddressFor(e, base));
  RunTarget(base + "/", [&](const Target& target) {
    if (tls_case.trusted) TrustOnly(authority_->ca());
    LogInFor(e, target);
    GuardedBuffer buffer(kErrorSize);
    EXPECT_EQ(-1, e.call(target, buffer.data()));
    const std::string text = buffer.Text();
    EXPECT_NE(std::string::npos, text.find(kTlsRefused)) << text;
    EXPECT_NE(std::string::npos, text.find(tls_case.detail)) << text;
    // The request never left: a settlement refused so is known not booked.
    EXPECT_EQ(std::string::npos, text.find("outcome unknown")) << text;
  });
  std::vector<varno_test::SimRequest> journal;
  ASSERT_TRUE(tls.Journal(&journal, &error)) << error;
  EXPECT_TRUE(journal.empty());
}

const TlsCase kTlsCases[] = {
    {"unknown_ca", "127.0.0.1", false, "SSL certificate problem"},
    {"wrong_host", "localhost", true,
     "no alternative certificate subject name matches target host name"},
};

INSTANTIATE_TEST_SUITE_P(
    Exports, FaultMatrixTlsTest,
    ::testing::Combine(::testing::ValuesIn(kTlsCases),
                       ::testing::Range(size_t{0}, Exports_().size())),
    [](const ::testing::TestParamInfo<std::tuple<TlsCase, size_t>>& info) {
      return std::string(std::get<0>(info.param).what) + "_" +
             Exports_()[std::get<1>(info.param)].name;
    });

// The same service with its authority trusted and by the name in its
// certificate: the refusals above are the authority's and the name's alone.
TEST_F(FaultMatrixBase, TrustedServiceByItsOwnNameAnswers) {
  TestAuthority authority;
  ASSERT_TRUE(authority.ok());
  varno_test::SimulatorProcess tls;
  std::string error;
  ASSERT_TRUE(tls.StartTls(std::string(VARNO_FIXTURE_DIR) +
                               "/standard/e2e/scenario.json",
                           authority.chain(), authority.key(), &error))
      << error;
  Json::Value settings;
  settings["main_url"] = tls.business_url();
  settings["settle_url"] = tls.settle_url();
  WriteManifest(settings);
  RunHis([&](const Host& his) {
    TrustOnly(authority.ca());
    Call login = his.Authorization("hosp01", "pw01");
    EXPECT_EQ(0, login.rc) << login.error;
    Call settle = his.Settle(Request(kInList, Json::Value()));
    EXPECT_EQ(0, settle.rc) << settle.error;
  });
  int settlements = 0;
  for (const varno_test::SimRequest& entry : tls.Journal()) {
    if (entry.path == "/settle") ++settlements;
  }
  EXPECT_EQ(1, settlements);
}

// A settlement whose connection dies after the request: it arrives once and
// the HIS learns that its outcome is unknown.
TEST_F(FaultMatrixBase, ADroppedSettlementIsSentOnceAndItsOutcomeUnknown) {
  RawServer server(sim().port());
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  RawAnswer drop;
  drop.match = "POST /settle";
  drop.end = End::kClose;
  server.Add(drop);
  Json::Value settings;
  settings["settle_url"] = server.url("/settle");
  WriteManifest(settings);
  RunHis([&](const Host& his) {
    ASSERT_EQ(0, his.Business(Request(kInList, Json::Value())).rc);
    Call settle = his.Settle(Request(kInList, Json::Value()));
    EXPECT_EQ(-1, settle.rc);
    EXPECT_EQ(0u, settle.error.find(kOutcomeUnknownGbk)) << settle.error;
    EXPECT_NE(std::string::npos, settle.error.find("Server returned nothing"))
        << settle.error;
  });
  EXPECT_EQ(1, server.CountRequests("POST /settle"));
}

}  // namespace
}  // namespace varno_e2e
