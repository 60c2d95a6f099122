// The certificate library as a HIS and as libvarnostandard.so see it: its C
// functions loaded from the scenario directory, and the certificate step of
// libvarnostandard.so that loads it from there, against the simulator.

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/codec/text.h"
#include "common/fingerprint/fingerprint.h"
#include "common/json/json.h"
#include "common/platform/library.h"
#include "tests/standard/e2e/e2e_fixture.h"
#include "tests/support/built_file.h"

namespace varno_e2e {
namespace {

namespace fs = std::filesystem;

// Identity number the tests send as aac002 and expect back from the simulator's certificates.
// AddLongCertificate gives its certificate this same number, so the identity check in
// libvarnostandard.so passes for it. The log test asserts it never appears in the library's log.
constexpr char kIdNo[] = "350102199001011234";

// The functions of libqem-certificate.so, looked up by name.
struct Certificate {
  // Holds the opened library; the four function pointers below are resolved from it, so it must
  // outlive every use of them.
  comm::platform::SharedLibrary library;
  int (*EcTrans)(const char*, char*) = nullptr;
  int (*EcTransInner)(const char*, const char*, char*) = nullptr;
  int (*AccessInsuredInfo)(const char*, const char*, char*) = nullptr;
  // EcTransInnerEx is the only one that is told the size of its output buffer. The other three
  // write into a buffer whose size they are not given, which the tests treat as 64 KiB.
  int (*EcTransInnerEx)(const char*, const char*, char*, int) = nullptr;

  // Opens the file at dir plus the platform's library file name, then resolves the four symbols.
  // If the open fails, it records a non-fatal failure and returns false. Otherwise it returns true
  // only when every pointer resolved. The one `error` string is reused by each Symbol call, so the
  // message shown comes from whichever call last set it.
  bool Load(const std::string& dir) {
    std::string error;
    if (!comm::platform::SharedLibrary::Open(
            dir + VARNO_LIBRARY_FILE("qem-certificate"), &library, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    EcTrans =
        reinterpret_cast<decltype(EcTrans)>(library.Symbol("EcTrans", &error));
    EcTransInner = reinterpret_cast<decltype(EcTransInner)>(
        library.Symbol("EcTransInner", &error));
    AccessInsuredInfo = reinterpret_cast<decltype(AccessInsuredInfo)>(
        library.Symbol("AccessInsuredInfo", &error));
    EcTransInnerEx = reinterpret_cast<decltype(EcTransInnerEx)>(
        library.Symbol("EcTransInnerEx", &error));
    // One unresolved symbol fails the whole load, even when the other three resolved.
    bool ok = EcTrans && EcTransInner && AccessInsuredInfo && EcTransInnerEx;
    EXPECT_TRUE(ok) << error;
    return ok;
  }
};

// Output buffers are marked first so a test sees where writing stopped.
std::vector<char> Out(size_t size = 1 << 16) {
  // Filled with '#' rather than zeros, so a byte after the written text keeps its mark. For
  // example, tight[whole.size()] is still '#' when a refused call wrote nothing past its size. The
  // default of 1 << 16 is 65536 bytes, the bound the unsized functions keep.
  return std::vector<char>(size, '#');
}

// The success of ParseJson is not checked, so callers notice unparsable text only through the
// fields they then read.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  comm::ParseJson(text, &value);
  return value;
}

std::string ReadText(const std::string& path) { return ReadFile(path); }

// Each test gets the E2eTest scenario directory with the certificate library copied into it, and
// the simulator loaded with the certificate scenario.
class CertificateE2eTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    // After a fatal failure in the base SetUp, dir() and sim() cannot be relied on, so setup stops
    // before copying anything.
    if (HasFatalFailure()) return;
    // Puts the built library where both Certificate::Load and libvarnostandard.so look for it.
    // MissingLibraryIsReported deletes this copy.
    varno_test::PlaceBuiltFile(std::string(VARNO_BIN_DIR) + "/" +
                                   VARNO_LIBRARY_FILE("qem-certificate"),
                               dir() + VARNO_LIBRARY_FILE("qem-certificate"));
    std::string error;
    // The scenario provides the certificates the tests decode (EC001, EC002, EC-REVOKED).
    // AddLongCertificate reloads it with one more.
    ASSERT_TRUE(sim().LoadScenarioText(
        ReadText(std::string(VARNO_FIXTURE_DIR) + "/certificate/scenario.json"),
        &error))
        << error;
  }

  // The scripted dialogs of both libraries, answering from `script`.
  void ScriptDialogs(const Json::Value& script) { UseScriptedUi(script); }

