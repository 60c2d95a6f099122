// The proxy against the service simulator: the bytes it puts on the wire (as
// the simulator's journal saw them), what it makes of the answers, and how it
// fails when the server misbehaves.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/codec/text.h"
#include "common/http/HttpClientProxy.h"
#include "common/json/json.h"
#include "common/soap/soap.h"
#include "tests/support/raw_server.h"
#include "tests/support/simulator.h"

namespace comm {
namespace {

using varno_test::RawAnswer;
using varno_test::RawServer;
using varno_test::SimFault;
using varno_test::SimRequest;
using varno_test::SimulatorProcess;

// An echoed business request: the simulator answers with its data.
const char kEchoRequest[] =
    "{\"bkeb20\":\"code\",\"data\":{\"akc190\":\"MZ001\",\"list\":[{\"b\":"
    "\"2\","
    "\"a\":\"1\"}]},\"funid\":\"F99.00.00.01\"}\n";
constexpr long kLimitSeconds = 30;

bool StartsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

Json::Value Parsed(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJson(text, &value)) << text;
  return value;
}

std::filesystem::path FreshDirectory(const std::string& prefix) {
  std::random_device random;
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               (prefix + std::to_string(random()));
  std::filesystem::create_directories(path);
  return path;
}

class ProxyOnTheWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim_ = new SimulatorProcess();
    std::string error;
    ASSERT_TRUE(sim_->Start("", {}, &error)) << error;
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(nullptr, sim_);
    ASSERT_TRUE(sim_->running());
    ASSERT_TRUE(sim_->ClearFaults());
    ASSERT_TRUE(sim_->ClearJournal());
  }

  std::vector<SimRequest> Journal() { return sim_->Journal(); }

  static SimulatorProcess* sim_;
};

SimulatorProcess* ProxyOnTheWire::sim_ = nullptr;

TEST_F(ProxyOnTheWire, JsonPostCarriesTheBodyAndTheHeaderLines) {
  HttpClientProxy proxy({sim_->business_url(), false, kLimitSeconds}, nullptr);
  std::string error = "stale";
  const Json::Value reply = Parsed(proxy.Post(kEchoRequest, &error));
  EXPECT_EQ("", error);
  EXPECT_EQ("1", reply["flag"].asString());
  EXPECT_EQ("MZ001", reply["data"]["akc190"].asString());

  const std::vector<SimRequest> journal = Journal();
  ASSERT_EQ(1u, journal.size());
  const SimRequest& seen = journal[0];
  EXPECT_EQ("POST", seen.method);
  EXPECT_EQ("/", seen.target);
  EXPECT_EQ(kEchoRequest, seen.body);
  EXPECT_EQ("json", seen.form);
  EXPECT_EQ("application/json", seen.Header("Accept"));
  EXPECT_EQ("application/json", seen.Header("Content-Type"));
  EXPECT_EQ(std::to_string(std::string(kEchoRequest).size()),
            seen.Header("Content-Length"));
  // The charset line has no colon, and libcurl sends no such line.
  EXPECT_FALSE(seen.HasHeader("charset"));
  EXPECT_FALSE(seen.HasHeader("Cookie"));
  EXPECT_FALSE(seen.HasHeader("Expect"));
  for (const auto& header : seen.headers) {
    EXPECT_EQ(std::string::npos, header.first.find("charset"));
    EXPECT_EQ(std::string::npos, header.second.find("charset"));
  }
}

