// Every way the service side can fail, against every export that posts: the
// call fails with a text that names the fault, the text fits the error buffer
// of 4096 bytes that ends at a page nobody may touch, and the next call
// works. A raw loopback server stands between the library and the simulator
// and misbehaves once, on the first request of the export under test.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/standard/e2e/e2e_fixture.h"
#include "tests/support/raw_server.h"

namespace varno_e2e {
namespace {

using varno_test::RawAnswer;
using varno_test::RawServer;
using End = RawAnswer::End;

constexpr size_t kErrorSize = 4096;
const char kInList[] = "F01.01.01.01";
const char kOutcomeUnknownGbk[] =
    "\xBD\xE1\xCB\xE3\xBD\xE1\xB9\xFB\xCE\xB4\xD6\xAA(outcome unknown): ";

// An error buffer of exactly 4096 bytes followed by a page without access:
// a write past its end kills the process.
class GuardedBuffer {
 public:
  GuardedBuffer() {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    length_ = ((kErrorSize + page - 1) / page + 1) * page;
    void* base = mmap(nullptr, length_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = static_cast<char*>(base);
    mprotect(base_ + length_ - page, page, PROT_NONE);
    buffer_ = base_ + length_ - page - kErrorSize;
  }
  ~GuardedBuffer() { munmap(base_, length_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  char* get() {
    std::memset(buffer_, 'x', kErrorSize);
    return buffer_;
  }
  // The text up to its NUL, or the marker when there is none inside.
  std::string Text() const {
    const void* nul = std::memchr(buffer_, '\0', kErrorSize);
    if (nul == nullptr) return "<not terminated>";
    return std::string(static_cast<const char*>(buffer_),
                       static_cast<const char*>(nul));
  }

 private:
  char* base_ = nullptr;
  char* buffer_ = nullptr;
  size_t length_ = 0;
};

struct Export {
  const char* name;
  // Text found only in the export's first request.
  const char* match;
  bool needs_login;
  std::function<int(const Exports&, char* error)> call;
};

std::vector<Export> Exports_() {
  static char result[1 << 20];
  static char flag[8];
  static char list[1 << 16];
  return {
      {"business_handle", kInList, true,
       [](const Exports& x, char* error) {
         std::string request = Request(kInList, Json::Value());
         return x.business_handle(request.data(), sizeof(result), result,
                                  error);
       }},
      {"settle_handle", "POST /settle", true,
       [](const Exports& x, char* error) {
         std::string request = Request(kInList, Json::Value());
         return x.settle_handle(request.data(), sizeof(result), result, error);
       }},
      {"authorization", "F04.10.04.05", false,
       [](const Exports& x, char* error) {
         char org[] = "hosp01";
         char pwd[] = "pw01";
         return x.authorization(org, pwd, error);
       }},
      {"get_funid_list", "F04.10.04.05", false,
       [](const Exports& x, char* error) {
         char org[] = "hosp01";
         char pwd[] = "pw01";
         return x.get_funid_list(org, pwd, list, error);
       }},
      {"authorization_by_pwd", "F04.10.04.01", false,
       [](const Exports& x, char* error) {
         char user[] = "op01";
         char pwd[] = "op01pw";
         return x.authorization_by_pwd(user, pwd, error);
       }},
      {"cardno_exist", "F04.02.01.20", false,
       [](const Exports& x, char* error) {
         char card[] = "C001";
         return x.cardno_exist(card, flag, error);
       }},
  };
}

struct Fault {
  const char* what;
  RawAnswer answer;
  // Part of the error text every export gives; null when the answer is
  // readable after all and only the bounds and the recovery matter.
  const char* text;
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

std::vector<Fault> Faults() {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n";
  const std::string body(5000, '<');
  // An entity that would grow to gigabytes if the reader expanded it.
  std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY l0 \"ha\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs +=
      "]><soap:Envelope><soap:Header/><soap:Body><result flag=\"&l9;\"/>"
      "</soap:Body></soap:Envelope>";
  return {
      {"reset mid-body",
       Answer(head + "Content-Length: 5000\r\n\r\n" + body.substr(0, 136),
              End::kReset),
       "Failure when receiving data from the peer"},
      {"short body",
       Answer(head + "Content-Length: 10000\r\n\r\n" + body.substr(0, 33),
              End::kClose),
       "Transferred a partial file"},
      {"slow drip", Answer(RawAnswer::Http(200, body), End::kKeepAlive, 1, 50),
       "Timeout was reached"},
      {"time-out", Answer("", End::kSilent), "Timeout was reached"},
      {"dropped without an answer", Answer("", End::kClose),
       "Server returned nothing"},
      {"500 with a page",
       Answer(RawAnswer::Http(500, "<html><body>down</body></html>"),
              End::kKeepAlive),
       "Reply is not an envelope (HTTP 500)"},
      {"empty answer", Answer(RawAnswer::Http(200, ""), End::kKeepAlive),
       "Empty reply (HTTP 200)"},
      {"invalid UTF-8 and GBK",
       Answer(RawAnswer::Http(200, "\xFF\xFE\x80"), End::kKeepAlive),
       "Reply is not an envelope (HTTP 200)"},
      // The reader does not expand entities, so this is a small envelope.
      {"entity expansion",
       Answer(RawAnswer::Http(200, laughs), End::kKeepAlive), nullptr},
      {"reply over the cap",
       Answer(RawAnswer::Http(200, std::string(70000, ' ')), End::kKeepAlive),
       "Reply too large: more than 65536 bytes"},
  };
}

using FaultMatrixTest = E2eTest;

TEST_F(FaultMatrixTest, EveryExportFailsWithinItsBufferAndRecovers) {
  for (const Fault& fault : Faults()) {
    for (const Export& e : Exports_()) {
      SCOPED_TRACE(std::string(fault.what) + " / " + e.name);
      RawServer server(sim().port());
      std::string error;
      ASSERT_TRUE(server.Start(&error)) << error;
      RawAnswer answer = fault.answer;
      answer.match = e.match;
      server.Add(answer);
      Json::Value settings;
      settings["main_url"] = server.url("/");
      settings["settle_url"] = server.url("/settle");
      settings["xml_format"] = "1";
      settings["timeout"] = "2";
      settings["max_reply_bytes"] = "65536";
      WriteManifest(settings);
      RunHis([&](const Host& his) {
        if (e.needs_login) {
          // The login requests pass through; the fault waits for the
          // export's own request.
          ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
        }
        GuardedBuffer buffer;
        const int rc = e.call(his.x(), buffer.get());
        const std::string text = buffer.Text();
        EXPECT_NE("<not terminated>", text);
        if (fault.text == nullptr) return;
        EXPECT_EQ(-1, rc);
        EXPECT_NE(std::string::npos, text.find(fault.text)) << text;
        if (std::string(e.name) == "settle_handle") {
          EXPECT_EQ(0u, text.find(kOutcomeUnknownGbk)) << text;
        }
        // The fault is used up; the same call goes through now.
        EXPECT_EQ(0, e.call(his.x(), buffer.get())) << buffer.Text();
      });
      // Exactly one request of the export met the fault, and nothing sent
      // it again by itself.
      if (fault.text != nullptr) EXPECT_EQ(2, server.CountRequests(e.match));
    }
  }
}

TEST_F(FaultMatrixTest, RefusedConnectionsNameTheFailure) {
  Json::Value settings;
  settings["main_url"] = "http://127.0.0.1:1/";
  settings["settle_url"] = "http://127.0.0.1:1/settle";
  WriteManifest(settings);
  RunHis([&](const Host& his) {
    for (const Export& e : Exports_()) {
      GuardedBuffer buffer;
      EXPECT_EQ(-1, e.call(his.x(), buffer.get())) << e.name;
      const std::string text = buffer.Text();
      EXPECT_EQ(0u, text.find("Couldn't connect to server")) << e.name << text;
    }
  });
}

// A settlement whose connection dies after the request: it arrives once and
// the HIS learns that its outcome is unknown.
TEST_F(FaultMatrixTest, ADroppedSettlementIsSentOnceAndItsOutcomeUnknown) {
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