  // Runs `body` in a HIS process with libqem-certificate.so loaded from the
  // scenario directory.
  void RunCertificate(const std::function<void(Certificate&)>& body) {
    // The library is loaded inside the HIS process that RunHis starts. ASSERT_TRUE returns from
    // this lambda on a failed load, so `body` only ever runs with all four pointers set.
    RunHis([&](const Host&) {
      Certificate c;
      ASSERT_TRUE(c.Load(dir()));
      body(c);
    });
  }

  // Keeps only the UI log entries of kind "qr_code", the code input dialog. Tests count them to
  // learn how many times a dialog was shown.
  std::vector<Json::Value> CodeDialogs() const {
    std::vector<Json::Value> shown;
    for (const Json::Value& line : UiLog()) {
      if (line["kind"].asString() == "qr_code") shown.push_back(line);
    }
    return shown;
  }

  // Adds a certificate whose reply is longer than `size` bytes.
  void AddLongCertificate(size_t size) {
    // Re-reads the fixture instead of changing the loaded scenario. Each call therefore yields the
    // original certificates plus one long one, and a second call would replace the first.
    Json::Value scenario = Parse(ReadText(std::string(VARNO_FIXTURE_DIR) +
                                          "/certificate/scenario.json"));
    Json::Value cert;
    cert["idcode"] = "EC-LONG";
    // The identity matches kIdNo, as the HIS requests carry, so libvarnostandard.so does not
    // reject the certificate for a mismatch.
    cert["identity"]["aac002"] = kIdNo;
    cert["data"]["idNo"] = kIdNo;
    cert["data"]["ecToken"] = "TOK-LONG";
    // The photo makes the reply long: `size` 'P' characters plus the JSON around them. A size of
    // 70000 exceeds the 65536-byte bound, while 3000 stays well within it.
    cert["data"]["photo"] = std::string(size, 'P');
    scenario["certificates"].append(cert);
    std::string error;
    ASSERT_TRUE(
        sim().LoadScenarioText(comm::WriteCompactJson(scenario), &error))
        << error;
  }
};

// --- libqem-certificate.so through its own functions ---

TEST_F(CertificateE2eTest, EmptyAddressFailsWithoutTraffic) {
  // An empty address returns -1 with a flag "0" error reply ending in a newline. Null arguments
  // also return -1. The empty journal proves no request left the library.
  RunCertificate([this](Certificate& c) {
    auto out = Out();
    EXPECT_EQ(
        -1, c.EcTransInner("", R"({"idcode":"EC001","data":{"orgId":"H0001"}})",
                           out.data()));
    EXPECT_EQ("{\"cause\":\"" + comm::Utf8ToAnsi("服务地址不能为空") +
                  "\",\"data\":{},\"flag\":\"0\"}\n",
              std::string(out.data()));
    EXPECT_EQ(-1, c.EcTransInner(nullptr, nullptr, out.data()));
    // With a null output buffer nothing can be written, so only the return code is checked.
    EXPECT_EQ(-1, c.EcTransInner("x", "{}", nullptr));
  });
  EXPECT_TRUE(Journal().empty());
}

TEST_F(CertificateE2eTest, MissingOrganisationFailsBeforeDialogAndNetwork) {
  // An empty script: any code dialog would find no scripted answer. Here none must appear at all,
  // as CodeDialogs().empty() confirms.
  ScriptDialogs(Json::Value());
  RunCertificate([this](Certificate& c) {
    auto out = Out();
    std::string url = sim().business_url();
    // The request has neither orgId nor idcode. The orgId check comes first, so the call fails
    // before a dialog or any traffic.
    EXPECT_EQ(-1,
              c.EcTransInner(url.c_str(), R"({"data":{"x":"1"}})", out.data()));
    EXPECT_EQ(comm::Utf8ToAnsi("机构ID[orgId]必须传!"),
              Parse(out.data())["cause"].asString());
    // Text that is not JSON gets the same cause as JSON without orgId.
    EXPECT_EQ(-1, c.EcTrans("not json", out.data()));
    EXPECT_EQ(comm::Utf8ToAnsi("机构ID[orgId]必须传!"),
              Parse(out.data())["cause"].asString());
  });
  EXPECT_TRUE(Journal().empty());
  EXPECT_TRUE(CodeDialogs().empty());
}

TEST_F(CertificateE2eTest, CodeGivenOpensTheIdentityWithTerminalInfo) {
  ScriptDialogs(Json::Value());
  RunCertificate([this](Certificate& c) {
    auto out = Out();
    std::string url = sim().business_url();
    // The top-level idcode "EC001" is the code sent (sent[0] shows it); data.idcode "no" is not
    // used as the code.
    ASSERT_EQ(
        0,
        c.EcTransInner(
            url.c_str(),
            R"({"idcode":"EC001","data":{"orgId":"H0001","businessType":"110","idcode":"no"}})",
            out.data()))
        << out.data();
    Json::Value reply = Parse(out.data());
    EXPECT_EQ("1", reply["flag"].asString());
    EXPECT_EQ(kIdNo, reply["data"]["aac002"].asString());
    EXPECT_EQ(comm::Utf8ToAnsi("张三"), reply["data"]["aac003"].asString());
    EXPECT_EQ("EC001", reply["data"]["idcode"].asString());
    EXPECT_FALSE(reply["data"]["identity_token"].asString().empty());
    // The service's own number stays a number in the library's reply.
    EXPECT_EQ(Json::Value(30), reply["data"]["age"]);

    // This request supplies termIp. sent[1] shows the caller's value is kept while termId is still
    // filled in by the library.
    ASSERT_EQ(
        0,
        c.EcTransInner(
            url.c_str(),
            R"({"idcode":"EC001","data":{"orgId":"H0001","termIp":"192.0.2.7"}})",
            out.data()));
  });
  EXPECT_TRUE(CodeDialogs().empty());
  auto sent = Journal("N03.00.01.12");
  ASSERT_EQ(2u, sent.size());
  // getMemberNames returns sorted names, so term_info has exactly these five keys: businessType
  // and orgId come from the request data, and the other three from the machine unless the caller
  // gives them.
  const Json::Value& info = sent[0].request["data"]["term_info"];
  EXPECT_EQ("EC001", sent[0].request["data"]["idcode"].asString());
  EXPECT_EQ((std::vector<std::string>{"businessType", "orgId", "termId",
                                      "termIp", "termMac"}),
            info.getMemberNames());
  // The test computes the terminal id, MAC and IP with the same shared functions, so the library
  // must use these values and not some of its own.
  std::string term_id, mac, ip, ignored;
  comm::MakeTerminalId(&term_id, &ignored);
  comm::GetMacAndIp(&mac, &ip, &ignored);
  EXPECT_EQ(term_id, info["termId"].asString());
  EXPECT_EQ(ip, info["termIp"].asString());
  EXPECT_EQ(mac, info["termMac"].asString());
  EXPECT_EQ("192.0.2.7",
            sent[1].request["data"]["term_info"]["termIp"].asString());
  EXPECT_EQ(term_id, sent[1].request["data"]["term_info"]["termId"].asString());
}

TEST_F(CertificateE2eTest, CodeFromTheDialogAndCancelledDialog) {
  Json::Value script;
  // Scripted answers are used in order: the first dialog returns EC002 and the second is
  // cancelled.
  script["qr_code"].append("EC002");
  script["qr_code"].append("cancel");
  ScriptDialogs(script);
  RunCertificate([this](Certificate& c) {
    auto out = Out();
    std::string url = sim().business_url();
    // The request has no idcode, so the dialog supplies it.
    ASSERT_EQ(0, c.EcTransInner(url.c_str(), R"({"data":{"orgId":"H0001"}})",
                                out.data()));
    EXPECT_EQ("EC002", Parse(out.data())["data"]["idcode"].asString());
    EXPECT_EQ(-1, c.EcTransInner(url.c_str(), R"({"data":{"orgId":"H0001"}})",
                                 out.data()));
    // A cancel returns -1 with an empty cause and sends nothing, so the journal holds only the
    // first decoding.
    EXPECT_EQ("{\"cause\":\"\",\"data\":{},\"flag\":\"0\"}\n",
              std::string(out.data()));
  });
  EXPECT_EQ(2u, CodeDialogs().size());
  auto sent = Journal("N03.00.01.12");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("EC002", sent[0].request["data"]["idcode"].asString());
}

// Without ScriptDialogs no dialog can be shown here. The call fails with a cause that mentions "no
// display", and nothing is sent.
TEST_F(CertificateE2eTest, DialogWithoutDisplayFailsWithItsReason) {
  RunCertificate([this](Certificate& c) {
    auto out = Out();
    std::string url = sim().business_url();
    EXPECT_EQ(-1, c.EcTransInner(url.c_str(), R"({"data":{"orgId":"H0001"}})",
                                 out.data()));
    EXPECT_NE(std::string::npos,
              Parse(out.data())["cause"].asString().find("no display"));
  });
  EXPECT_TRUE(Journal().empty());
}

// The service refuses the certificate with flag "0", yet EcTrans still returns 0, passing the
// service's cause through. ec_decode turns the same refusal into -1
// (ServiceRefusalAndLibraryFailureReachTheHis).
TEST_F(CertificateE2eTest, ServiceRefusalComesBackWithZero) {
  RunCertificate([this](Certificate& c) {
    auto out = Out();
    // EcTrans uses main_url of the manifest beside the library.
    ASSERT_EQ(0,
              c.EcTrans(R"({"idcode":"EC-REVOKED","data":{"orgId":"H0001"}})",
                        out.data()));
    Json::Value reply = Parse(out.data());
    EXPECT_EQ("0", reply["flag"].asString());
    EXPECT_EQ(comm::Utf8ToAnsi("电子凭证已注销"), reply["cause"].asString());
  });
  EXPECT_EQ(1u, Journal("N03.00.01.12").size());
}

// Calls of several threads run side by side: a decoding or an access report
// that waits for the service holds up no decoding of another thread.
TEST_F(CertificateE2eTest, ACallThatWaitsForTheServiceHoldsUpNoOtherThread) {
  // Pairs a simulator fault that delays one kind of request with the library call that makes such
  // a request.
  struct Case {
    const char* what;
    varno_test::SimFault fault;
    std::function<int(Certificate&, char*)> call;
  };
  // The fault is selected by path, so only the decoding sent to /slow/ is delayed. The concurrent
  // decoding uses business_url and answers at once.
  const std::string slow_url = sim().base_url() + "/slow/";
  varno_test::SimFault slow_path;
  slow_path.path = "/slow";
  varno_test::SimFault slow_report;
  slow_report.funid = "N19.11.23.01";
  const Case cases[] = {
      {"decoding", slow_path,
       [&](Certificate& c, char* out) {
         return c.EcTransInner(slow_url.c_str(),
                               R"({"idcode":"EC001","data":{"orgId":"H0001"}})",
                               out);
       }},
      {"access report", slow_report,
       [](Certificate& c, char* out) {
         return c.AccessInsuredInfo("AAZ501", "350100", out);
       }},
  };
  for (const Case& c : cases) {
    // The journal shows this case's slow request alone.
    ASSERT_TRUE(sim().ClearJournal());
    RunCertificate([&](Certificate& library) {
      varno_test::SimFault fault = c.fault;
      // Only the order of events is asserted; the delay leaves the other
      // call ample time to end first on a loaded machine.
      fault.delay_ms = 3000;
      std::string error;
      ASSERT_TRUE(sim().SetFault(fault, &error)) << error;
      std::atomic<bool> slow_done{false};
      // -2 differs from the 0 and -1 the calls return, so an unfinished or unrun slow call cannot
      // pass as success.
      int slow_rc = -2;
      auto slow_out = Out();
      std::thread slow([&] {
        slow_rc = c.call(library, slow_out.data());
        slow_done = true;
      });
      // Under way once its request reached the service, which journals it
      // before the delay.
      bool arrived = false;
      // Polls every 10 ms until a journal entry carries a fault, meaning the slow request has
      // reached the simulator, or until the slow thread has ended. Ending that way leaves
      // `arrived` false and fails the check below.
      while (!arrived && !slow_done) {
        for (const varno_test::SimRequest& entry : sim().Journal()) {
          arrived = arrived || !entry.fault.empty();
        }
        if (!arrived)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(arrived) << c.what;
      auto out = Out();
      const std::string url = sim().business_url();
      // The fast call runs on this thread while the other thread's request is being held by the
      // simulator.
      const int rc = library.EcTransInner(
          url.c_str(), R"({"idcode":"EC001","data":{"orgId":"H0001"}})",
          out.data());
      // The slow call is still not done when the fast one has returned, so the waiting call held
      // nothing that the decoding needed.
      EXPECT_FALSE(slow_done) << c.what;
      EXPECT_EQ(0, rc) << c.what << ": " << out.data();
      // Joined before slow_rc is read, and before slow_out and the captured references go out of
      // scope.
      slow.join();
      EXPECT_EQ(0, slow_rc) << c.what << ": " << slow_out.data();
    });
  }
}

TEST_F(CertificateE2eTest, AccessReportReturnsZeroWhateverTheFlag) {
  RunCertificate([this](Certificate& c) {
    auto out = Out();
    EXPECT_EQ(0, c.AccessInsuredInfo("P1", "350100", out.data()));
    EXPECT_EQ("", std::string(out.data()));
    // The simulator answers flag "0" for an empty aaz501.
    EXPECT_EQ(0, c.AccessInsuredInfo("", "350100", out.data()));
    EXPECT_EQ("", std::string(out.data()));
  });
  auto sent = Journal("N19.11.23.01");
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ("0", Parse(sent[1].reply)["flag"].asString());
  EXPECT_EQ("F04.10.01.01", sent[0].request["data"]["funid"].asString());
}

// Each call of the library's own functions leaves one line in its own log,
// with nothing of the person the certificate is about.
TEST_F(CertificateE2eTest, EachCallLeavesOneLineWithoutTheIdentity) {
  // The requests carry idcode EC001, so no dialog is needed, and the empty script is never
  // consulted.
  ScriptDialogs(Json::Value());
  RunCertificate([this](Certificate& c) {
    auto out = Out();
    const std::string url = sim().business_url();
    const char* request = R"({"idcode":"EC001","data":{"orgId":"H0001"}})";
    EXPECT_EQ(0, c.EcTransInner(url.c_str(), request, out.data()));
    EXPECT_EQ(0, c.AccessInsuredInfo("P1", "350100", out.data()));
    // Size 8 cannot hold the reply, so the call fails after a successful exchange. The log line
    // expects http=200 and exchanges=1 with outcome=failed.
    EXPECT_EQ(-1, c.EcTransInnerEx(url.c_str(), request, out.data(), 8));
  });
  std::string log;
  std::error_code ignored;
  // The error_code overload turns an absent log directory into an empty loop instead of an
  // exception. `calls` then stays empty, and the size assertion fails with the log shown.
  for (const auto& file : fs::directory_iterator(dir() + "log", ignored)) {
    // rfind(prefix, 0) == 0 tests only whether the file name starts with "qem_certificate.".
    if (file.path().filename().string().rfind("qem_certificate.", 0) == 0) {
      log += ReadText(file.path().string());
    }
  }
  std::vector<std::string> calls;
  // Each match yields the text from "call" (at + 2 skips "] ") up to the newline. If the last line
  // has no newline, the huge length from npos is clamped by substr to the end of the log.
  for (size_t at = log.find("] call "); at != std::string::npos;
       at = log.find("] call ", at + 1)) {
    calls.push_back(log.substr(at + 2, log.find('\n', at) - at - 2));
  }
  const std::string address = "address=http://127\\.0\\.0\\.1:[0-9]+/ ";
  const std::vector<std::string> expected = {
      "call EcTransInner funid=N03\\.00\\.01\\.12 " + address +
          "http=200 exchanges=1 ms=[0-9]+ outcome=ok",
      "call AccessInsuredInfo funid=N19\\.11\\.23\\.01 " + address +
          "http=200 exchanges=1 ms=[0-9]+ outcome=ok",
      "call EcTransInnerEx funid=N03\\.00\\.01\\.12 " + address +
          "http=200 exchanges=1 ms=[0-9]+ outcome=failed",
  };
  ASSERT_EQ(calls.size(), expected.size()) << log;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(std::regex_match(calls[i], std::regex(expected[i])))
        << calls[i];
  }
  // Neither the identity number nor the name, in UTF-8 or in GBK, may appear anywhere in the
  // collected log.
  for (const std::string& secret :
       {std::string(kIdNo), std::string("张三"), comm::Utf8ToGbk("张三")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
}

TEST_F(CertificateE2eTest, EmptyMainAddressFailsBothConfiguredFunctions) {
  Json::Value settings;
  settings["main_url"] = "";
  // Both functions without an address parameter take it from main_url in the manifest. With it
  // empty, each fails with its own cause and sends nothing.
  WriteManifest(settings);
  RunCertificate([this](Certificate& c) {
    auto out = Out();
    EXPECT_EQ(-1, c.EcTrans(R"({"idcode":"EC001","data":{"orgId":"H0001"}})",
                            out.data()));
    EXPECT_EQ(comm::Utf8ToAnsi("服务地址不能为空"),
              Parse(out.data())["cause"].asString());
    EXPECT_EQ(-1, c.AccessInsuredInfo("P1", "350100", out.data()));
    EXPECT_EQ(comm::Utf8ToAnsi("配置文件里的服务地址为空"),
              Parse(out.data())["cause"].asString());
  });
  EXPECT_TRUE(Journal().empty());
}

// The functions without a size write at most 64 KiB.
TEST_F(CertificateE2eTest, UnsizedOutputsStayWithin64KiB) {
  // 70000 photo bytes make the reply larger than 65536, so both unsized functions must refuse.
  AddLongCertificate(70000);
  RunCertificate([this](Certificate& c) {
    const std::string url = sim().business_url();
    const char* request = R"({"idcode":"EC-LONG","data":{"orgId":"H0001"}})";
    // inner 0 calls EcTrans and inner 1 calls EcTransInner, with the same request.
    for (int inner = 0; inner < 2; ++inner) {
      GuardedBuffer output(65536);
      const int rc = inner ? c.EcTransInner(url.c_str(), request, output.data())
                           : c.EcTrans(request, output.data());
      EXPECT_EQ(-1, rc) << inner;
      // find(...) == 0 means the cause begins with this text; the size that follows is not checked
      // here.
      EXPECT_EQ(0u, Parse(output.Text())["cause"].asString().find(
                        "Insufficient output memory: return data's size:"))
          << inner;
    }
  });
}

TEST_F(CertificateE2eTest, BoundedVariantNeverWritesPastItsSize) {
  // A 3000-byte photo keeps the whole reply well inside the 64 KiB buffer `big`.
  AddLongCertificate(3000);
  RunCertificate([this](Certificate& c) {
    std::string url = sim().business_url();
    const char* request = R"({"idcode":"EC-LONG","data":{"orgId":"H0001"}})";
    auto big = Out();
    ASSERT_EQ(0, c.EcTransInnerEx(url.c_str(), request, big.data(),
                                  static_cast<int>(big.size())));
    const std::string whole = big.data();
    EXPECT_GT(whole.size(), 3000u);
    EXPECT_EQ(std::string(3000, 'P'), Parse(whole)["data"]["photo"].asString());

    // Exactly the text without room for its NUL: refused, nothing past size.
    auto tight = Out(whole.size() + 8);
    // A size equal to the text length leaves no room for the NUL, so the call is refused. The
    // cause reports the text length without the NUL: a 3100-byte reply gives "size:3100".
    EXPECT_EQ(-1, c.EcTransInnerEx(url.c_str(), request, tight.data(),
                                   static_cast<int>(whole.size())));
    EXPECT_EQ("Insufficient output memory: return data's size:" +
                  std::to_string(whole.size()),
              Parse(tight.data())["cause"].asString());
    EXPECT_EQ('#', tight[whole.size()]);

    auto exact = Out(whole.size() + 8);
    // whole.size() + 1 is an exact fit. The NUL lands at whole.size(), and the next byte keeps its
    // '#'.
    EXPECT_EQ(0, c.EcTransInnerEx(url.c_str(), request, exact.data(),
                                  static_cast<int>(whole.size() + 1)));
    EXPECT_EQ(whole, std::string(exact.data()));
    EXPECT_EQ('#', exact[whole.size() + 1]);

    // Too small even for the error reply: an empty text, or nothing at all.
    auto tiny = Out(8);
    // Four bytes cannot hold even the error reply: only a NUL at [0] is written. With size 0
    // nothing is written at all.
    EXPECT_EQ(-1, c.EcTransInnerEx(url.c_str(), request, tiny.data(), 4));
    EXPECT_EQ('\0', tiny[0]);
    EXPECT_EQ('#', tiny[1]);
    auto none = Out(8);
    EXPECT_EQ(-1, c.EcTransInnerEx(url.c_str(), request, none.data(), 0));
    EXPECT_EQ('#', none[0]);
  });
}

// --- the certificate step of libvarnostandard.so ---

std::string EcRequest(const std::string& funid, const std::string& bkz543,
                      const std::string& aac002,
                      const Json::Value& extra = Json::Value()) {
  // Builds the request body for libvarnostandard.so. bke284 is always "02"; bkz543 is left out
  // when empty, so the certificate code must come from the dialog; extra is added only when it is
  // an object. Request wraps the body with the funid.
  Json::Value data(Json::objectValue);
  data["bke284"] = "02";
  if (!bkz543.empty()) data["bkz543"] = bkz543;
  data["aac002"] = aac002;
  if (extra.isObject()) data["extra"] = extra;
  return Request(funid, data);
}

TEST_F(CertificateE2eTest, EcDecodeRefusedAfterTheOrganisationSaysSo) {
  RunHis([](const Host& his) {
    // Authorization itself succeeds for "refused", but the organisation it yields may not decode,
    // so EcDecode fails and nothing reaches the decoding service.
    ASSERT_EQ(0, his.Authorization("refused", "pw").rc);
    Call call = his.EcDecode(EcRequest("F09.00.00.01", "EC001", kIdNo));
    EXPECT_EQ(-1, call.rc);
    EXPECT_EQ("Do not support electronic decoder~!", call.error);
  });
  EXPECT_TRUE(Journal("N03.00.01.12").empty());
}

TEST_F(CertificateE2eTest, EcDecodeAppliesTheCertificateAndCachesIt) {
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    Json::Value extra;
    extra["dept"] = "D01";
    // The members of extra are copied into the term_info that is sent, as the dept check below
    // shows.
    Call call = his.EcDecode(EcRequest("F09.00.00.01", "EC001", kIdNo, extra));
    ASSERT_EQ(0, call.rc) << call.error;
    Json::Value data = Parse(call.result)["data"];
    EXPECT_EQ(kIdNo, data["idNo"].asString());
    EXPECT_EQ("EC001", data["bkz543"].asString());
    EXPECT_EQ("TOK-001", data["ecToken"].asString());
    EXPECT_EQ("C001", data["aaz500"].asString());
    EXPECT_EQ("350100", data["bab520"].asString());
    // The service's number 30 arrives as the text 30.
    EXPECT_EQ(Json::Value("30"), data["age"]);
    EXPECT_EQ(Json::Value("true"), data["insured"]);
    // The result text ends with a newline, as the library's own replies do.
    EXPECT_EQ("\n", call.result.substr(call.result.size() - 1));

    // Same person within ec_expire: from the cache.
    Call again = his.EcDecode(EcRequest("F09.00.00.02", "", kIdNo));
    ASSERT_EQ(0, again.rc) << again.error;
    EXPECT_EQ("TOK-001", Parse(again.result)["data"]["ecToken"].asString());
  });
  auto sent = Journal("N03.00.01.12");
  ASSERT_EQ(1u, sent.size());
  const Json::Value& info = sent[0].request["data"]["term_info"];
  EXPECT_EQ("H0001", info["orgId"].asString());
  EXPECT_EQ("110", info["businessType"].asString());
  EXPECT_EQ("D01", info["dept"].asString());
}

TEST_F(CertificateE2eTest, EcDecodeSpeaksTheHisCodePageBothWays) {
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    Json::Value extra;
    extra["dept"] = "内科";
    Call call = his.EcDecode(
        comm::Utf8ToAnsi(EcRequest("F09.00.00.01", "EC001", kIdNo, extra)));
    ASSERT_EQ(0, call.rc) << call.error;
    // Read back as GBK, both the HIS's own text and the certificate's name
    // come out whole: nothing in the result was left in UTF-8.
    Json::Value data = Parse(comm::AnsiToUtf8(call.result))["data"];
    EXPECT_EQ("内科", data["extra"]["dept"].asString());
    EXPECT_EQ("张三", data["aac003"].asString());
    // The UTF-8 bytes of the name must not appear in the raw result.
    EXPECT_EQ(std::string::npos, call.result.find("张三"));
  });
  auto sent = Journal("N03.00.01.12");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("内科", sent[0].request["data"]["term_info"]["dept"].asString());
}

