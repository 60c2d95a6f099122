// Cost of a business call through libvarnostandard.so beside a bare libcurl
// post of the same bytes (the body and header lines the library sent) to the
// same simulator, on loopback, in one run.
// The library is loaded the way a HIS loads it (at run time, exports by
// name) from a directory of its own holding the manifest that points it at
// the simulator, and is logged in before the timed calls.
//
// Prints `figure business_vs_bare_1KiB`, `figure business_vs_bare_1MiB`
// (library time / bare time for the same number of calls: 1 means no cost
// over the bare post) and `figure rss_growth_kib_100_to_1000` (resident memory
// growth between the 100th and the 1000th library call of 1 KiB; "n/a" when
// the series stopped before its 1000th call) and `figure
// peak_rss_mib_1MiB_call` (how far one 1 MiB call raises the resident
// high-water mark over the size of the logged-in, idle library, measured in a
// process of its own), `figure fast_call_behind_slow_ratio` (the time of 1 KiB
// calls made while another thread's call waits 2 s for the service, over
// their time alone: 1 means the waiting call holds up nothing) and `figure
// business_4_threads_vs_1` (the throughput of four threads making 1 KiB calls
// over that of one, the simulator answering each after 5 ms as a network
// would: 4 means the calls of the threads run wholly side by side).
//
// The bare post is the baseline the library is held to, which is why this
// program calls libcurl itself.

#include <curl/curl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/exports.h"
#include "common/codec/text.h"
#include "common/platform/codepage.h"
#include "tests/support/simulator.h"

namespace {

namespace fs = std::filesystem;

constexpr char kOrg[] = "bench_org";
constexpr char kOrgPassword[] = "bench-pwd";
constexpr char kFunid[] = "F09.00.00.01";
// The function the simulator answers slowly for the figure of a call behind
// a slow one.
constexpr char kSlowFunid[] = "F09.00.00.02";
// A 1 KiB call takes a fifth of a millisecond, within some tens of
// microseconds of the bare post: where the two processes happen to run
// moves a short series by more than that, so the series is long and
// alternates often.
constexpr int kCalls = 5000;
constexpr int kBlocks = 50;
// The settlement of the journal's figure, which the simulator answers after
// kSettleDelayMs as the centre would at best.
constexpr char kSettleFunid[] = "F09.00.00.03";
constexpr int kSettleDelayMs = 20;
constexpr int kJournalRounds = 12;
constexpr int kJournalCallsPerRound = 15;
// The whole run stays within about two minutes on a loaded machine: the 1 MiB
// series is cut to what fits in this many seconds per side.
constexpr double kLargeBudgetSeconds = 25.0;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A line of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), 0 when it cannot
// be read.
long StatusKib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::char_traits<char>::length(key);
  while (std::getline(status, line)) {
    if (line.compare(0, length, key) == 0) {
      return std::atol(line.c_str() + length);
    }
  }
  return 0;
}

// Resident set of this process in KiB.
long ResidentKib() { return StatusKib("VmRSS:"); }

// A business request of about `size` bytes in UTF-8: the HIS members, a few
// Chinese texts, and padding in `data`.
std::string MakeRequest(size_t size, const char* funid = kFunid) {
  std::string head = std::string("{\"funid\":\"") + funid + "\",\"usr\":\"" +
                     kOrg + "\",\"pwd\":\"" + kOrgPassword +
                     "\",\"data\":{\"akb021\":\"厦门市第一医院\","
                     "\"aka130\":\"门诊\",\"note\":\"";
  std::string tail = "\"}}";
  std::string padding;
  const std::string piece = "收费项目0123456789abcdef;";
  while (head.size() + padding.size() + tail.size() + piece.size() <= size) {
    padding += piece;
  }
  padding.append(size - head.size() - padding.size() - tail.size(), 'x');
  return head + padding + tail;
}

