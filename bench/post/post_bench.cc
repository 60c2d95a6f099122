// Posting through HttpClientProxy beside a bare libcurl handle with the same
// options, the envelope round trip beside one jsoncpp parse plus compact write
// of the same JSON, and the connections one proxy opens for a hundred posts.
// Everything runs against the service simulator on loopback, side by side in
// one run.
#include <curl/curl.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/codec/text.h"
#include "common/http/HttpClientProxy.h"
#include "common/json/json.h"
#include "common/soap/soap.h"
#include "tests/support/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kFunid[] = "B00.00.00.01";
constexpr size_t kMegabyte = 1024 * 1024;
constexpr int kRounds = 20;
constexpr int kPostsPerRound = 5;

double Seconds(Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// Sorts `values`.
double Median(std::vector<double>* values) {
  std::sort(values->begin(), values->end());
  const size_t n = values->size();
  return n % 2 == 1 ? (*values)[n / 2]
                    : ((*values)[n / 2 - 1] + (*values)[n / 2]) / 2;
}

// A compact request of exactly `size` bytes.
std::string RequestOfSize(size_t size) {
  const std::string head = std::string("{\"data\":{\"blob\":\"");
  const std::string tail = std::string("\"},\"funid\":\"") + kFunid + "\"}\n";
  std::string text = head;
  text.append(size - head.size() - tail.size(), 'a');
  text.append(tail);
  return text;
}

// The bare handle: every option the proxy gives its handles, set as the
// proxy sets them, so that the figure shows what the proxy adds, not what a
// handle with other options costs: no signals, the cookie engine started
// without the absent cookie file, a share of name look-ups, cookies and TLS
// sessions behind a mutex per kind, the time limit and the connection flags
// set again before each post.
class BarePoster {
 public:
  explicit BarePoster(const std::string& url)
      : share_(curl_share_init()), handle_(curl_easy_init()) {
    CURLSH* share = share_.get();
    CURL* h = handle_.get();
    const bool cookie_file = std::ifstream("httpclient.cookies").good();
    ok_ =
        share != nullptr && h != nullptr &&
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &BarePoster::Lock) ==
            CURLSHE_OK &&
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &BarePoster::Unlock) ==
            CURLSHE_OK &&
        curl_share_setopt(share, CURLSHOPT_USERDATA,
                          static_cast<void*>(this)) == CURLSHE_OK &&
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) ==
            CURLSHE_OK &&
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) ==
            CURLSHE_OK &&
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) ==
            CURLSHE_OK &&
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorDetail_) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HEADER, 0L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_VERBOSE, 0L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SHARE, share) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_COOKIEFILE,
                         cookie_file ? "httpclient.cookies" : "") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &BarePoster::Collect) ==
            CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply_) == CURLE_OK;
  }
  ~BarePoster() {
    // The handle before the share it uses.
    handle_.reset();
    curl_slist_free_all(headers_);
  }
  BarePoster(const BarePoster&) = delete;
  BarePoster& operator=(const BarePoster&) = delete;

  bool Post(const std::string& body) {
    if (!ok_) return false;
    curl_slist_free_all(headers_);
    headers_ = nullptr;
    const std::string length = "Content-Length:" + std::to_string(body.size());
    for (const char* line :
         {"Accept: application/json", "Content-Type: application/json",
          "charset=UTF-8", length.c_str()}) {
      curl_slist* grown = curl_slist_append(headers_, line);
      if (grown == nullptr) return false;
      headers_ = grown;
    }
    reply_.clear();
    CURL* h = handle_.get();
    return curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                            static_cast<curl_off_t>(body.size())) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str()) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_TIMEOUT, 180L) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 0L) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 0L) == CURLE_OK &&
           curl_easy_perform(h) == CURLE_OK && !reply_.empty();
  }

 private:
  struct Cleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  struct ShareCleanup {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
  };
  static size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  }
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<BarePoster*>(self)->mutexes_[data % CURL_LOCK_DATA_LAST].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<BarePoster*>(self)
        ->mutexes_[data % CURL_LOCK_DATA_LAST]
        .unlock();
  }

  std::mutex mutexes_[CURL_LOCK_DATA_LAST];
  std::unique_ptr<CURLSH, ShareCleanup> share_;
  std::unique_ptr<CURL, Cleanup> handle_;
  curl_slist* headers_ = nullptr;
  std::string reply_;
  char errorDetail_[CURL_ERROR_SIZE] = {};
  bool ok_ = false;
};