TEST_F(ProxyOnTheWire, XmlPostCarriesTheEnvelopeAndReadsTheReplyBack) {
  // "张三" in GBK, as the encode processor hands it over in XML mode.
  const std::string request =
      "{\"bkeb20\":\"\",\"data\":{\"aac003\":\"\xd5\xc5\xc8\xfd\",\"q\":\"a&"
      "b\"},"
      "\"funid\":\"F99.00.00.02\"}\n";
  HttpClientProxy proxy({sim_->business_url(), true, kLimitSeconds}, nullptr);
  std::string error = "stale";
  const std::string reply = proxy.Post(request, &error);
  EXPECT_EQ("", error);
  const Json::Value json = Parsed(reply);
  EXPECT_EQ("1", json["flag"].asString());
  EXPECT_EQ("\xd5\xc5\xc8\xfd", json["data"]["aac003"].asString());
  EXPECT_EQ("a&b", json["data"]["q"].asString());
  EXPECT_EQ("xxx", json["data"]["xxx"].asString());
  EXPECT_EQ('\n', reply.back());

  const std::vector<SimRequest> journal = Journal();
  ASSERT_EQ(1u, journal.size());
  const SimRequest& seen = journal[0];
  EXPECT_EQ(JsonToSoap(request), seen.body);
  EXPECT_EQ(0u, seen.body.find("<?xml version=\"1.0\" encoding=\"GB2312\"?>"
                               "<soap:Envelope "));
  EXPECT_NE(std::string::npos,
            seen.body.find("<para aac003=\"\xd5\xc5\xc8\xfd\"/><para "
                           "q=\"a&amp;b\"/>"));
  EXPECT_EQ("xml", seen.form);
  EXPECT_EQ("F99.00.00.02", seen.funid);
  // The simulator read the GBK envelope back into the same name.
  EXPECT_EQ("张三", seen.request["data"]["aac003"].asString());
  EXPECT_EQ("text/xml", seen.Header("Accept"));
  EXPECT_EQ("text/xml", seen.Header("Content-Type"));
  EXPECT_EQ(std::to_string(seen.body.size()), seen.Header("Content-Length"));
  EXPECT_FALSE(seen.HasHeader("charset"));
}

TEST_F(ProxyOnTheWire, ProcessorOutputIsWhatTravels) {
  class Marking : public HttpClientProxy::PostProcessor {
   public:
    std::string EncodeRequest(const std::string&) override {
      return "{\"funid\":\"F99.00.00.03\",\"data\":{\"m\":\"encoded\"}}\n";
    }
    std::string DecodeReply(const std::string& reply) override {
      return "[" + reply + "]";
    }
  };
  HttpClientProxy proxy({sim_->business_url(), false, kLimitSeconds},
                        std::make_unique<Marking>());
  std::string error;
  const std::string reply = proxy.Post("not sent", &error);
  EXPECT_EQ("", error);
  ASSERT_GE(reply.size(), 2u);
  EXPECT_EQ('[', reply.front());
  EXPECT_EQ(']', reply.back());
  const std::vector<SimRequest> journal = Journal();
  ASSERT_EQ(1u, journal.size());
  EXPECT_EQ("{\"funid\":\"F99.00.00.03\",\"data\":{\"m\":\"encoded\"}}\n",
            journal[0].body);
}

// A request posted as a document travels exactly as its compact text posted
// as text does, in either form, with a processor of texts only or none.
TEST_F(ProxyOnTheWire, ADocumentTravelsAsItsCompactText) {
  class Marking : public HttpClientProxy::PostProcessor {
   public:
    std::string EncodeRequest(const std::string& request) override {
      std::string text = request;
      return ReplaceAll(text, "MZ", "ZY");
    }
    std::string DecodeReply(const std::string& reply) override {
      return reply;
    }
  };
  Json::Value document;
  ASSERT_TRUE(ParseJson(kEchoRequest, &document));
  const std::string text = WriteCompactJson(document);
  for (bool xml : {false, true}) {
    for (bool marking : {false, true}) {
      auto make = [&] {
        return std::make_unique<HttpClientProxy>(
            HttpClientProxy::Options{sim_->business_url(), xml, kLimitSeconds},
            marking ? std::make_unique<Marking>() : nullptr);
      };
      sim_->ClearJournal();
      std::string error;
      const std::string as_text = make()->Post(text, &error);
      EXPECT_EQ("", error);
      Json::Value copy = document;
      EXPECT_EQ(as_text, make()->Post(&copy, &error)) << xml << marking;
      EXPECT_EQ("", error);
      const std::vector<SimRequest> journal = Journal();
      ASSERT_EQ(2u, journal.size());
      EXPECT_EQ(journal[0].body, journal[1].body) << xml << marking;
      EXPECT_EQ(marking, journal[0].body.find("ZY001") != std::string::npos)
          << xml;
    }
  }
}

TEST_F(ProxyOnTheWire, AnEmptyBodyIsPostedWithLengthZero) {
  HttpClientProxy proxy({sim_->business_url(), false, kLimitSeconds}, nullptr);
  std::string error;
  proxy.Post("", &error);
  EXPECT_EQ("", error);
  const std::vector<SimRequest> journal = Journal();
  ASSERT_EQ(1u, journal.size());
  EXPECT_EQ("POST", journal[0].method);
  EXPECT_EQ("", journal[0].body);
  EXPECT_EQ("0", journal[0].Header("Content-Length"));
}