size_t Collect(char* data, size_t size, size_t count, void* reply) {
  static_cast<std::string*>(reply)->append(data, size * count);
  return size * count;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One reused easy handle posting JSON, as a careful client would.
class BarePoster {
 public:
  explicit BarePoster(const std::string& url) : handle_(curl_easy_init()) {
    // The header lines the library sends.
    curl_slist* list =
        curl_slist_append(nullptr, "Content-Type: application/json");
    headers_.reset(list);
    if (list != nullptr) {
      list = curl_slist_append(list, "Accept: application/json");
    }
    ok_ =
        handle_ && list &&
        curl_easy_setopt(handle_.get(), CURLOPT_URL, url.c_str()) == CURLE_OK &&
        curl_easy_setopt(handle_.get(), CURLOPT_HTTPHEADER, list) == CURLE_OK &&
        curl_easy_setopt(handle_.get(), CURLOPT_WRITEFUNCTION, Collect) ==
            CURLE_OK &&
        curl_easy_setopt(handle_.get(), CURLOPT_WRITEDATA, &reply_) ==
            CURLE_OK &&
        curl_easy_setopt(handle_.get(), CURLOPT_POST, 1L) == CURLE_OK;
  }

  bool Post(const std::string& body, std::string* error) {
    reply_.clear();
    if (!ok_ ||
        curl_easy_setopt(handle_.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(body.size())) != CURLE_OK ||
        curl_easy_setopt(handle_.get(), CURLOPT_POSTFIELDS, body.data()) !=
            CURLE_OK) {
      *error = "cannot set up the bare libcurl handle";
      return false;
    }
    CURLcode code = curl_easy_perform(handle_.get());
    if (code != CURLE_OK) {
      *error = curl_easy_strerror(code);
      return false;
    }
    return true;
  }
  const std::string& reply() const { return reply_; }

 private:
  std::unique_ptr<CURL, CurlDeleter> handle_;
  std::unique_ptr<curl_slist, SlistDeleter> headers_;
  std::string reply_;
  bool ok_ = false;
};

class LibraryPoster {
 public:
  LibraryPoster(const varno::cli::Exports* exports, const std::string& body,
                size_t result_size)
      : exports_(exports),
        request_(body.begin(), body.end()),
        result_(result_size),
        error_(64 * 1024) {
    request_.push_back('\0');
  }

  bool Post(std::string* error) {
    // The library reads the request up to its NUL and never writes it; a
    // fresh copy per call is not needed.
    int code = exports_->business_handle(request_.data(),
                                         static_cast<int>(result_.size()),
                                         result_.data(), error_.data());
    if (code != 0) {
      *error = comm::AnsiToUtf8(error_.data());
      return false;
    }
    return true;
  }
  std::string reply() const { return comm::AnsiToUtf8(result_.data()); }

 private:
  const varno::cli::Exports* exports_;
  std::vector<char> request_;
  std::vector<char> result_;
  std::vector<char> error_;
};

struct Series {
  int calls = 0;
  double library_seconds = 0;
  double bare_seconds = 0;
  long rss_at_100 = 0;
  long rss_at_1000 = 0;
};

// `calls` calls of each kind in `kBlocks` alternating blocks, so that
// whatever else the machine does disturbs both alike. Resident memory is read
// after the library's 100th and 1000th call.
bool Measure(BarePoster* bare, LibraryPoster* library, const std::string& body,
             int calls, Series* series, std::string* error) {
  series->calls = calls;
  const int block = std::max(1, calls / kBlocks);
  int library_done = 0;
  int bare_done = 0;
  while (library_done < calls || bare_done < calls) {
    const int bare_block = std::min(block, calls - bare_done);
    Clock::time_point start = Clock::now();
    for (int i = 0; i < bare_block; ++i) {
      if (!bare->Post(body, error)) return false;
    }
    series->bare_seconds += Since(start);
    bare_done += bare_block;

    const int library_block = std::min(block, calls - library_done);
    for (int i = 0; i < library_block; ++i) {
      start = Clock::now();
      bool ok = library->Post(error);
      series->library_seconds += Since(start);
      if (!ok) return false;
      ++library_done;
      if (library_done == 100) series->rss_at_100 = ResidentKib();
      if (library_done == 1000) series->rss_at_1000 = ResidentKib();
    }
  }
  return true;
}

bool LogIn(const varno::cli::Exports& exports, std::string* error) {
  std::vector<char> org(kOrg, kOrg + sizeof(kOrg));
  std::vector<char> password(kOrgPassword, kOrgPassword + sizeof(kOrgPassword));
  std::vector<char> login_error(64 * 1024);
  if (exports.authorization(org.data(), password.data(), login_error.data()) !=
      0) {
    *error = "login failed: " + comm::AnsiToUtf8(login_error.data());
    return false;
  }
  return true;
}

// How far one library call of `request` raises the resident high-water mark,
// in KiB; -1 when it could not be measured. The call runs in a child that
// logs in, sets its buffers up, resets the mark to its resident size and
// makes that one call, so that nothing earlier calls left in the allocator
// hides what a call needs.
long PeakGrowthKib(const varno::cli::Exports& exports,
                   const std::string& request, size_t result_size) {
  int channel[2];
  if (pipe(channel) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    long growth = -1;
    std::string error;
    if (LogIn(exports, &error)) {
      LibraryPoster library(&exports, request, result_size);
      std::ofstream reset("/proc/self/clear_refs");
      reset << "5";
      reset.close();
      const long idle = StatusKib("VmHWM:");
      if (reset && idle > 0 && library.Post(&error)) {
        growth = StatusKib("VmHWM:") - idle;
      }
    }
    if (!error.empty())
      std::fprintf(stderr, "peak measurement: %s\n", error.c_str());
    const ssize_t written = write(channel[1], &growth, sizeof(growth));
    // Nothing of the parent's (the simulator above all) is torn down here.
    _exit(written == sizeof(growth) ? 0 : 1);
  }
  close(channel[1]);
  long growth = -1;
  if (child < 0 ||
      read(channel[0], &growth, sizeof(growth)) != sizeof(growth)) {
    growth = -1;
  }
  close(channel[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return growth;
}

// Seconds `calls` library calls take one after the other; with `each`, the
// time of every call is added to it.
bool TimeCalls(LibraryPoster* library, int calls, double* seconds,
               std::string* error, std::vector<double>* each = nullptr) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    const Clock::time_point call = Clock::now();
    if (!library->Post(error)) return false;
    if (each != nullptr) each->push_back(Since(call));
  }
  *seconds = Since(start);
  return true;
}

// Sorts `values`.
double Median(std::vector<double>* values) {
  std::sort(values->begin(), values->end());
  const size_t n = values->size();
  if (n == 0) return 0;
  return n % 2 == 1 ? (*values)[n / 2]
                    : ((*values)[n / 2 - 1] + (*values)[n / 2]) / 2;
}

// fast_call_behind_slow_ratio: 1 KiB calls alone, then as many while another
// thread's call waits 2 s for the simulator's answer, in alternating rounds;
// the median call of each kind, so that a moment when the machine did other
// work moves neither. The calls of a round behind the slow one start once
// its request reached the simulator, and only those started before its
// answer came count.
bool MeasureBehindSlow(const varno::cli::Exports& exports,
                       varno_test::SimulatorProcess* simulator, double* ratio,
                       std::string* error) {
  constexpr int kRounds = 5;
  constexpr int kCallsPerRound = 500;
  constexpr int kSlowMs = 2000;
  LibraryPoster fast(&exports, comm::Utf8ToAnsi(MakeRequest(1024)), 64 * 1024);
  LibraryPoster slow(&exports, comm::Utf8ToAnsi(MakeRequest(1024, kSlowFunid)),
                     64 * 1024);
  std::vector<double> alone;
  std::vector<double> behind;
  for (int round = 0; round < kRounds; ++round) {
    double seconds = 0;
    if (!TimeCalls(&fast, kCallsPerRound, &seconds, error, &alone)) {
      return false;
    }

    varno_test::SimFault delay;
    delay.funid = kSlowFunid;
    delay.delay_ms = kSlowMs;
    if (!simulator->ClearJournal(error) || !simulator->SetFault(delay, error)) {
      return false;
    }
    std::atomic<bool> slow_done{false};
    std::string slow_error;
    bool slow_ok = false;
    std::thread slow_thread([&] {
      slow_ok = slow.Post(&slow_error);
      slow_done = true;
    });
    bool arrived = false;
    while (!arrived && !slow_done) {
      std::vector<varno_test::SimRequest> seen;
      if (simulator->Journal(&seen, error)) {
        for (const varno_test::SimRequest& entry : seen) {
          arrived = arrived || entry.funid == kSlowFunid;
        }
      }
      if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Only calls started while the slow one still waits count, however
    // long they take: held up behind it, the first would take its 2 s.
    bool timed = true;
    for (int i = 0; i < kCallsPerRound && timed && !slow_done; ++i) {
      const Clock::time_point call = Clock::now();
      timed = fast.Post(error);
      behind.push_back(Since(call));
    }
    slow_thread.join();
    if (!timed) return false;
    if (!slow_ok) {
      *error = "the slow call failed: " + slow_error;
      return false;
    }
    if (!arrived) {
      *error = "the slow request never reached the simulator";
      return false;
    }
  }
  const double alone_median = Median(&alone);
  const double behind_median = Median(&behind);
  std::printf(
      "1 KiB call, median of %zu alone: %.3f ms; of %zu while another "
      "thread's call waits %d ms for the service: %.3f ms\n",
      alone.size(), alone_median * 1000, behind.size(), kSlowMs,
      behind_median * 1000);
  *ratio = behind_median / alone_median;
  return true;
}

// business_4_threads_vs_1: the same number of 1 KiB calls per thread, made by
// one thread and by four at once, in alternating rounds, the simulator
// holding each answer back 5 ms.
bool MeasureThreads(const varno::cli::Exports& exports,
                    varno_test::SimulatorProcess* simulator, double* ratio,
                    std::string* error) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 3;
  constexpr int kCallsPerThread = 200;
  varno_test::SimFault network;
  network.funid = kFunid;
  network.delay_ms = 5;
  network.count = 0;
  if (!simulator->SetFault(network, error)) return false;
  const std::string body = comm::Utf8ToAnsi(MakeRequest(1024));
  std::vector<std::unique_ptr<LibraryPoster>> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.push_back(
        std::make_unique<LibraryPoster>(&exports, body, 64 * 1024));
  }
  double one = 0;
  double four = 0;
  bool ok = true;
  for (int round = 0; round < kRounds && ok; ++round) {
    double seconds = 0;
    ok = TimeCalls(posters[0].get(), kCallsPerThread, &seconds, error);
    one += seconds;

    std::atomic<int> ready{0};
    std::atomic<bool> failed{false};
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    Clock::time_point start;
    for (int t = 0; t < kThreads && ok; ++t) {
      threads.emplace_back([&, t] {
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        double ignored = 0;
        if (!TimeCalls(posters[t].get(), kCallsPerThread, &ignored,
                       &errors[t])) {
          failed = true;
        }
      });
    }
    while (ready.load() < kThreads) std::this_thread::yield();
    start = Clock::now();
    for (std::thread& thread : threads) thread.join();
    four += Since(start);
    if (failed) {
      for (const std::string& text : errors) {
        if (!text.empty()) *error = text;
      }
      ok = false;
    }
  }
  std::string ignored;
  simulator->ClearFaults(&ignored);
  if (!ok) return false;
  const double calls = static_cast<double>(kRounds) * kCallsPerThread;
  std::printf(
      "1 KiB calls, answers after 5 ms: one thread %.0f calls/s, four "
      "threads %.0f calls/s\n",
      calls / one, kThreads * calls / four);
  *ratio = (kThreads * calls / four) / (calls / one);
  return true;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A directory of the library's own, as a HIS installation has it: the
// library (a link to the built one), what it loads from its directory, and
// its manifest pointing at the simulator.
bool PrepareLibraryDirectory(const fs::path& directory,
                             const varno_test::SimulatorProcess& simulator,
                             std::string* error,
                             const std::string& more_settings = "") {
  std::error_code failure;
  fs::remove_all(directory, failure);
  fs::create_directories(directory, failure);
  if (failure) {
    *error = "cannot create " + directory.string() + ": " + failure.message();
    return false;
  }
  const fs::path bin = VARNO_BIN_DIR;
  for (const char* name : {"libvarnostandard.so", "libvarno-camera.so",
                           "varno-dialogs", "libqem-certificate.so"}) {
    if (!fs::exists(bin / name)) continue;
    fs::create_symlink(bin / name, directory / name, failure);
    if (failure) {
      *error = "cannot link " + std::string(name) + ": " + failure.message();
      return false;
    }
  }
  std::ofstream manifest(directory / "manifest.json");
  manifest << "{\n  \"main_url\": \"" << simulator.business_url()
           << "\",\n  \"settle_url\": \"" << simulator.settle_url()
           << "\",\n  \"version\": \"v1.0.0\",\n  \"timeout\": \"60\""
           << more_settings << "\n}\n";
  manifest.close();
  if (!manifest) {
    *error = "cannot write the manifest in " + directory.string();
    return false;
  }
  return true;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "bench_business: %s\n", what.c_str());
  return 1;
}