// One manifest setting, written as key = value, that makes the second identical decoding skip the
// cache.
struct BypassCase {
  std::string key;
  std::string value;
};

// Without it the test framework prints the cases' raw bytes, unused ones of
// the strings included, which memcheck reports.
void PrintTo(const BypassCase& bypass, std::ostream* out) {
  *out << bypass.key << "=" << bypass.value;
}

class CacheBypassTest : public CertificateE2eTest,
                        public ::testing::WithParamInterface<BypassCase> {};

TEST_P(CacheBypassTest, DecodesAfresh) {
  Json::Value settings;
  settings[GetParam().key] = GetParam().value;
  WriteManifest(settings);
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    ASSERT_EQ(0, his.EcDecode(EcRequest("F09.00.00.01", "EC001", kIdNo)).rc);
    Call again = his.EcDecode(EcRequest("F09.00.00.01", "EC001", kIdNo));
    EXPECT_EQ(0, again.rc) << again.error;
  });
  // Two decodings reached the service, so the second EcDecode did not use the cache.
  EXPECT_EQ(2u, Journal("N03.00.01.12").size());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CacheBypassTest,
    ::testing::Values(BypassCase{"ec_cache_exclude",
                                 "F08.00.00.00,F09.00.00.01"},
                      BypassCase{"ec_expire", "0"}));

