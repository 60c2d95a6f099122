// varno-service-sim: a local stand-in for the central insurance service.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>
#include <thread>

#include "sim/service/scenario.h"
#include "sim/service/server.h"

namespace {

// Set by the handler on whichever thread the signal lands, read by the main
// thread: a lock-free atomic, which a handler may write and another thread
// may read.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

// Only stores the number. The stop itself runs on the watcher thread, since a signal handler may
// do little beyond touching a lock-free atomic.
void OnSignal(int number) { g_signal = number; }

// Printed by --help directly before ScenarioHelp(), which supplies the member table introduced by
// the last paragraph.
const char kHelp[] = R"(usage: varno-service-sim [options]

Plays the central insurance service on 127.0.0.1 for development and tests.

Options:
  --port N            port to listen on; 0 (default) lets the system choose.
                      Once listening, one line "listening 127.0.0.1:PORT" is
                      written to stdout and flushed.
  --scenario FILE     scenario file (JSON): organisations, users, cards,
                      certificates, review states, canned replies, faults
                      (every member below). An unknown member stops the
                      start with its place and the nearest known member;
                      so does a canned status outside 100 to 599 or a
                      base64 member that is not base64. A regular file of
                      at most 16 MiB. Without one the service knows nobody
                      and echoes business requests.
  --tls-cert FILE     serve HTTPS with this PEM certificate ...
  --tls-key FILE      ... and this PEM private key (both or neither).
  --field-key TEXT    key of the field cipher (default "qmzrtkwp"); the
                      scenario's "field_key" wins over it.
  --plain-fields      readable echoes: a business request's enciphered
                      identity fields (aac003, aac002, aaz500, baz550) come
                      back deciphered instead of as received. Off by default
                      (a real service never echoes); the scenario's
                      "plain_fields" wins over it.
  --journal-limit N   keep at most N journal entries (default 10000).
  --journal-bytes N   keep at most about N bytes of bodies, replies and
                      parsed requests in the journal (default 268435456);
                      the oldest entries go first, the newest always stays.
  --threads N         worker threads, one per open connection (default 64).
  --payload-limit N   largest request body in bytes (default 67108864).
  --keep-alive S      seconds an idle connection is kept (default 10).
  --read-timeout S    seconds a client may send nothing while its request
                      line, headers or body are read; then its connection
                      is closed, so a stalled client holds a worker no
                      longer (default 5).
  --help              this text.

Addresses:
  POST /settle...     settlement: JSON, or the XML envelope carrying UTF-8
                      bytes under its GB2312 declaration; XML replies in UTF-8.
  POST any other path business and every other function: JSON (UTF-8), or
                      the XML envelope in GBK; XML replies in GBK.
  A body whose first non-blank byte is "<" is the XML envelope, anything else
  JSON; the reply takes the request's form.

Functions (by funid; the test environment's rewrite, "T" for "F", "test"
for "yb", ".test" after "public_type.", is undone first):
  F04.10.04.05  organisation login: data.usr field-enciphered, data.pwd MD5
  F04.10.04.01  operator login by data.bka540 kinds: 1xxxxxxx password,
                x1xxxxxx card (data.aaz500), xx1xxxxx face (data.bkeb19)
  F04.02.01.20  card-number query (data.aaz500)
  F12.02.01.01  password change (data.usr, oldpwd, newpwd as MD5)
  N03.00.01.12  certificate decoding: data.identity_token = AES of the
                identity with the first 8 digits of MD5(orgId) as key text
  N19.11.23.01  access report
  F00.00.00.00  tool login; F04.13.01.14 review status; F04.13.01.15
                declaration (a declared computer reads as declared after)
  anything else echoes data with flag "1" (settlement too, without the
  library's signature acsign), unless the scenario's "replies" or
  POST /_sim/replies give a canned answer.
  Refusals are flag "0" with a Chinese cause.

Control (tests):
  GET    /_sim/journal      JSON array of every request: seq, method, path,
                            target, connection (remote address:port),
                            headers ([name, value] as parsed), body_base64,
                            body_text (when UTF-8), form, funid, request,
                            deciphered, status (as sent, a fault's
                            included), reply_base64, fault; bodies over
                            1 MiB keep body_base64 and body_size only (no
                            body_text, request or reply_base64), replies
                            over 1 MiB reply_size only; bounded by
                            --journal-limit and --journal-bytes
  DELETE /_sim/journal      forget them
  GET    /_sim/connections  {"distinct":N,"connections":[...]}
  POST   /_sim/faults       one fault object or an array of them, applied to
                            the next service requests in order, before the
                            scenario's faults:
                            {"delay_ms":N, "status":S, "body":"text" or
                            "body_base64":"...", "empty":true,
                            "chunk_size":N, "chunk_delay_ms":N,
                            "close":true, "count":K (0: every one),
                            "path":"/prefix", "funid":"F04.10.04.05"}
                            (400 naming an unknown or bad member)
  DELETE /_sim/faults       drop pending faults, the scenario's too
  POST   /_sim/replies      {"FUNID": canned answer, ...} (forms below);
                            400 naming an unknown member
  DELETE /_sim/replies      drop canned answers, those of the scenario too
  POST   /_sim/scenario     replace the scenario (body: scenario JSON, checked
                            as --scenario; 400 with the error) and forget
                            run-time state
  GET    /_sim/health       {"ok":true}

SIGTERM or SIGINT stops the server.

Scenario members, with an example value each (every member is optional; only
cards, a certificate's identity and data, and the canned bodies hold members
of your own):
)";

// Accepts only a whole integer within [low, high], both ends included. For a port, "8080" passes;
// "80a" fails because stol used two of its three characters; "70000" fails the range; "x" makes
// stol throw, which is caught. *out is left alone on every failure. Leading blanks are skipped by
// stol and so accepted.
bool ReadNumber(const std::string& text, long low, long high, long* out) {
  try {
    size_t used = 0;
    const long value = std::stol(text, &used);
    if (used != text.size() || value < low || value > high) return false;
    *out = value;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  sim::ServerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // --help wins wherever it stands, even after options already read, and ends the program with
    // status 0 without starting anything.
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp << sim::ScenarioHelp();
      return 0;
    }
    // The only option that takes no value.
    if (arg == "--plain-fields") {
      options.plain_fields = true;
      continue;
    }
    // Every other argument needs a value after it. A last argument without one, known or not, ends
    // the program here with status 2.
    if (i + 1 >= argc) {
      std::cerr << "varno-service-sim: " << arg
                << " needs a value or is unknown; see --help\n";
      return 2;
    }
    // Consumes the value, so the loop resumes at the next option.
    const std::string value = argv[++i];
    long number = 0;
    bool ok = true;
    // number is stored before ok is looked at. A bad value never reaches the server, because the
    // check after the chain exits first.
    if (arg == "--port") {
      // 0 lets the system pick the port, which server.port() reports once Start has succeeded.
      ok = ReadNumber(value, 0, 65535, &number);
      options.port = static_cast<int>(number);
    } else if (arg == "--scenario") {
      options.scenario_path = value;
    } else if (arg == "--tls-cert") {
      options.tls_cert = value;
    } else if (arg == "--tls-key") {
      options.tls_key = value;
    } else if (arg == "--field-key") {
      options.field_key = value;
    } else if (arg == "--journal-limit") {
      ok = ReadNumber(value, 1, 100000000, &number);
      options.journal_limit = static_cast<size_t>(number);
    } else if (arg == "--journal-bytes") {
      ok = ReadNumber(value, 1, std::numeric_limits<long>::max(), &number);
      options.journal_bytes = static_cast<size_t>(number);
    } else if (arg == "--threads") {
      ok = ReadNumber(value, 1, 1024, &number);
      options.threads = static_cast<size_t>(number);
    } else if (arg == "--payload-limit") {
      ok = ReadNumber(value, 1, 1L << 34, &number);
      options.payload_limit = static_cast<size_t>(number);
    } else if (arg == "--keep-alive") {
      ok = ReadNumber(value, 1, 3600, &number);
      options.keep_alive_seconds = static_cast<int>(number);
    } else if (arg == "--read-timeout") {
      ok = ReadNumber(value, 1, 3600, &number);
      options.read_timeout_seconds = static_cast<int>(number);
    } else {
      std::cerr << "varno-service-sim: unknown option " << arg
                << "; see --help\n";
      return 2;
    }
    // Usage errors exit with status 2; a failed start below exits with 1.
    if (!ok) {
      std::cerr << "varno-service-sim: bad value for " << arg << ": " << value
                << "\n";
      return 2;
    }
  }

