#ifndef TESTS_SUPPORT_RAW_SERVER_H_
#define TESTS_SUPPORT_RAW_SERVER_H_

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varno_test {

// What the raw server does with one request, once it has read it whole.
struct RawAnswer {
  enum class End {
    kKeepAlive,  // wait for the next request on the same connection
    kClose,      // close the connection (an orderly FIN)
    kReset,      // abort the connection (RST)
    kSilent,     // write nothing more and hold the connection until closed
  };
  // Requests whose head or body contain this text get the answer; empty
  // matches every request.
  std::string match;
  // How many requests it answers before it is used up.
  int count = 1;
  int delay_ms = 0;
  // Written as given: status line, header, body (possibly cut short).
  std::string bytes;
  // 0: one write; else pieces of this many bytes, `chunk_delay_ms` apart.
  size_t chunk_size = 0;
  int chunk_delay_ms = 0;
  End end = End::kKeepAlive;

  // A complete answer with a correct Content-Length.
  static std::string Http(int status, const std::string& body,
                          const std::string& content_type = "text/plain");
};

// A loopback HTTP/1.1 server on a port of its own, for the faults the service
// simulator cannot produce: a reset in the middle of a body, a body shorter
// than announced, a connection dropped after the request without a word. A
// request that no scripted answer matches is relayed to `upstream_port` (the
// simulator) when one is given, else answered 404. Threads of its own
// (one to accept, one per connection), stopped and joined by the destructor;
// the scripting and reading members may be called from the test's thread at
// any time.
class RawServer {
 public:
  explicit RawServer(int upstream_port = 0);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  bool Start(std::string* error);
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(const std::string& path = "/") const;

  // Scripted answers are tried in the order they were added.
  void Add(const RawAnswer& answer);
  void ClearAnswers();

  // Every request read so far, head and body, in arrival order.
  std::vector<std::string> Requests() const;
  // How many of them contain `text`.
  int CountRequests(const std::string& text) const;
  int connections() const { return connections_; }

 private:
  void AcceptLoop();
  void Serve(int fd);
  // False when the connection ended or the server stops.
  bool ReadRequest(int fd, std::string* request);
  bool Answer(int fd, const RawAnswer& answer);
  bool Relay(int fd, const std::string& request);
  bool Take(const std::string& request, RawAnswer* answer);

  const int upstream_port_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> accepting_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<int> open_fds_;
  std::vector<RawAnswer> answers_;
  std::vector<std::string> requests_;
};

}  // namespace varno_test

#endif  // TESTS_SUPPORT_RAW_SERVER_H_