TEST_F(CertificateE2eTest, IdentityMismatchAndItsException) {
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    // Certificate EC002 belongs to another identity than the kIdNo the HIS gives, so decoding
    // fails with that message.
    Call other = his.EcDecode(EcRequest("F09.00.00.01", "EC002", kIdNo));
    EXPECT_EQ(-1, other.rc);
    EXPECT_EQ("identify no in his param is not equal with qrcode's",
              other.error);
    Call taken = his.EcDecode(EcRequest("yb04.10.01.16", "EC002", ""));
    ASSERT_EQ(0, taken.rc) << taken.error;
    EXPECT_EQ("350102198512120021",
              Parse(taken.result)["data"]["aac002"].asString());
  });
}

TEST_F(CertificateE2eTest, ResetRequestClearsTheCache) {
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    ASSERT_EQ(0, his.EcDecode(EcRequest("F09.00.00.01", "EC001", kIdNo)).rc);
    // Already decoded by the HIS: nothing sent, but the cache goes.
    Json::Value data;
    data["bkz543"] = "EC001";
    data["ecToken"] = "TOK-001";
    // This funid with bkz543 and ecToken sends nothing to the decoding service but drops the
    // cached certificate.
    ASSERT_EQ(0, his.EcDecode(Request("yb04.07.01.04", data)).rc);
    // Same person and funid family as the cached decoding; without the reset this would come from
    // the cache. The journal count of 2 shows it went to the service.
    ASSERT_EQ(0, his.EcDecode(EcRequest("F09.00.00.02", "EC001", kIdNo)).rc);
  });
  EXPECT_EQ(2u, Journal("N03.00.01.12").size());
}

