/*
 * Serves scripted HTTP/1.1 answers on a loopback port and relays every other request. Start binds
 * and launches the accept thread, which gives each connection its own worker running Serve. Serve
 * reads one whole request, logs it, then either writes the first matching scripted answer (Take,
 * then Answer) or passes the request on (Relay). The answer list, request log, worker list and
 * open descriptors are shared under mutex_. The reading loops check stopping_ between polls, and
 * the destructor sets it before joining the threads and shutting the open connections down.
 */
#include "tests/support/raw_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace varno_test {
namespace {

// Each wait for readability lasts at most this many milliseconds, so the polling loops notice
// stopping_ within about one interval.
constexpr int kPollMs = 50;

// The few socket calls whose form differs on Windows. Socket handles are
// kept as int there too: Winsock's are small kernel handle values.
#ifdef _WIN32
using ssize_t = int;
constexpr int kNoSignal = 0;  // Winsock raises no signal on a broken pipe
constexpr int kShutBoth = SD_BOTH;
// Returns -1 when Winsock could not be started or no socket was made, the same failure value as
// the POSIX form.
int OpenSocket() {
  // Each process's Winsock is started once; it stays for the program's life.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return -1;
  const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return fd == INVALID_SOCKET ? -1 : static_cast<int>(fd);
}
int AcceptSocket(int listener) {
  const SOCKET fd = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  return fd == INVALID_SOCKET ? -1 : static_cast<int>(fd);
}
void CloseSocket(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }
bool Interrupted() { return false; }
std::string LastSocketError() {
  return "socket error " + std::to_string(WSAGetLastError());
}
#else
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kShutBoth = SHUT_RDWR;
// SOCK_CLOEXEC keeps the listener and its connections out of programs the tests start with exec,
// so no child holds a connection open.
int OpenSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
int AcceptSocket(int listener) {
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
void CloseSocket(int fd) { ::close(fd); }
// Only EINTR counts as retryable; WriteAll and the recv loops retry on it and give up on any other
// failure.
bool Interrupted() { return errno == EINTR; }
std::string LastSocketError() { return std::strerror(errno); }
#endif

// Whether `fd` has something to read within the poll interval.
bool Readable(int fd) {
  pollfd entry{};
  entry.fd = fd;
  entry.events = POLLIN;
#ifdef _WIN32
  return WSAPoll(&entry, 1, kPollMs) > 0;
#else
  return ::poll(&entry, 1, kPollMs) > 0;
#endif
}

void Sleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Header names are matched case-insensitively by lowering the whole head before searching.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(c));
  return text;
}

// The Content-Length of a request head, 0 when there is none.
size_t ContentLength(const std::string& head) {
  const std::string lower = Lower(head);
  // Searching with the leading CRLF limits the match to a header name, never a value or the
  // request line.
  const size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // 17 is the length of "\r\ncontent-length:"; strtoul skips the spaces after the colon and stops
  // at the CR, so "Content-Length: 42\r\n" gives 42.
  return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

// Sends until every byte is gone; a zero or failed send ends it with false, and kNoSignal stops a
// closed peer from raising SIGPIPE on POSIX.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, kNoSignal);
    if (n < 0 && Interrupted()) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The reason phrase is the same for every status; only the code, type and length vary.
std::string RawAnswer::Http(int status, const std::string& body,
                            const std::string& content_type) {
  return "HTTP/1.1 " + std::to_string(status) +
         " Whatever\r\nContent-Type: " + content_type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

// An upstream port of 0 means no upstream, so unmatched requests get a 404.
RawServer::RawServer(int upstream_port) : upstream_port_(upstream_port) {}

// Order matters: joining the acceptor first means no worker or descriptor is added later, and
// shutting each open connection ends its reads so Serve returns and the worker can be joined.
RawServer::~RawServer() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, kShutBoth);
  }
  // Workers only touch the list under the lock, and none is added once the
  // acceptor has ended.
  for (std::thread& worker : workers_) worker.join();
  if (listener_ >= 0) CloseSocket(listener_);
}

// The zeroed address has port 0, so the system picks a free loopback port, which getsockname reads
// back. On failure the error text comes from the last socket call, and listener_ is left for the
// destructor to close.
bool RawServer::Start(std::string* error) {
  listener_ = OpenSocket();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (listener_ < 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address),
                    &length) != 0) {
    if (error != nullptr) *error = LastSocketError();
    return false;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread(&RawServer::AcceptLoop, this);
  // Tests fork a HIS process next; a fork while the thread is still being
  // set up copies the runtime's locks held, and the child (under the
  // sanitizers) waits on them for ever.
  while (!accepting_) std::this_thread::yield();
  return true;
}

std::string RawServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void RawServer::Add(const RawAnswer& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(answer);
}

void RawServer::ClearAnswers() {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.clear();
}

std::vector<std::string> RawServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// A request is counted once however often it contains the text, in head or body.
int RawServer::CountRequests(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(std::count_if(
      requests_.begin(), requests_.end(), [&](const std::string& request) {
        return request.find(text) != std::string::npos;
      }));
}

// accepting_ is set first so Start can return once this thread runs; a failed accept is ignored
// and polling goes on.
void RawServer::AcceptLoop() {
  accepting_ = true;
  while (!stopping_) {
    if (!Readable(listener_)) continue;
    const int fd = AcceptSocket(listener_);
    if (fd < 0) continue;
    // Counted at accept time, before any byte is read, so a connection that sends nothing still
    // counts.
    ++connections_;
    // The lock is held while the worker starts. Every later lock in Serve waits until the fd is
    // listed, so the final erase always finds it.
    std::lock_guard<std::mutex> lock(mutex_);
    open_fds_.push_back(fd);
    workers_.emplace_back(&RawServer::Serve, this, fd);
  }
}