// --settle-worker DIR: a HIS process of its own for the journal's figure,
// since the library reads its settings once per process. It loads DIR's
// library, logs in, settles three times to warm up and says "ready"; then for
// each number N read from its standard input it makes N 1 KiB settlements
// and writes the seconds they took, until its input ends.
int SettleWorker(const std::string& directory) {
  varno::cli::LoadedLibrary loaded;
  std::string error;
  if (!loaded.Load(directory + "/libvarnostandard.so", &error)) {
    return Fail("worker cannot load the library: " + error);
  }
  const varno::cli::Exports& exports = loaded.exports();
  if (exports.settle_handle == nullptr || !LogIn(exports, &error)) {
    return Fail("worker: " + error);
  }
  std::vector<char> request;
  const std::string text = comm::Utf8ToAnsi(MakeRequest(1024, kSettleFunid));
  request.assign(text.begin(), text.end());
  request.push_back('\0');
  std::vector<char> result(64 * 1024);
  std::vector<char> failure(64 * 1024);
  auto settle = [&] {
    return exports.settle_handle(request.data(),
                                 static_cast<int>(result.size()),
                                 result.data(), failure.data()) == 0;
  };
  for (int i = 0; i < 3; ++i) {
    if (!settle()) {
      return Fail("worker settlement: " + comm::AnsiToUtf8(failure.data()));
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);
  int calls = 0;
  while (std::scanf("%d", &calls) == 1) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < calls; ++i) {
      if (!settle()) {
        return Fail("worker settlement: " + comm::AnsiToUtf8(failure.data()));
      }
    }
    std::printf("%.6f\n", Since(start));
    std::fflush(stdout);
  }
  return 0;
}