TEST_F(ProxyOnTheWire, AHundredPostsShareOneConnection) {
  HttpClientProxy proxy({sim_->business_url(), false, kLimitSeconds}, nullptr);
  for (int i = 0; i < 100; ++i) {
    std::string error;
    EXPECT_NE("", proxy.Post(kEchoRequest, &error));
    EXPECT_EQ("", error);
  }
  EXPECT_EQ(100u, Journal().size());
  EXPECT_EQ(1, sim_->CountConnections());
}

TEST_F(ProxyOnTheWire, EachProxyHasAConnectionOfItsOwn) {
  HttpClientProxy first({sim_->business_url(), false, kLimitSeconds}, nullptr);
  HttpClientProxy second({sim_->business_url(), true, kLimitSeconds}, nullptr);
  for (int i = 0; i < 3; ++i) {
    first.Post(kEchoRequest, nullptr);
    second.Post(kEchoRequest, nullptr);
  }
  EXPECT_EQ(2, sim_->CountConnections());
}

// A request the simulator answers only after a while, so that another post
// can be made while it waits.
const char kSlowRequest[] = "{\"data\":{},\"funid\":\"F99.00.00.09\"}\n";

// How many requests of `funid` the simulator's journal holds.
size_t Count(SimulatorProcess* sim, const std::string& funid) {
  size_t count = 0;
  for (const SimRequest& entry : sim->Journal()) {
    if (entry.funid == funid) ++count;
  }
  return count;
}

