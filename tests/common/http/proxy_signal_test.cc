// A post leaves the host's signal actions as the host set them: a HIS calls
// from several threads, and a library that set SIGPIPE's action around its
// transfers and back would undo, for every other thread, what the host or
// another of its calls had set meanwhile.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/http/HttpClientProxy.h"
#include "tests/support/raw_server.h"

namespace comm {
namespace {

using varno_test::RawAnswer;
using varno_test::RawServer;

void HostHandler(int) {}

TEST(ProxySignals, AnswerAwaitedWithTheHostsSigpipeActionInPlace) {
  RawServer listener;
  std::string error;
  ASSERT_TRUE(listener.Start(&error)) << error;
  RawAnswer answer;
  answer.bytes = RawAnswer::Http(200, "{}", "application/json");
  answer.delay_ms = 1500;
  listener.Add(answer);

  struct sigaction host = {};
  host.sa_handler = HostHandler;
  struct sigaction before = {};
  ASSERT_EQ(0, sigaction(SIGPIPE, &host, &before));

  std::string reply;
  std::thread post([&] {
    HttpClientProxy proxy({listener.url("/service"), false, 30}, nullptr);
    std::string post_error;
    reply = proxy.Post("{\"funid\":\"F99.00.00.01\"}", &post_error);
  });
  // The request has arrived and the answer is held back: the post is in the
  // middle of its transfer.
  for (int i = 0; i < 500 && listener.Requests().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  struct sigaction during = {};
  sigaction(SIGPIPE, nullptr, &during);
  post.join();
  struct sigaction after = {};
  sigaction(SIGPIPE, &before, &after);

  EXPECT_EQ(1u, listener.Requests().size());
  EXPECT_EQ("{}", reply);
  EXPECT_EQ(&HostHandler, during.sa_handler);
  EXPECT_EQ(&HostHandler, after.sa_handler);
}

}  // namespace
}  // namespace comm
