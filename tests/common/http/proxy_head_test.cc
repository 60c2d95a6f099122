// The request head exactly as the proxy's bytes arrive at a bare TCP
// listener: the simulator's HTTP library reorders header fields and drops
// lines it cannot parse, so only a raw socket shows the order of the lines,
// the missing blank after "Content-Length:" and the absence of the charset
// line.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "common/http/HttpClientProxy.h"

namespace comm {
namespace {

constexpr long kLimitSeconds = 30;
constexpr int kWaitMilliseconds = 20000;

class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int get() const { return fd_; }

 private:
  int fd_;
};

bool WaitReadable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, kWaitMilliseconds) == 1;
}

// Accepts one connection on loopback, keeps the request head and body it
// carries, answers "{}" and closes. Runs on a thread of its own while the
// test posts.
class OneRequestListener {
 public:
  OneRequestListener() : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof(address);
    ready_ = listener_.get() >= 0 &&
             bind(listener_.get(), reinterpret_cast<sockaddr*>(&address),
                  sizeof(address)) == 0 &&
             listen(listener_.get(), 1) == 0 &&
             getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address),
                         &size) == 0;
    port_ = ntohs(address.sin_port);
    if (ready_) thread_ = std::thread([this] { Serve(); });
  }
  ~OneRequestListener() { Join(); }
  OneRequestListener(const OneRequestListener&) = delete;
  OneRequestListener& operator=(const OneRequestListener&) = delete;

  bool ready() const { return ready_; }
  int port() const { return port_; }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/service";
  }

  // After the post: what arrived.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  const std::string& head() const { return head_; }
  const std::string& body() const { return body_; }

 private:
  void Serve() {
    if (!WaitReadable(listener_.get())) return;
    Socket connection(accept(listener_.get(), nullptr, nullptr));
    if (connection.get() < 0) return;
    std::string received;
    size_t head_end = std::string::npos;
    size_t body_size = 0;
    while (head_end == std::string::npos ||
           received.size() < head_end + body_size) {
      if (!WaitReadable(connection.get())) return;
      char buffer[4096];
      const ssize_t n = recv(connection.get(), buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
      if (head_end == std::string::npos) {
        const size_t blank = received.find("\r\n\r\n");
        if (blank == std::string::npos) continue;
        head_end = blank + 4;
        const size_t length = received.find("\r\nContent-Length:");
        if (length != std::string::npos && length < blank) {
          body_size = std::strtoul(received.c_str() + length + 17, nullptr, 10);
        }
      }
    }
    if (head_end == std::string::npos) return;
    head_ = received.substr(0, head_end);
    body_ = received.substr(head_end);
    const char reply[] =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
        "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
    // The answer only lets the post complete; its fate is not under test.
    (void)send(connection.get(), reply, sizeof(reply) - 1, MSG_NOSIGNAL);
  }

  Socket listener_;
  bool ready_ = false;
  int port_ = 0;
  std::thread thread_;
  std::string head_;
  std::string body_;
};

TEST(ProxyRequestHead, ExactLinesInOrderForBothForms) {
  const std::string json_request = "{\"data\":{},\"funid\":\"F99.00.00.01\"}\n";
  for (const bool xml : {false, true}) {
    OneRequestListener listener;
    ASSERT_TRUE(listener.ready());
    {
      HttpClientProxy proxy(listener.url(), xml, kLimitSeconds, nullptr);
      std::string error = "stale";
      proxy.Post(json_request, &error);
      EXPECT_EQ("", error) << xml;
    }
    listener.Join();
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
        std::to_string(listener.body().size()) + "\r\n\r\n";
    EXPECT_EQ(expected, listener.head()) << xml;
    EXPECT_EQ(std::string::npos, listener.head().find("charset")) << xml;
    if (xml) {
      EXPECT_EQ(0u, listener.body().find('<'));
    } else {
      EXPECT_EQ(json_request, listener.body());
    }
  }
}

}  // namespace
}  // namespace comm
