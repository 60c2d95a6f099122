// The proxy against addresses where nothing answers: what it reports, what it
// tells of the request, and that its processor sees no reply when no transfer
// completes.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/codec/text.h"
#include "common/http/HttpClientProxy.h"

namespace comm {
namespace {

const char kMalformedUrl[] = "URL using bad/illegal format or missing URL";
const char kCouldNotConnect[] = "Couldn't connect to server";
// Port 1 on loopback: nothing listens there, so the connection is refused at
// once.
const char kRefusingUrl[] = "http://127.0.0.1:1/service";

// Records what passes through and marks both directions.
class RecordingProcessor : public HttpClientProxy::PostProcessor {
 public:
  explicit RecordingProcessor(std::vector<std::string>* seen) : seen_(seen) {}
  std::string EncodeRequest(const std::string& request) override {
    seen_->push_back("encode:" + request);
    return "{\"encoded\":" + request + "}";
  }
  std::string DecodeReply(const std::string& reply) override {
    seen_->push_back("decode:" + reply);
    return "decoded:" + reply;
  }

 private:
  std::vector<std::string>* seen_;
};

class ThrowingProcessor : public HttpClientProxy::PostProcessor {
 public:
  std::string EncodeRequest(const std::string& request) override {
    throw ConversionError();
  }
  std::string DecodeReply(const std::string& reply) override { return reply; }
};

bool StartsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

TEST(HttpClientProxy, TransferFailuresGiveLibcurlsTextAndAnEmptyReply) {
  struct Case {
    const char* what;
    std::string url;
    bool xml;
    std::string error;
  };
  const Case cases[] = {
      {"empty URL, JSON", "", false, kMalformedUrl},
      {"empty URL, XML", "", true, kMalformedUrl},
      {"refused, JSON", kRefusingUrl, false, kCouldNotConnect},
      {"refused, XML", kRefusingUrl, true, kCouldNotConnect},
      {"unknown scheme", "nothing://127.0.0.1/", false, "Unsupported protocol"},
  };
  for (const Case& c : cases) {
    HttpClientProxy proxy({c.url, c.xml, 5L}, nullptr);
    // Twice: the reused handle fails the same way again.
    for (int round = 0; round < 2; ++round) {
      std::string error = "stale";
      PostInfo info;
      info.status = 99;
      info.request_sent = true;
      EXPECT_EQ("", proxy.Post("{\"funid\":\"F\"}\n", &error, &info)) << c.what;
      // libcurl's text, then its detail.
      EXPECT_TRUE(StartsWith(error, c.error)) << c.what << ": " << error;
      EXPECT_EQ(0, info.status) << c.what;
      // Nothing left this machine: a settlement could not have arrived.
      EXPECT_FALSE(info.request_sent) << c.what;
    }
  }
}

TEST(HttpClientProxy, ProcessorSeesTheRequestButNoFailedReply) {
  for (bool xml : {false, true}) {
    std::vector<std::string> seen;
    HttpClientProxy proxy({kRefusingUrl, xml, 5L},
                          std::make_unique<RecordingProcessor>(&seen));
    std::string error;
    EXPECT_EQ("", proxy.Post("{\"a\":\"1\"}", &error)) << xml;
    EXPECT_TRUE(StartsWith(error, kCouldNotConnect)) << error;
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("encode:{\"a\":\"1\"}", seen[0]);
  }
}

TEST(HttpClientProxy, AThrowingProcessorFailsThePostWithItsText) {
  HttpClientProxy proxy({"", true, 5L}, std::make_unique<ThrowingProcessor>());
  std::string error;
  EXPECT_EQ("", proxy.Post("{}", &error));
  EXPECT_EQ("bad conversion", error);
}

TEST(HttpClientProxy, ErrorMayBeLeftOut) {
  HttpClientProxy proxy({"", true, 5L}, nullptr);
  EXPECT_EQ("", proxy.Post("{}", nullptr));
}

TEST(HttpClientProxy, ANegativeTimeLimitIsRefusedByLibcurl) {
  HttpClientProxy proxy({kRefusingUrl, false, -5L}, nullptr);
  std::string error;
  EXPECT_EQ("", proxy.Post("{}", &error));
  EXPECT_TRUE(StartsWith(error, "A libcurl function was given a bad argument"))
      << error;
}

}  // namespace
}  // namespace comm