  // Start must succeed before the port is known and printed. The handlers below are installed only
  // afterwards, so a signal during start takes its default action.
  sim::SimServer server(options);
  std::string error;
  if (!server.Start(&error)) {
    std::cerr << "varno-service-sim: " << error << "\n";
    return 1;
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
#ifdef SIGPIPE
  // Ignoring SIGPIPE keeps the process alive when it writes to a client that closed early; the
  // write fails instead.
  std::signal(SIGPIPE, SIG_IGN);
#endif

  // Set once Run has returned. The watcher then neither stops the server nor forces an exit.
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    // Polls every 20 ms, because the handler only sets g_signal and wakes nothing.
    while (!done && g_signal == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done) return;
    // Reached only after a signal; asks Run to return.
    server.Stop();
    // Idle keep-alive connections hold their worker until they time out;
    // a stop request must not wait for them.
    for (int i = 0; i < 50 && !done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // _Exit ends the process at once with status 0, as for a normal stop, and skips destructors
    // and stream flushing. The listening line was already flushed by std::endl.
    if (!done) std::_Exit(0);
  });

  // std::endl flushes, so a test reading stdout sees this line as soon as the server listens.
  std::cout << "listening 127.0.0.1:" << server.port() << std::endl;
  // Blocks until the server stops, either by itself or through the watcher's Stop.
  const bool served = server.Run();
  done = true;
  // Joined before main returns, since destroying a joinable std::thread terminates the program.
  watcher.join();
  // A stop by signal counts as success even when Run reports failure; otherwise Run's own result
  // decides between 0 and 1.
  return served || g_signal != 0 ? 0 : 1;
}