// Serves requests one after another on a kept-alive connection until a read fails or an answer or
// relay says to close. Each request is logged before it is answered, so Requests() shows it even
// when the answer kills the connection.
void RawServer::Serve(int fd) {
  std::string request;
  while (ReadRequest(fd, &request)) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    RawAnswer answer;
    const bool keep =
        Take(request, &answer) ? Answer(fd, answer) : Relay(fd, request);
    if (!keep) break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The fd leaves the list under the lock before it is closed, so the destructor never shuts down
  // a descriptor number that was closed and reused.
  open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
  CloseSocket(fd);
}

// Gathers bytes until the blank line ending the head, then until Content-Length more bytes follow;
// a 120-byte head announcing 30 gives wanted 150. A head with "Expect: 100-continue" gets one
// interim 100 Continue so the client sends its body.
bool RawServer::ReadRequest(int fd, std::string* request) {
  std::string data;
  size_t head_end = std::string::npos;
  size_t wanted = 0;
  bool continued = false;
  char block[16384];
  while (!stopping_) {
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        head_end += 4;
        const std::string head = data.substr(0, head_end);
        wanted = head_end + ContentLength(head);
        if (!continued &&
            Lower(head).find("expect: 100-continue") != std::string::npos) {
          continued = true;
          const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
          if (!WriteAll(fd, kContinue, sizeof(kContinue) - 1)) return false;
        }
      }
    }
    if (head_end != std::string::npos && data.size() >= wanted) {
      *request = data.substr(0, wanted);
      return true;
    }
    // Polling first lets the loop see stopping_ instead of blocking in recv.
    if (!Readable(fd)) continue;
    const ssize_t n = ::recv(fd, block, sizeof(block), 0);
    if (n < 0 && Interrupted()) continue;
    // Zero means the peer closed, so a request cut short yields false, never a partial request.
    if (n <= 0) return false;
    data.append(block, static_cast<size_t>(n));
  }
  return false;
}

// Chooses the first answer, in the order added, whose match occurs in the request and whose count
// is still positive. The copy is taken before the count drops, and an answer that reaches zero is
// erased so later ones become reachable.
bool RawServer::Take(const std::string& request, RawAnswer* answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = answers_.begin(); it != answers_.end(); ++it) {
    if (it->count <= 0 || request.find(it->match) == std::string::npos) {
      continue;
    }
    *answer = *it;
    if (--it->count == 0) answers_.erase(it);
    return true;
  }
  return false;
}

// The delay comes before the first byte. With 10 bytes and chunk_size 4, it writes 4, 4 and 2
// bytes, sleeping chunk_delay_ms between them. True keeps the connection for another request;
// false makes Serve close it.
bool RawServer::Answer(int fd, const RawAnswer& answer) {
  Sleep(answer.delay_ms);
  const size_t step =
      answer.chunk_size == 0 ? answer.bytes.size() : answer.chunk_size;
  // Stopping skips the remaining pieces, but the end mode below still applies.
  for (size_t at = 0; at < answer.bytes.size() && !stopping_; at += step) {
    if (at > 0) Sleep(answer.chunk_delay_ms);
    const size_t n = std::min(step, answer.bytes.size() - at);
    if (!WriteAll(fd, answer.bytes.data() + at, n)) return false;
  }
  switch (answer.end) {
    case RawAnswer::End::kKeepAlive:
      return true;
    case RawAnswer::End::kClose:
      return false;
    case RawAnswer::End::kReset: {
      // A zero linger time makes close() send RST instead of FIN.
      linger abort{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER,
                   reinterpret_cast<const char*>(&abort), sizeof(abort));
      // Serve's close then sends the reset.
      return false;
    }
    // Reads and discards until the client closes or the server stops, so the client sees neither
    // the end of an answer nor a close.
    case RawAnswer::End::kSilent: {
      char ignored[4096];
      while (!stopping_) {
        if (!Readable(fd)) continue;
        if (::recv(fd, ignored, sizeof(ignored), 0) <= 0) break;
      }
      return false;
    }
  }
  return false;
}

// Without an upstream it answers 404 and keeps the connection. Otherwise it opens a fresh upstream
// connection per request and inserts Connection: close after the request line. It copies upstream
// bytes to the client until the upstream ends, then closes the client connection in every case,
// even after a failed connect.
bool RawServer::Relay(int fd, const std::string& request) {
  if (upstream_port_ == 0) {
    const std::string missing = RawAnswer::Http(404, "no answer scripted");
    WriteAll(fd, missing.data(), missing.size());
    return true;
  }
  const int upstream = OpenSocket();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(upstream_port_));
  bool ok = upstream >= 0 &&
            ::connect(upstream, reinterpret_cast<sockaddr*>(&address),
                      sizeof(address)) == 0;
  // The upstream closes after its answer, so the answer ends where the
  // stream does; the client is told to close as well.
  std::string forwarded = request;
  forwarded.insert(forwarded.find("\r\n") + 2, "Connection: close\r\n");
  ok = ok && WriteAll(upstream, forwarded.data(), forwarded.size());
  char block[16384];
  while (ok && !stopping_) {
    const ssize_t n = ::recv(upstream, block, sizeof(block), 0);
    if (n < 0 && Interrupted()) continue;
    if (n <= 0) break;
    ok = WriteAll(fd, block, static_cast<size_t>(n));
  }
  if (upstream >= 0) CloseSocket(upstream);
  return false;
}

}  // namespace varno_test