TEST_F(CertificateE2eTest, ServiceRefusalAndLibraryFailureReachTheHis) {
  // With an empty script, each code dialog is shown and ends without a code, which both functions
  // report as a cancel.
  ScriptDialogs(Json::Value());
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    // The service's refusal becomes -1 here, with its cause passed to the HIS in the HIS code
    // page.
    Call revoked = his.EcDecode(EcRequest("F09.00.00.01", "EC-REVOKED", kIdNo));
    EXPECT_EQ(-1, revoked.rc);
    EXPECT_EQ(comm::Utf8ToAnsi("电子凭证已注销"), revoked.error);
    // No code in the request and the dialog cancelled: a text that says so,
    // through both functions, never the library's error reply.
    const std::string kCancelled =
        "user cancel the electronic certificate code input!";
    Call cancelled = his.EcDecode(EcRequest("F09.00.00.01", "", kIdNo));
    EXPECT_EQ(-1, cancelled.rc);
    EXPECT_EQ(kCancelled, cancelled.error);
    Call business = his.Business(EcRequest("F09.00.00.01", "", kIdNo));
    EXPECT_EQ(-1, business.rc);
    EXPECT_EQ(kCancelled, business.error);
  });
  EXPECT_EQ(2u, CodeDialogs().size());
  // The business request itself is never sent once decoding fails.
  EXPECT_TRUE(Journal("F09.00.00.01").empty());
}