// One settle worker, talked to over two pipes.
class Worker {
 public:
  ~Worker() {
    if (to_ != nullptr) std::fclose(to_);
    if (from_ != nullptr) std::fclose(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  bool Start(const fs::path& directory, std::string* error) {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
      *error = "no pipe";
      return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      const std::string dir = directory.string();
      execl("/proc/self/exe", "bench_business", "--settle-worker", dir.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
    char line[64] = {0};
    if (pid_ < 0 || from_ == nullptr ||
        std::fgets(line, sizeof(line), from_) == nullptr ||
        std::string(line) != "ready\n") {
      *error = "the worker for " + directory.string() + " did not start";
      return false;
    }
    return true;
  }

  // Seconds `calls` settlements took; negative when the worker failed.
  double Run(int calls) {
    std::fprintf(to_, "%d\n", calls);
    std::fflush(to_);
    double seconds = -1;
    if (std::fscanf(from_, "%lf", &seconds) != 1) return -1;
    return seconds;
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

// settle_journal_overhead_ratio: 1 KiB settlements of a HIS process whose
// library journals them over those of one whose library does not
// ("settle_journal": "off"), the simulator answering each after 20 ms, in
// alternating rounds. The journal lies beside the library, in the build
// tree, on the disk a workstation's journal would be on.
bool MeasureJournal(varno_test::SimulatorProcess* simulator, double* ratio,
                    std::string* error) {
  const fs::path base = fs::path(VARNO_BENCH_DIR);
  const fs::path kept = base / "journal-full";
  const fs::path off = base / "journal-off";
  if (!PrepareLibraryDirectory(kept, *simulator, error) ||
      !PrepareLibraryDirectory(off, *simulator, error,
                               ",\n  \"settle_journal\": \"off\"")) {
    return false;
  }
  varno_test::SimFault delay;
  delay.funid = kSettleFunid;
  delay.delay_ms = kSettleDelayMs;
  delay.count = 0;
  if (!simulator->SetFault(delay, error)) return false;
  Worker journalled;
  Worker plain;
  if (!journalled.Start(kept, error) || !plain.Start(off, error)) return false;
  double journalled_seconds = 0;
  double plain_seconds = 0;
  for (int round = 0; round < kJournalRounds; ++round) {
    // Each side goes first in half of the rounds.
    Worker* first = round % 2 == 0 ? &journalled : &plain;
    Worker* second = round % 2 == 0 ? &plain : &journalled;
    const double a = first->Run(kJournalCallsPerRound);
    const double b = second->Run(kJournalCallsPerRound);
    if (a < 0 || b < 0) {
      *error = "a settle worker failed";
      return false;
    }
    journalled_seconds += round % 2 == 0 ? a : b;
    plain_seconds += round % 2 == 0 ? b : a;
  }
  const int calls = kJournalRounds * kJournalCallsPerRound;
  std::printf(
      "settlements: %d each; with the journal %.3f ms/call, without %.3f "
      "ms/call (the simulator answers after %d ms)\n",
      calls, journalled_seconds * 1000 / calls, plain_seconds * 1000 / calls,
      kSettleDelayMs);
  *ratio = journalled_seconds / plain_seconds;
  return simulator->ClearFaults(error);
}

// `only`: the one size to measure ("1KiB" or "1MiB"), or "threads" for the
// figures of several threads alone; empty for all.
int Run(int forced_calls, const std::string& only) {
  std::string error;
  varno_test::SimulatorProcess simulator;
  if (!simulator.Start(VARNO_BENCH_SCENARIO, {}, &error)) {
    return Fail("cannot start the simulator: " + error);
  }
  if (only == "journal") {
    double ratio = 0;
    if (!MeasureJournal(&simulator, &ratio, &error)) {
      return Fail("journal: " + error);
    }
    std::printf("figure settle_journal_overhead_ratio %.3f\n", ratio);
    return 0;
  }
  const fs::path directory = fs::path(VARNO_BENCH_DIR) / "library";
  if (!PrepareLibraryDirectory(directory, simulator, &error))
    return Fail(error);

  varno::cli::LoadedLibrary loaded;
  if (!loaded.Load((directory / "libvarnostandard.so").string(), &error)) {
    return Fail("cannot load the library: " + error);
  }
  const varno::cli::Exports& exports = loaded.exports();
  if (exports.authorization == nullptr || exports.business_handle == nullptr) {
    return Fail("the library lacks authorization or business_handle");
  }
  // Before this process logs in or calls at all: the child starts from the
  // library as loaded.
  const size_t kLarge = 1024 * 1024;
  const long peak_kib =
      only == "1KiB" || only == "threads"
          ? -1
          : PeakGrowthKib(exports, comm::Utf8ToAnsi(MakeRequest(kLarge)),
                          4 * kLarge + 64 * 1024);
  if (!LogIn(exports, &error)) return Fail(error);

  std::printf("locale character set %s; %s\n",
              comm::platform::HisCharset().c_str(),
              simulator.business_url().c_str());
  BarePoster bare(simulator.business_url());
  double ratios[2] = {0, 0};
  // Stays empty unless both readings were taken: a run cut short of the
  // 1000th call has no figure, and a growth computed from a missing reading
  // would come out negative and read as a met goal.
  std::string rss_growth;
  const size_t sizes[2] = {1024, kLarge};
  const char* names[2] = {"1KiB", "1MiB"};
  for (int s = 0; s < 2; ++s) {
    if (!only.empty() && only != names[s]) continue;
    const std::string body = MakeRequest(sizes[s]);
    // The HIS hands the library its text in the locale's code page.
    LibraryPoster library(&exports, comm::Utf8ToAnsi(body),
                          4 * sizes[s] + 64 * 1024);

    // Warm up both roads and check that they reach the service. The bare
    // post sends the very bytes the library sent: the HIS text lacks the
    // members the library adds (the authorization code, the signature), and
    // the service's work on those would count against the library.
    Clock::time_point start = Clock::now();
    const int warm = 5;
    if (!simulator.ClearJournal(&error)) return Fail(error);
    for (int i = 0; i < warm; ++i) {
      if (!library.Post(&error)) return Fail("business_handle: " + error);
    }
    std::vector<varno_test::SimRequest> sent;
    if (!simulator.Journal(&sent, &error) || sent.empty()) {
      return Fail("cannot read what the library sent: " + error);
    }
    const std::string wire = sent.back().body;
    for (int i = 0; i < warm; ++i) {
      if (!bare.Post(wire, &error)) return Fail("bare post: " + error);
    }
    if (!Contains(bare.reply(), "\"flag\":\"1\"") ||
        !Contains(library.reply(), "\"flag\":\"1\"") ||
        !Contains(library.reply(), "厦门市第一医院")) {
      return Fail(
          "unexpected reply; library: " + library.reply().substr(0, 200) +
          " bare: " + bare.reply().substr(0, 200));
    }
    const double per_pair = Since(start) / warm;
    int calls = forced_calls > 0 ? forced_calls : kCalls;
    if (forced_calls <= 0 && per_pair * kCalls > 2 * kLargeBudgetSeconds) {
      calls =
          std::max(20, static_cast<int>(2 * kLargeBudgetSeconds / per_pair));
      std::printf(
          "note: %s series cut to %d calls of each kind to keep the run "
          "short (%.1f ms per library+bare pair)\n",
          names[s], calls, per_pair * 1000);
    }

    Series series;
    if (!Measure(&bare, &library, wire, calls, &series, &error)) {
      return Fail(std::string(names[s]) + " series: " + error);
    }
    ratios[s] = series.library_seconds / series.bare_seconds;
    std::printf(
        "%s: %d calls each; business_handle %.3f ms/call, bare libcurl "
        "%.3f ms/call\n",
        names[s], calls, series.library_seconds * 1000 / calls,
        series.bare_seconds * 1000 / calls);
    if (s == 0) {
      if (series.rss_at_100 > 0 && series.rss_at_1000 > 0) {
        rss_growth = std::to_string(series.rss_at_1000 - series.rss_at_100);
        std::printf(
            "resident memory at library call 100: %ld KiB, at call "
            "1000: %ld KiB\n",
            series.rss_at_100, series.rss_at_1000);
      } else if (calls < 1000) {
        std::printf(
            "note: only %d library calls of %s ran, fewer than the 1000 the "
            "memory growth is measured over\n",
            calls, names[s]);
      } else {
        std::printf("note: resident memory could not be read\n");
      }
    }
  }
  double journal = 0;
  if (only.empty() && !MeasureJournal(&simulator, &journal, &error)) {
    return Fail("journal: " + error);
  }
  double behind_slow = 0;
  double threads = 0;
  if (only.empty() || only == "threads") {
    if (!MeasureBehindSlow(exports, &simulator, &behind_slow, &error)) {
      return Fail("call behind a slow one: " + error);
    }
    if (!MeasureThreads(exports, &simulator, &threads, &error)) {
      return Fail("four threads: " + error);
    }
  }
  for (int s = 0; s < 2; ++s) {
    if (ratios[s] > 0) {
      std::printf("figure business_vs_bare_%s %.3f\n", names[s], ratios[s]);
    }
  }
  if (behind_slow > 0) {
    std::printf("figure fast_call_behind_slow_ratio %.3f\n", behind_slow);
  }
  if (threads > 0) {
    std::printf("figure business_4_threads_vs_1 %.3f\n", threads);
  }
  if (journal > 0) {
    std::printf("figure settle_journal_overhead_ratio %.3f\n", journal);
  }
  std::printf("figure rss_growth_kib_100_to_1000 %s\n",
              rss_growth.empty() ? "n/a" : rss_growth.c_str());
  if (peak_kib >= 0) {
    std::printf("figure peak_rss_mib_1MiB_call %.2f\n", peak_kib / 1024.0);
  } else {
    std::printf("figure peak_rss_mib_1MiB_call n/a\n");
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

// `--calls N` runs N calls of each kind per size instead of 1000 (and no
// cut), and `--only 1KiB` or `--only 1MiB` one size, for profiling and
// tracing; the figures are then not comparable. `--only threads` measures
// the two figures of several threads alone, `--only journal` the
// settlement journal's.
int main(int argc, char** argv) {
  int forced_calls = 0;
  std::string only;
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (option == "--calls" && !value.empty()) {
      forced_calls = std::atoi(value.c_str());
    } else if (option == "--only" &&
               (value == "1KiB" || value == "1MiB" || value == "threads" ||
                value == "journal")) {
      only = value;
    } else if (option == "--settle-worker" && !value.empty()) {
      return SettleWorker(value);
    } else {
      std::fprintf(stderr,
                   "usage: bench_business [--calls N] [--only "
                   "1KiB|1MiB|threads|journal]\n");
      return 2;
    }
  }
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return Fail("libcurl cannot start");
  }
  // The library and the simulator are gone when Run returns.
  int status = Run(forced_calls, only);
  curl_global_cleanup();
  return status;
}