// Proxy time over bare time for the same posts, interleaved post by post so
// that drift of the machine hits both alike.
bool MeasurePosts(varno_test::SimulatorProcess* sim, double* ratio) {
  const std::string body = RequestOfSize(kMegabyte);
  comm::HttpClientProxy proxy({sim->business_url(), false, 180L}, nullptr);
  BarePoster bare(sim->business_url());
  std::string error;
  // Connect both and warm the simulator up before timing.
  if (proxy.Post(body, &error).empty() || !bare.Post(body)) {
    std::fprintf(stderr, "post failed: %s\n", error.c_str());
    return false;
  }
  std::vector<double> proxy_times;
  std::vector<double> bare_times;
  for (int round = 0; round < kRounds; ++round) {
    sim->ClearJournal();
    for (int i = 0; i < kPostsPerRound; ++i) {
      // Alternate who goes first so that neither always meets a freshly
      // idle simulator.
      for (int turn = 0; turn < 2; ++turn) {
        const Clock::time_point start = Clock::now();
        if ((turn + i) % 2 == 0) {
          if (proxy.Post(body, &error).empty() || !error.empty()) return false;
          proxy_times.push_back(Seconds(Clock::now() - start));
        } else {
          if (!bare.Post(body)) return false;
          bare_times.push_back(Seconds(Clock::now() - start));
        }
      }
    }
  }
  // The fastest post of each shows what the client itself costs; the machine
  // is shared, and a post that met a busy moment says nothing about either.
  // Medians are printed beside them.
  const double proxy_median = Median(&proxy_times);
  const double bare_median = Median(&bare_times);
  std::printf(
      "posts of 1 MiB: %zu each; fastest proxy %.2f ms, bare %.2f ms; "
      "median proxy %.2f ms, bare %.2f ms\n",
      proxy_times.size(), proxy_times.front() * 1000, bare_times.front() * 1000,
      proxy_median * 1000, bare_median * 1000);
  *ratio = proxy_times.front() / bare_times.front();
  return true;
}

int CountConnections(varno_test::SimulatorProcess* sim) {
  sim->ClearJournal();
  comm::HttpClientProxy proxy({sim->business_url(), false, 180L}, nullptr);
  const std::string body = RequestOfSize(256);
  for (int i = 0; i < 100; ++i) {
    std::string error;
    if (proxy.Post(body, &error).empty()) return -1;
  }
  return sim->CountConnections();
}

// One `paralist` of 5000 rows of 20 members, all texts, as settlement
// documents carry them.
std::string SettlementDocument() {
  std::string json =
      "{\"bkeb20\":\"code\",\"data\":{\"akc190\":\"ZY001\","
      "\"feelist\":[";
  for (int row = 0; row < 5000; ++row) {
    if (row != 0) json += ',';
    json += '{';
    for (int member = 0; member < 20; ++member) {
      if (member != 0) json += ',';
      json += "\"akc" + std::to_string(200 + member) + "\":\"" +
              std::to_string(row * 20 + member) + ".50\"";
    }
    json += '}';
  }
  json += "]},\"funid\":\"yb04.07.01.04\"}\n";
  return json;
}

// The envelope round trip over the JSON round trip. The floor is what any
// form of the message costs at least: one jsoncpp parse of the same JSON
// (comm::ParseJson) and one compact write of it (comm::WriteCompactJson).
// The reply side reads the same rows back, as the service would answer them
// in a `resultset`.
bool MeasureSoap(double* ratio) {
  const std::string json = SettlementDocument();
  double soap_best = 1e9;
  double json_best = 1e9;
  for (int i = 0; i < 25; ++i) {
    Clock::time_point start = Clock::now();
    const std::string envelope = comm::JsonToSoap(json);
    Clock::duration soap_time = Clock::now() - start;

    std::string reply = envelope;
    comm::ReplaceAll(reply, "paralist", "resultset");

    start = Clock::now();
    const std::string back = comm::SoapToJson(reply);
    soap_time += Clock::now() - start;

    // The parsed value is released inside the timing, as the converters
    // release theirs.
    start = Clock::now();
    bool ok = false;
    std::string written;
    {
      Json::Value parsed;
      ok = comm::ParseJson(json, &parsed);
      written = comm::WriteCompactJson(parsed);
    }
    const Clock::duration json_time = Clock::now() - start;

    if (!ok || back.size() < json.size() / 2 || written.empty()) return false;
    soap_best = std::min(soap_best, Seconds(soap_time));
    json_best = std::min(json_best, Seconds(json_time));
  }
  std::printf(
      "settlement document %zu bytes: envelope round trip %.1f ms, "
      "JSON round trip %.1f ms\n",
      json.size(), soap_best * 1000, json_best * 1000);
  *ratio = soap_best / json_best;
  return true;
}

}  // namespace

int main() {
  double soap_ratio = 0;
  if (!MeasureSoap(&soap_ratio)) {
    std::fprintf(stderr, "envelope round trip failed\n");
    return 1;
  }

  varno_test::SimulatorProcess sim;
  std::string error;
  if (!sim.Start("", {}, &error)) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    return 1;
  }
  Json::Value replies;
  replies[kFunid]["flag"] = "1";
  replies[kFunid]["cause"] = "";
  if (!sim.SetReplies(replies, &error)) {
    std::fprintf(stderr, "simulator replies: %s\n", error.c_str());
    return 1;
  }
  double post_ratio = 0;
  if (!MeasurePosts(&sim, &post_ratio)) {
    std::fprintf(stderr, "posting failed\n");
    return 1;
  }
  const int connections = CountConnections(&sim);
  sim.ClearJournal();

  std::printf("figure proxy_vs_bare_1MiB %.3f\n", post_ratio);
  std::printf("figure soap_roundtrip_vs_json_roundtrip %.3f\n", soap_ratio);
  std::printf("figure connections_per_100_posts %d\n", connections);
  return connections == 1 ? 0 : 1;
}
