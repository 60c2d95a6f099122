// The simulator as a shared server for a HIS test suite: clients that stall
// in the middle of a request, scenario files it must not read, and a journal
// that stays within its bounds however large the requests.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/platform/process.h"
#include "tests/support/simulator.h"
#include "tests/support/temp_directory.h"

namespace {

using varno_test::SimRequest;
using varno_test::SimulatorProcess;

// Owns one socket.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A client that sends the headers of a POST announcing 100 bytes of body,
// then one byte of it, and nothing more.
std::unique_ptr<Socket> OpenStalledRequest(int port) {
  auto socket = std::make_unique<Socket>(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (socket->get() < 0 ||
      connect(socket->get(), reinterpret_cast<sockaddr*>(&address),
              sizeof(address)) != 0) {
    return nullptr;
  }
  const std::string head =
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{";
  if (send(socket->get(), head.data(), head.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(head.size())) {
    return nullptr;
  }
  return socket;
}

// Reads until the server closes the connection; false when it is still open
// after `limit_ms`.
bool ClosedWithin(int fd, int limit_ms) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    if (recv(fd, buffer, sizeof(buffer), 0) <= 0) return true;
  }
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct Outcome {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

// A GET, or a POST of JSON when `body` is given, on a connection of its own.
Outcome Request(const std::string& url, const char* body, long timeout_ms) {
  Outcome out;
  CURL* curl = curl_easy_init();
  curl_slist* headers =
      curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (body != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  out.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  return out;
}

const char kEcho[] = "{\"data\":{\"a\":\"1\"},\"funid\":\"yb01\"}\n";

// The issue HIS developers met: sixteen such clients, as many as there used
// to be workers. They hold their connections for the whole test here (a
// minute of read timeout), so only enough workers can answer the others.
TEST(SimSlowClients, StalledRequestsLeaveHealthAndServiceAnswered) {
  SimulatorProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start("", {"--read-timeout", "60"}, &error)) << error;
  std::vector<std::unique_ptr<Socket>> stalled;
  for (int i = 0; i < 16; ++i) {
    stalled.push_back(OpenStalledRequest(sim.port()));
    ASSERT_NE(stalled.back(), nullptr) << i;
  }

  const Outcome health =
      Request(sim.base_url() + "/_sim/health", nullptr, 10000);
  EXPECT_EQ(health.code, CURLE_OK);
  EXPECT_EQ(health.body, "{\"ok\":true}\n");
  const Outcome echo = Request(sim.business_url(), kEcho, 10000);
  EXPECT_EQ(echo.code, CURLE_OK);
  EXPECT_EQ(echo.status, 200);
  EXPECT_TRUE(sim.Stop());
}

TEST(SimSlowClients, StalledRequestLosesItsConnectionAfterTheReadTimeout) {
  SimulatorProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start("", {}, &error)) << error;
  const std::unique_ptr<Socket> stalled = OpenStalledRequest(sim.port());
  ASSERT_NE(stalled, nullptr);
  // The default read timeout is a few seconds; the bound leaves room for a
  // loaded machine.
  EXPECT_TRUE(ClosedWithin(stalled->get(), 30000));
  EXPECT_TRUE(sim.Stop());
}

// Each request is counted with its body, its parsed request and its reply;
// a large entry keeps only its body (the journal never shows the rest), so
// large echoes weigh their body once and small ones about three times.
TEST(SimJournalBounds, ByteBoundDropsTheOldestEntriesFirst) {
  const struct {
    size_t body_size;
    const char* journal_bytes;
    int posts;
    size_t kept;
  } cases[] = {
      {1536u << 10, "5242880", 5, 3},  // 1.5 MiB each within 5 MiB
      {100000, "1000000", 6, 3},       // ~300 kB each within 1 MB
      {1536u << 10, "1000", 3, 1},     // the newest stays whatever its size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.journal_bytes);
    SimulatorProcess sim;
    std::string error;
    ASSERT_TRUE(sim.Start("", {"--journal-bytes", c.journal_bytes}, &error))
        << error;
    const std::string body = "{\"data\":{\"blob\":\"" +
                             std::string(c.body_size, 'a') +
                             "\"},\"funid\":\"yb01\"}";
    for (int i = 0; i < c.posts; ++i) {
      ASSERT_EQ(Request(sim.business_url(), body.c_str(), 60000).status, 200);
    }
    const std::vector<SimRequest> journal = sim.Journal();
    ASSERT_EQ(journal.size(), c.kept);
    EXPECT_EQ(journal.back().seq, static_cast<unsigned long long>(c.posts));
    EXPECT_EQ(journal.front().seq,
              static_cast<unsigned long long>(c.posts - c.kept + 1));
    EXPECT_EQ(journal.back().body, body);
    EXPECT_TRUE(sim.Stop());
  }
}

// What the program says when it cannot use its scenario file: it ends at
// once with status 1 and the reason, and reads nothing it should not.
TEST(SimScenarioFile, UnusableFilesEndTheStartWithTheirReason) {
  varno_test::TempDirectory directory("varno-sim-scenario");
  ASSERT_FALSE(directory.path().empty());
  const std::string dir = directory.path().string();
  std::ofstream(dir + "/large.json")
      << "{\"cards\":[{\"aaz500\":\"" << std::string(17u << 20, 'C') << "\"}]}";
  ASSERT_EQ(mkfifo((dir + "/fifo.json").c_str(), 0600), 0);
  std::ofstream(dir + "/status.json")
      << R"({"replies":{"yb04.07.01.04":{"flag":"1","status":99999}}})";
  std::ofstream(dir + "/base64.json")
      << R"({"replies":{"yb01":{"raw_base64":"not base64"}}})";

  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"large.json", "or it is larger than 16777216 bytes"},
      // Opening a FIFO without a writer would wait for ever.
      {"fifo.json", "is not a regular file"},
      {"status.json",
       R"(replies["yb04.07.01.04"].status must be an HTTP status from 100 to )"
       "599"},
      {"base64.json", "replies.yb01.raw_base64 is not base64"},
  };
  for (const auto& c : cases) {
    std::string error;
    comm::platform::ProcessLimits limits;
    limits.timeout_ms = 10000;
    comm::platform::ProcessResult result;
    ASSERT_TRUE(
        comm::platform::RunProcess({SimulatorProcess::Program(), "--port", "0",
                                    "--scenario", dir + "/" + c.file},
                                   limits, &result, &error))
        << error;
    EXPECT_EQ(result.status, comm::platform::ProcessStatus::kExited) << c.file;
    EXPECT_EQ(result.exit_code, 1) << c.file;
    EXPECT_NE(result.output.find(c.reason), std::string::npos)
        << c.file << ": " << result.output;
  }
}

}  // namespace