TEST_F(CertificateE2eTest, BusinessRequestCarriesTheCertificate) {
  RunHis([](const Host& his) {
    // No Authorization call precedes Business here, yet the certificate step still runs and the
    // request succeeds.
    Call call = his.Business(EcRequest("F09.00.00.01", "EC001", kIdNo));
    ASSERT_EQ(0, call.rc) << call.error;
  });
  auto business = Journal("F09.00.00.01");
  ASSERT_EQ(1u, business.size());
  const Json::Value& data = business[0].request["data"];
  // The decoded values are merged into the business request data, with age sent as the text "30".
  EXPECT_EQ("TOK-001", data["ecToken"].asString());
  EXPECT_EQ("350100", data["bab520"].asString());
  EXPECT_EQ("30", data["age"].asString());
}

// ec_decode's result buffer is the request's length plus 4097 bytes; a
// longer answer fails instead of running past it.
TEST_F(CertificateE2eTest, EcDecodeResultStaysWithinRequestPlus4096) {
  // A 10000-byte photo makes the answer longer than the request plus 4096 bytes.
  AddLongCertificate(10000);
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    // Copied with its NUL into a vector, so request.size() - 1 is the text length used for the
    // bound below.
    std::vector<char> request = [] {
      std::string text = EcRequest("F09.00.00.01", "EC-LONG", kIdNo);
      return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
    }();
    // Exactly the bound ec_decode may use: for a 200-byte request that is 200 + 4097 = 4297 bytes.
    GuardedBuffer result(request.size() - 1 + 4097);
    GuardedBuffer error(4096);
    // Calls ec_decode directly instead of the EcDecode helper, so the test controls the sizes of
    // both buffers.
    EXPECT_EQ(-1, his.x().ec_decode(request.data(), result.data(),
                                    error.data()));
    EXPECT_EQ(0u, error.Text().find(
                      "Insufficient output memory: return data's size:"))
        << error.Text();
    // On this failure the result buffer must not be written at all; the error goes only to
    // `error`.
    EXPECT_TRUE(result.Untouched());
  });
}

TEST_F(CertificateE2eTest, LongReplyWithinTheBoundArrivesWhole) {
  // 3000 bytes stay within request length plus 4096, so the long reply must arrive complete.
  AddLongCertificate(3000);
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    Call call = his.EcDecode(EcRequest("F09.00.00.01", "EC-LONG", kIdNo));
    ASSERT_EQ(0, call.rc) << call.error;
    EXPECT_EQ(std::string(3000, 'P'),
              Parse(call.result)["data"]["photo"].asString());
  });
}

TEST_F(CertificateE2eTest, MissingLibraryIsReported) {
  // Removes the copy that SetUp placed. The error text checked is fixed and names
  // qem-certificate.dll.
  fs::remove(dir() + VARNO_LIBRARY_FILE("qem-certificate"));
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    Call call = his.EcDecode(EcRequest("F09.00.00.01", "EC001", kIdNo));
    EXPECT_EQ(-1, call.rc);
    EXPECT_EQ("Load qem-certificate.dll Error!", call.error);
  });
}

}  // namespace
}  // namespace varno_e2e