// Posts kSlowRequest on a thread of its own and, once the simulator has it
// (it journals a request before delaying the answer), `meanwhile` on the
// caller's thread. True when `meanwhile` ended while the slow post was still
// waiting for its answer.
bool PostWhileAnotherWaits(SimulatorProcess* sim, HttpClientProxy* proxy,
                           const std::function<void()>& meanwhile) {
  const char kSlowFunid[] = "F99.00.00.09";
  SimFault slow;
  slow.funid = kSlowFunid;
  // Only the order of events is asserted; the delay leaves the other post
  // ample time to end first on a loaded machine.
  slow.delay_ms = 3000;
  EXPECT_TRUE(sim->SetFault(slow));
  // Slow requests of earlier calls may be in the journal already.
  const size_t before = Count(sim, kSlowFunid);
  std::atomic<bool> slow_done{false};
  std::string slow_error = "not posted";
  std::thread slow_thread([&] {
    EXPECT_NE("", proxy->Post(kSlowRequest, &slow_error));
    slow_done = true;
  });
  bool arrived = false;
  while (!slow_done && !(arrived = Count(sim, kSlowFunid) > before)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(arrived);
  meanwhile();
  const bool overlapped = !slow_done;
  slow_thread.join();
  EXPECT_EQ("", slow_error);
  return overlapped;
}

// Distinct client connections among `entries`.
size_t Connections(const std::vector<SimRequest>& entries) {
  std::set<std::string> seen;
  for (const SimRequest& entry : entries) seen.insert(entry.connection);
  return seen.size();
}

TEST_F(ProxyOnTheWire,
       TwoPostsAtOnceOverlapAndLaterPostsReuseTheirConnections) {
  HttpClientProxy proxy({sim_->business_url(), false, kLimitSeconds}, nullptr);
  std::string error = "not posted";
  EXPECT_TRUE(PostWhileAnotherWaits(
      sim_, &proxy, [&] { EXPECT_NE("", proxy.Post(kEchoRequest, &error)); }));
  EXPECT_EQ("", error);
  EXPECT_EQ(2u, Connections(Journal()));
  // The two handles wait with their connections open for the next posts.
  for (int i = 0; i < 6; ++i) {
    EXPECT_NE("", proxy.Post(kEchoRequest, &error));
    EXPECT_EQ("", error);
  }
  const std::vector<SimRequest> journal = Journal();
  EXPECT_EQ(8u, journal.size());
  EXPECT_EQ(2u, Connections(journal));
}

TEST_F(ProxyOnTheWire, ACookieOneHandleReceivedIsSentByAnother) {
  // Away from any cookie file, so only the service's cookie can travel.
  const std::filesystem::path previous = std::filesystem::current_path();
  const std::filesystem::path directory = FreshDirectory("varno-cookies-");
  std::filesystem::current_path(directory);
  Json::Value replies;
  replies["F99.00.00.01"]["flag"] = "1";
  replies["F99.00.00.01"]["set_cookie"] = "JSESSIONID=s42; Path=/";
  std::string error;
  const bool set = sim_->SetReplies(replies, &error);
  if (set) {
    HttpClientProxy proxy({sim_->business_url(), false, kLimitSeconds},
                          nullptr);
    // The cookie comes to the handle of the second post, while the first
    // handle waits for its answer...
    PostWhileAnotherWaits(sim_, &proxy,
                          [&] { proxy.Post(kEchoRequest, nullptr); });
    // ...and two posts at once, on two handles, both send it.
    PostWhileAnotherWaits(sim_, &proxy,
                          [&] { proxy.Post(kEchoRequest, nullptr); });
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(directory);
  ASSERT_TRUE(set) << error;
  ASSERT_TRUE(sim_->ClearReplies(&error)) << error;

  const std::vector<SimRequest> journal = Journal();
  ASSERT_EQ(4u, journal.size());
  EXPECT_FALSE(journal[0].HasHeader("Cookie"));
  EXPECT_FALSE(journal[1].HasHeader("Cookie"));
  EXPECT_NE(journal[2].connection, journal[3].connection);
  EXPECT_EQ("JSESSIONID=s42", journal[2].Header("Cookie"));
  EXPECT_EQ("JSESSIONID=s42", journal[3].Header("Cookie"));
}

TEST_F(ProxyOnTheWire, PostsThatMustNotShareAConnectionNeverReuseOne) {
  HttpClientProxy::Options options{sim_->business_url(), false, kLimitSeconds};
  options.reuse = false;
  HttpClientProxy proxy(options, nullptr);
  std::string error;
  EXPECT_TRUE(PostWhileAnotherWaits(
      sim_, &proxy, [&] { EXPECT_NE("", proxy.Post(kEchoRequest, &error)); }));
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE("", proxy.Post(kEchoRequest, &error));
    EXPECT_EQ("", error);
  }
  const std::vector<SimRequest> journal = Journal();
  EXPECT_EQ(5u, journal.size());
  EXPECT_EQ(5u, Connections(journal));
}

TEST_F(ProxyOnTheWire, CookiesOfTheFileAreReadOnceAndKeptByTheHandle) {
  const std::filesystem::path previous = std::filesystem::current_path();
  const std::filesystem::path directory = FreshDirectory("varno-cookies-");
  std::filesystem::current_path(directory);
  std::ofstream(directory / "httpclient.cookies")
      << "# Netscape HTTP Cookie File\n"
      << "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc123\n";
  {
    HttpClientProxy proxy({sim_->business_url(), false, kLimitSeconds},
                          nullptr);
    proxy.Post(kEchoRequest, nullptr);
    // Gone from the disk, still in the handle.
    std::filesystem::remove(directory / "httpclient.cookies");
    proxy.Post(kEchoRequest, nullptr);
  }
  // A new handle finds no file any more.
  HttpClientProxy fresh({sim_->business_url(), false, kLimitSeconds}, nullptr);
  fresh.Post(kEchoRequest, nullptr);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(directory);

  const std::vector<SimRequest> journal = Journal();
  ASSERT_EQ(3u, journal.size());
  EXPECT_EQ("session=abc123", journal[0].Header("Cookie"));
  EXPECT_EQ("session=abc123", journal[1].Header("Cookie"));
  EXPECT_FALSE(journal[2].HasHeader("Cookie"));
  // Never written back.
  EXPECT_FALSE(std::filesystem::exists(directory / "httpclient.cookies"));
}

TEST_F(ProxyOnTheWire, ACookieSetByTheServiceTravelsWithTheNextPostOnly) {
  // Away from any cookie file, so only the service's cookie can travel.
  const std::filesystem::path previous = std::filesystem::current_path();
  const std::filesystem::path directory = FreshDirectory("varno-cookies-");
  std::filesystem::current_path(directory);
  Json::Value replies;
  replies["F99.00.00.01"]["flag"] = "1";
  replies["F99.00.00.01"]["set_cookie"] = "JSESSIONID=s42; Path=/";
  std::string error;
  const bool set = sim_->SetReplies(replies, &error);
  if (set) {
    HttpClientProxy proxy({sim_->business_url(), false, kLimitSeconds},
                          nullptr);
    proxy.Post(kEchoRequest, nullptr);
    proxy.Post(kEchoRequest, nullptr);
    HttpClientProxy fresh({sim_->business_url(), false, kLimitSeconds},
                          nullptr);
    fresh.Post(kEchoRequest, nullptr);
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(directory);
  ASSERT_TRUE(set) << error;
  ASSERT_TRUE(sim_->ClearReplies(&error)) << error;

  const std::vector<SimRequest> journal = Journal();
  ASSERT_EQ(3u, journal.size());
  EXPECT_FALSE(journal[0].HasHeader("Cookie"));
  EXPECT_EQ("JSESSIONID=s42", journal[1].Header("Cookie"));
  EXPECT_FALSE(journal[2].HasHeader("Cookie"));
}

TEST_F(ProxyOnTheWire, AnswersOfAnyStatusAreTheReplyWhenTheyCanBeRead) {
  struct Case {
    const char* what;
    bool xml;
    SimFault fault;
    std::string reply;
    std::string error;
  };
  SimFault status500;
  status500.status = 500;
  status500.has_body = true;
  status500.body = "{\"cause\":\"internal\"}";
  SimFault xml500 = status500;
  xml500.body = std::string(kSoapDeclaration) +
                "<soap:Envelope><soap:Header/><soap:Body><soap:Fault>"
                "<faultstring><error msg=\"down\"/></faultstring>"
                "</soap:Fault></soap:Body></soap:Envelope>";
  SimFault not_envelope = status500;
  not_envelope.body = "Internal Server Error";
  SimFault html = status500;
  html.status = 503;
  html.body = "<html><body>Service Unavailable</body></html>";
  SimFault empty;
  empty.empty = true;
  SimFault leading_zero;
  leading_zero.has_body = true;
  leading_zero.body = std::string("\0{\"flag\":\"1\"}", 13);
  SimFault small_blocks;
  small_blocks.has_body = true;
  small_blocks.body = "{\"x\":\"" + std::string(4000, 'x') + "\"}";
  small_blocks.chunk_size = 7;
  SimFault xml_blocks = xml500;
  xml_blocks.status = 0;
  xml_blocks.chunk_size = 5;

  const Case cases[] = {
      {"500 with a body", false, status500, status500.body, ""},
      {"500 with a fault envelope", true, xml500,
       "{\"cause\":\"down\",\"data\":{\"xxx\":\"xxx\"},\"flag\":\"0\"}\n", ""},
      {"500 with a text that is no envelope", true, not_envelope, "",
       "Reply is not an envelope (HTTP 500): Internal Server Error"},
      // A page is no reply in either form.
      {"503 with a page, JSON", false, html, "",
       "Reply is not JSON (HTTP 503): " + html.body},
      {"503 with a page, XML", true, html, "",
       "Reply is not an envelope (HTTP 503): " + html.body},
      {"empty body, JSON", false, empty, "", "Empty reply (HTTP 200)"},
      {"empty body, XML", true, empty, "", "Empty reply (HTTP 200)"},
      // Texts end at their first zero byte, so the HIS would read nothing.
      {"a body that starts with a zero byte", false, leading_zero, "",
       "Empty reply (HTTP 200)"},
      {"a reply in many small blocks", false, small_blocks, small_blocks.body,
       ""},
      {"an envelope in many small blocks", true, xml_blocks,
       "{\"cause\":\"down\",\"data\":{\"xxx\":\"xxx\"},\"flag\":\"0\"}\n", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(sim_->SetFault(c.fault)) << c.what;
    HttpClientProxy proxy({sim_->business_url(), c.xml, kLimitSeconds},
                          nullptr);
    std::string error = "stale";
    PostInfo info;
    EXPECT_EQ(c.reply, proxy.Post(kEchoRequest, &error, &info)) << c.what;
    EXPECT_EQ(c.error, error) << c.what;
    EXPECT_TRUE(info.request_sent) << c.what;
  }
}

TEST_F(ProxyOnTheWire, ASuccessAfterAFailureLeavesNoError) {
  HttpClientProxy proxy({sim_->business_url(), false, 1L}, nullptr);
  SimFault slow;
  slow.delay_ms = 3000;
  ASSERT_TRUE(sim_->SetFault(slow));
  std::string error;
  EXPECT_EQ("", proxy.Post(kEchoRequest, &error));
  EXPECT_TRUE(StartsWith(error, "Timeout was reached (")) << error;

  EXPECT_EQ("1", Parsed(proxy.Post(kEchoRequest, &error))["flag"].asString());
  EXPECT_EQ("", error);
}

TEST_F(ProxyOnTheWire, ATimeOutInXmlModeFailsWithoutAReply) {
  HttpClientProxy proxy({sim_->business_url(), true, 1L}, nullptr);
  SimFault slow;
  slow.delay_ms = 3000;
  ASSERT_TRUE(sim_->SetFault(slow));
  std::string error;
  EXPECT_EQ("", proxy.Post(kEchoRequest, &error));
  EXPECT_TRUE(StartsWith(error, "Timeout was reached (")) << error;
}

TEST_F(ProxyOnTheWire, AClosedConnectionIsReportedAndTheNextPostReconnects) {
  HttpClientProxy proxy({sim_->business_url(), false, kLimitSeconds}, nullptr);
  SimFault close;
  close.close = true;
  ASSERT_TRUE(sim_->SetFault(close));
  std::string error;
  // The simulator cuts the answer off after its header.
  EXPECT_EQ("", proxy.Post(kEchoRequest, &error));
  EXPECT_TRUE(StartsWith(error, "Transferred a partial file")) << error;

  EXPECT_EQ("1", Parsed(proxy.Post(kEchoRequest, &error))["flag"].asString());
  EXPECT_EQ("", error);
}

// Faults of the raw server: the part of a body that arrived is never the
// reply, in either form, and libcurl's text names what went wrong.
TEST(ProxyAgainstABrokenServer, APartialAnswerIsAFailure) {
  using End = RawAnswer::End;
  const std::string json =
      "{\"flag\":\"1\",\"data\":{\"x\":\"" + std::string(5000, 'x') + "\"}}";
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  struct Case {
    const char* what;
    RawAnswer answer;
    std::string error;
  };
  auto answer = [](std::string bytes, End end, size_t chunk = 0,
                   int chunk_delay_ms = 0) {
    RawAnswer a;
    a.bytes = std::move(bytes);
    a.end = end;
    a.chunk_size = chunk;
    a.chunk_delay_ms = chunk_delay_ms;
    return a;
  };
  const Case cases[] = {
      // Wine closes a socket whose linger time is zero in order, with FIN,
      // so the peer sees no reset there.
#ifndef _WIN32
      {"reset after 136 of 5000 bytes",
       answer(head + "Content-Length: 5000\r\n\r\n" + json.substr(0, 136),
              End::kReset),
       "Failure when receiving data from the peer"},
#endif
      {"33 of 10000 announced bytes",
       answer(head + "Content-Length: 10000\r\n\r\n" + json.substr(0, 33),
              End::kClose),
       "Transferred a partial file"},
      {"a slow drip past the time limit",
       answer(RawAnswer::Http(200, json), End::kKeepAlive, 1, 100),
       "Timeout was reached"},
      {"silence", answer("", End::kSilent), "Timeout was reached"},
      {"the connection dropped after the request", answer("", End::kClose),
       "Server returned nothing"},
  };
  for (const Case& c : cases) {
    for (bool xml : {false, true}) {
      RawServer server;
      std::string error;
      ASSERT_TRUE(server.Start(&error)) << error;
      server.Add(c.answer);
      HttpClientProxy proxy({server.url(), xml, 1L}, nullptr);
      PostInfo info;
      EXPECT_EQ("", proxy.Post(kEchoRequest, &error, &info)) << c.what << xml;
      EXPECT_TRUE(StartsWith(error, c.error)) << c.what << xml << ": " << error;
      EXPECT_TRUE(info.request_sent) << c.what << xml;
    }
  }
}

// Whatever its status, a body is the reply only when it has the form of one;
// anything else fails with the status and the body's first bytes, made
// printable and valid UTF-8.
TEST(ProxyAgainstABrokenServer, ABodyThatIsNoReplyFailsShowingItsFirstBytes) {
  const std::string page = "<html><head><title>502 Bad Gateway</title>" +
                           std::string(200, 'x') + "</html>";
  struct Case {
    const char* what;
    bool xml;
    int status;
    std::string body;
    // Empty: the body is the reply.
    std::string error;
  };
  const Case cases[] = {
      {"a busy text", false, 503, "service busy",
       "Reply is not JSON (HTTP 503): service busy"},
      {"a refusal in JSON with 503", false, 503,
       "{\"flag\":\"0\",\"cause\":\"busy\"}", ""},
      {"an array between blanks", false, 200, " [1]\r\n", ""},
      {"a long page, its head only", false, 502, page,
       "Reply is not JSON (HTTP 502): " + page.substr(0, 100) + "..."},
      {"control characters and bytes that are not UTF-8", false, 200,
       "busy\r\n\tnow \xFF\xE5\xBF\x99",
       "Reply is not JSON (HTTP 200): busy   now ?\xE5\xBF\x99"},
      {"opened like an object and never closed", false, 200,
       "{\"flag\":", "Reply is not JSON (HTTP 200): {\"flag\":"},
      {"a page where an envelope belongs", true, 500, "<html>down</html>",
       "Reply is not an envelope (HTTP 500): <html>down</html>"},
  };
  for (const Case& c : cases) {
    RawServer server;
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    RawAnswer answer;
    answer.bytes = RawAnswer::Http(c.status, c.body);
    server.Add(answer);
    HttpClientProxy proxy({server.url(), c.xml, kLimitSeconds}, nullptr);
    const std::string reply = proxy.Post(kEchoRequest, &error);
    EXPECT_EQ(c.error, error) << c.what;
    EXPECT_EQ(c.error.empty() ? c.body : "", reply) << c.what;
  }
}

// A processor that cannot read the reply's text names the address it came
// from; libcurl's failures name the address tried. Neither shows a password.
TEST(ProxyAgainstABrokenServer, FailuresNameTheAddressWithoutItsPassword) {
  class Utf8Only : public HttpClientProxy::PostProcessor {
    std::string EncodeRequest(const std::string& request) override {
      return request;
    }
    std::string DecodeReply(const std::string& reply) override {
      return Utf8ToAnsi(reply);
    }
  };
  RawServer server;
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  RawAnswer answer;
  answer.bytes = RawAnswer::Http(200, "{\"cause\":\"\xFF\"}");
  server.Add(answer);
  std::string url = server.url();
  url.insert(url.find("://") + 3, "his:secret@");
  HttpClientProxy proxy({url, false, kLimitSeconds},
                        std::make_unique<Utf8Only>());
  EXPECT_EQ("", proxy.Post(kEchoRequest, &error));
  std::string shown = url;
  shown.replace(shown.find("secret"), 6, "***");
  EXPECT_EQ("bad conversion (the reply from " + shown + " is not UTF-8)",
            error);

  HttpClientProxy refused(
      {"http://his:secret@127.0.0.1:1/service", false, kLimitSeconds}, nullptr);
  EXPECT_EQ("", refused.Post(kEchoRequest, &error));
  EXPECT_TRUE(StartsWith(error, "Couldn't connect to server")) << error;
  EXPECT_NE(std::string::npos,
            error.find(" (address http://his:***@127.0.0.1:1/service)"))
      << error;
  EXPECT_EQ(std::string::npos, error.find("secret")) << error;
}

// A reply over the cap fails, and it fails as soon as the excess arrives: the
// endless reply would otherwise run into the time limit.
TEST(ProxyAgainstABrokenServer, RepliesOverTheCapFail) {
  using End = RawAnswer::End;
  const std::string body = "{\"x\":\"" + std::string(992, 'x') + "\"}";
  ASSERT_EQ(1000u, body.size());
  RawAnswer fits;
  fits.bytes = RawAnswer::Http(200, body);
  RawAnswer announced = fits;
  announced.bytes = RawAnswer::Http(200, body + " ");
  RawAnswer endless;
  endless.bytes = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" +
                  std::string(1 << 20, ' ');
  endless.chunk_size = 512;
  endless.chunk_delay_ms = 20;
  endless.end = End::kClose;
  struct Case {
    const char* what;
    RawAnswer answer;
    std::string reply;
    std::string error;
  };
  const std::string too_large = "Reply too large: more than 1000 bytes";
  const Case cases[] = {
      {"exactly the cap", fits, body, ""},
      {"one byte more, announced", announced, "", too_large},
      {"no length, endless", endless, "", too_large},
  };
  for (const Case& c : cases) {
    RawServer server;
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    server.Add(c.answer);
    HttpClientProxy::Options options{server.url(), false, 10L};
    options.max_reply_bytes = 1000;
    HttpClientProxy proxy(options, nullptr);
    EXPECT_EQ(c.reply, proxy.Post(kEchoRequest, &error)) << c.what;
    EXPECT_TRUE(StartsWith(error, c.error)) << c.what << ": " << error;
    EXPECT_EQ(c.error.empty(), error.empty()) << c.what;
  }
}

// libcurl sends a request again by itself when a reused connection dies
// before any answer byte. The server answers the first post on a kept-alive
// connection and drops it after reading the second; whatever comes next gets
// a 404.
TEST(ProxyAgainstABrokenServer, ForbiddenReuseNeverSendsAPostTwice) {
  for (bool forbid : {false, true}) {
    RawServer server;
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    RawAnswer first;
    first.match = "first";
    first.bytes = RawAnswer::Http(200, "{\"flag\":\"1\"}");
    RawAnswer drop;
    drop.match = "second";
    drop.end = RawAnswer::End::kClose;
    server.Add(first);
    server.Add(drop);
    HttpClientProxy::Options options{server.url(), false, 10L};
    options.reuse = !forbid;
    HttpClientProxy proxy(options, nullptr);
    EXPECT_EQ("{\"flag\":\"1\"}", proxy.Post("{\"n\":\"first\"}", &error));
    PostInfo info;
    proxy.Post("{\"n\":\"second\"}", &error, &info);
    EXPECT_EQ(forbid ? 1 : 2, server.CountRequests("second")) << forbid;
    EXPECT_EQ(2, server.connections()) << forbid;
    if (forbid) {
      EXPECT_TRUE(StartsWith(error, "Server returned nothing")) << error;
      EXPECT_TRUE(info.request_sent);
    }
  }
}

TEST(ProxyAgainstAStoppedServer, ReportsTheFailedConnection) {
  SimulatorProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start("", {}, &error)) << error;
  HttpClientProxy proxy({sim.business_url(), false, kLimitSeconds}, nullptr);
  EXPECT_EQ("1", Parsed(proxy.Post(kEchoRequest, &error))["flag"].asString());
  sim.Stop();
  EXPECT_EQ("", proxy.Post(kEchoRequest, &error));
  EXPECT_TRUE(StartsWith(error, "Couldn't connect to server")) << error;
}

// A self-signed certificate for 127.0.0.1 that no trust store knows.
class SelfSignedFiles {
 public:
  SelfSignedFiles() : directory_(FreshDirectory("varno-proxy-tls-")) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x509 = X509_new();
    bool ok = key != nullptr && x509 != nullptr;
    ok = ok && ASN1_INTEGER_set(X509_get_serialNumber(x509), 1) == 1;
    ok = ok && X509_gmtime_adj(X509_getm_notBefore(x509), -60) != nullptr;
    ok = ok && X509_gmtime_adj(X509_getm_notAfter(x509), 3600) != nullptr;
    ok = ok && X509_set_pubkey(x509, key) == 1;
    X509_NAME* name = ok ? X509_get_subject_name(x509) : nullptr;
    ok = ok && X509_NAME_add_entry_by_txt(
                   name, "CN", MBSTRING_ASC,
                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                   0) == 1;
    ok = ok && X509_set_issuer_name(x509, name) == 1;
    ok = ok && X509_sign(x509, key, EVP_sha256()) > 0;
    if (ok) {
      FILE* file = std::fopen(cert().c_str(), "w");
      ok = file != nullptr && PEM_write_X509(file, x509) == 1;
      if (file != nullptr) ok = std::fclose(file) == 0 && ok;
      file = std::fopen(key_path().c_str(), "w");
      ok = ok && file != nullptr &&
           PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr,
                                nullptr) == 1;
      if (file != nullptr) ok = std::fclose(file) == 0 && ok;
    }
    X509_free(x509);
    EVP_PKEY_free(key);
    ok_ = ok;
  }
  ~SelfSignedFiles() { std::filesystem::remove_all(directory_); }
  SelfSignedFiles(const SelfSignedFiles&) = delete;
  SelfSignedFiles& operator=(const SelfSignedFiles&) = delete;

  bool ok() const { return ok_; }
  std::string cert() const { return (directory_ / "cert.pem").string(); }
  std::string key_path() const { return (directory_ / "key.pem").string(); }

 private:
  std::filesystem::path directory_;
  bool ok_ = false;
};

TEST(ProxyAgainstAnUnknownCertificate, RefusesTheServer) {
  SelfSignedFiles files;
  ASSERT_TRUE(files.ok());
  SimulatorProcess sim;
  std::string error;
  ASSERT_TRUE(sim.StartTls("", files.cert(), files.key_path(), &error))
      << error;
  for (bool xml : {false, true}) {
    HttpClientProxy proxy({sim.business_url(), xml, kLimitSeconds}, nullptr);
    PostInfo info;
    EXPECT_EQ("", proxy.Post(kEchoRequest, &error, &info));
    EXPECT_TRUE(
        StartsWith(error, curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION)))
        << error;
    EXPECT_FALSE(info.request_sent);
  }
  // Nothing reached the service.
  EXPECT_EQ(0u, sim.Journal().size());
}

}  // namespace
}  // namespace comm
