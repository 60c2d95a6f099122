// The request head exactly as the proxy's bytes arrive at a bare TCP
// listener: the simulator's HTTP library reorders header fields and drops
// lines it cannot parse, so only a raw socket shows the order of the lines,
// the missing blank after "Content-Length:" and the absence of the charset
// line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/http/HttpClientProxy.h"
#include "tests/support/raw_server.h"

namespace comm {
namespace {

using varno_test::RawAnswer;
using varno_test::RawServer;

constexpr long kLimitSeconds = 30;

TEST(ProxyRequestHead, ExactLinesInOrderForBothForms) {
  const std::string json_request = "{\"data\":{},\"funid\":\"F99.00.00.01\"}\n";
  for (const bool xml : {false, true}) {
    RawServer listener;
    std::string error;
    ASSERT_TRUE(listener.Start(&error)) << error;
    // The answer only lets the post complete; its fate is not under test.
    RawAnswer answer;
    answer.bytes = RawAnswer::Http(200, "{}", "application/json");
    answer.end = RawAnswer::End::kClose;
    listener.Add(answer);
    {
      HttpClientProxy proxy({listener.url("/service"), xml, kLimitSeconds},
                            nullptr);
      proxy.Post(json_request, &error);
    }
    const std::vector<std::string> requests = listener.Requests();
    ASSERT_EQ(1u, requests.size()) << xml;
    const size_t head_end = requests[0].find("\r\n\r\n") + 4;
    const std::string head = requests[0].substr(0, head_end);
    const std::string body = requests[0].substr(head_end);
    const char* const type = xml ? "text/xml" : "application/json";
    // No blank after "Content-Length:", no default "Accept: */*", and no line
    // for the charset: libcurl sends no header line without a colon.
    const std::string expected =
        "POST /service HTTP/1.1\r\n"
        "Host: 127.0.0.1:" +
        std::to_string(listener.port()) +
        "\r\n"
        "Accept: " +
        type +
        "\r\n"
        "Content-Type: " +
        type +
        "\r\n"
        "Content-Length:" +
        std::to_string(body.size()) + "\r\n\r\n";
    EXPECT_EQ(expected, head) << xml;
    EXPECT_EQ(std::string::npos, head.find("charset")) << xml;
    if (xml) {
      EXPECT_EQ(0u, body.find('<'));
    } else {
      EXPECT_EQ(json_request, body);
    }
  }
}

}  // namespace
}  // namespace comm
