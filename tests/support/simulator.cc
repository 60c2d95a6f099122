#include "tests/support/simulator.h"

#ifdef _WIN32
#include "tests/support/windows_process.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <httplib.h>
#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/codec/crypto.h"
#include "common/json/json.h"
#include "common/platform/files.h"

#ifndef _WIN32
// Passed to posix_spawn so the simulator inherits this process's current environment, including
// variables the tests have set.
extern char** environ;
#endif

namespace varno_test {
namespace {

// Milliseconds to wait for the port line.
const int kStartLimitMs = 10000;
// Milliseconds the simulator gets to exit after SIGTERM before it is killed.
const int kStopGraceMs = 5000;

// Always false, so callers can return Fail(...) directly; a null error just drops the text.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// ASCII case-insensitive comparison, used for HTTP header names.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

#ifndef _WIN32
// Owns one descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // The descriptor is forgotten after closing, so it is closed at most once and the destructor
  // does nothing after a Reset.
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};
#endif

// Makes a new client for each call. With TLS the server certificate is verified against ca_file.
// Timeouts are 5 seconds to connect and 60 seconds for reads and writes.
std::unique_ptr<httplib::Client> MakeClient(int port, bool tls,
                                            const std::string& ca_file) {
  const std::string url =
      std::string(tls ? "https" : "http") + "://127.0.0.1:" +
      std::to_string(port);
  auto client = std::make_unique<httplib::Client>(url);
  if (tls) {
    client->set_ca_cert_path(ca_file.c_str());
    client->enable_server_certificate_verification(true);
  }
  client->set_connection_timeout(5);
  client->set_read_timeout(60);
  client->set_write_timeout(60);
  return client;
}

}  // namespace

// EVP_DecodeBlock counts padding as zero bytes, so one byte is removed for each trailing '='.
// "QQ==" decodes to 3 bytes and ends as 1. Empty text, text whose length is not a multiple of 4,
// and text OpenSSL rejects all give an empty string.
std::string DecodeBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return "";
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return "";
  size_t size = static_cast<size_t>(n);
  if (text[text.size() - 1] == '=') --size;
  if (text[text.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

// Returns the first header whose name matches, ignoring case; an absent header gives "", so
// HasHeader is needed to tell it from an empty value.
std::string SimRequest::Header(const std::string& name) const {
  for (const auto& h : headers) {
    if (SameName(h.first, name)) return h.second;
  }
  return "";
}

bool SimRequest::HasHeader(const std::string& name) const {
  for (const auto& h : headers) {
    if (SameName(h.first, name)) return true;
  }
  return false;
}

SimulatorProcess::SimulatorProcess() = default;

SimulatorProcess::~SimulatorProcess() { Stop(); }

bool SimulatorProcess::running() const {
#ifdef _WIN32
  return process_ != nullptr;
#else
  return pid_ > 0;
#endif
}

// VARNO_BIN_DIR, when defined at build time, gives the directory; otherwise the bare file name is
// used as it stands.
std::string SimulatorProcess::Program() {
#ifdef _WIN32
  const std::string file = "varno-service-sim.exe";
#else
  const std::string file = "varno-service-sim";
#endif
#ifdef VARNO_BIN_DIR
  return std::string(VARNO_BIN_DIR) + "/" + file;
#else
  return file;
#endif
}

std::string SimulatorProcess::Fixture(const std::string& name) {
#ifdef VARNO_FIXTURE_DIR
  return std::string(VARNO_FIXTURE_DIR) + "/sim/" + name;
#else
  return "tests/fixtures/sim/" + name;
#endif
}

std::string SimulatorProcess::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(port_);
}

// The certificate file is also what later clients verify the server against.
bool SimulatorProcess::StartTls(const std::string& scenario,
                                const std::string& cert,
                                const std::string& key, std::string* error) {
  tls_ = true;
  ca_file_ = cert;
  return Start(scenario, {"--tls-cert", cert, "--tls-key", key}, error);
}

bool SimulatorProcess::Start(const std::string& scenario,
                             const std::vector<std::string>& extra_args,
                             std::string* error) {
  // Adopted state counts as running, so Start and Replay exclude each other until Stop.
  if (running() || adopted_) {
    return Fail(error, "simulator already running");
  }
  // TLS arguments passed straight to Start also switch the clients to HTTPS; a CA file already set
  // by StartTls is kept.
  for (size_t i = 0; i < extra_args.size(); ++i) {
    if (extra_args[i] == "--tls-cert") {
      tls_ = true;
      if (ca_file_.empty() && i + 1 < extra_args.size()) {
        ca_file_ = extra_args[i + 1];
      }
    }
  }
  // Port 0 asks the simulator to pick a port and report it on its first line.
  std::vector<std::string> args = {Program(), "--port", "0"};
  if (!scenario.empty()) {
    args.push_back("--scenario");
    args.push_back(scenario);
  }
  args.insert(args.end(), extra_args.begin(), extra_args.end());
#ifdef _WIN32
  auto process = std::make_unique<WindowsProcess>();
  if (!process->Start(args, {}, "", true, error)) return false;
  process_ = std::move(process);
  std::string line;
  if (!process_->ReadLine(kStartLimitMs, &line, error)) {
    Stop();
    if (error) *error = "simulator did not report its port: " + *error;
    return false;
  }
  // Nothing more is read; later output finds the pipe closed.
  process_->CloseOutput();
#else
  // The pointers point into args, which stays alive until the spawn has run.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child, and dup2 onto stdout makes a descriptor
  // without that flag, so only stdout survives the exec.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return Fail(error, std::string("pipe: ") + std::strerror(errno));
  }
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    return Fail(error, "posix_spawn_file_actions_init failed");
  }
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(),
                             environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return Fail(error, "cannot start " + args[0] + ": " + std::strerror(rc));
  }
  pid_ = pid;
  // Closing the parent's write end leaves the child as the only writer, so read returns 0 if the
  // simulator exits before writing its line.
  write_end.Reset();

  // Read up to the first line, within the time limit.
  std::string line;
  // Each poll waits only for the time left, so the whole wait stays within kStartLimitMs.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(kStartLimitMs);
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      Stop();
      return Fail(error, "simulator did not report its port in time");
    }
    pollfd p{read_end.get(), POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[256];
    const ssize_t n = read(read_end.get(), buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Stop();
      return Fail(error, "simulator ended before listening: " + line);
    }
    line.append(buffer, static_cast<size_t>(n));
  }
  // Anything after the first newline is dropped; read_end closes on return, so the simulator's
  // later output has no reader.
  line.erase(line.find('\n'));
#endif
  const std::string prefix = "listening 127.0.0.1:";
  if (line.compare(0, prefix.size(), prefix) != 0) {
    Stop();
    return Fail(error, "unexpected first line from simulator: " + line);
  }
  port_ = std::atoi(line.c_str() + prefix.size());
  if (port_ <= 0) {
    Stop();
    return Fail(error, "bad port in: " + line);
  }
  return true;
}

// Returns whether the end was clean. An adopted replay has no process, so its state is just
// forgotten.
bool SimulatorProcess::Stop() {
  if (adopted_) {
    adopted_ = false;
    replaying_ = false;
    port_ = 0;
    return true;
  }
#ifdef _WIN32
  if (process_ == nullptr) return true;
  // On Windows, a clean end means the process was still running when it was dropped.
  const bool clean = process_->running();
  process_.reset();
  port_ = 0;
  transcript_.clear();
  return clean;
#else
  if (pid_ <= 0) return true;
  bool clean = false;
  // SIGTERM comes first, with waitpid polled every 10 ms for kStopGraceMs, and only a normal exit
  // with status 0 counts as clean. If kill fails or the grace period runs out, SIGKILL and a
  // blocking wait reap the child.
  if (kill(pid_, SIGTERM) == 0) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(kStopGraceMs);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        pid_ = -1;
        break;
      }
      // Any waitpid error other than EINTR means the child cannot be waited for, so it is
      // forgotten.
      if (done < 0 && errno != EINTR) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  port_ = 0;
  return clean;
#endif
}

// Any status other than 200 is a failure whose error carries the method, path, status and reply
// body.
bool SimulatorProcess::Control(const std::string& method,
                               const std::string& path,
                               const std::string& body, std::string* reply,
                               std::string* error) {
  int status = 0;
  std::string text;
  if (!Request(method, path, body, "application/json", &status, &text, error)) {
    return false;
  }
  if (status != 200) {
    return Fail(error, method + " " + path + ": status " +
                           std::to_string(status) + " " + text);
  }
  if (reply) *reply = text;
  return true;
}

bool SimulatorProcess::Request(const std::string& method,
                               const std::string& path, const std::string& body,
                               const std::string& content_type, int* status,
                               std::string* reply, std::string* error) {
  // Replaying hands out recorded answers in order with no network traffic. Method and path are not
  // compared; they only name the call when the transcript runs out.
  if (replaying_) {
    if (replayed_ >= transcript_.size()) {
      return Fail(error, "the transcript ends before " + method + " " + path);
    }
    const Answer& answer = transcript_[replayed_++];
    if (status) *status = answer.status;
    if (reply) *reply = answer.reply;
    // Fail returns false, so this returns true for a recorded success and sets the error
    // otherwise.
    return answer.ok || Fail(error, answer.error);
  }
  if (!running() && !adopted_) return Fail(error, "simulator not running");
  auto client = MakeClient(port_, tls_, ca_file_);
  // Any method other than GET and DELETE is sent as POST with the body.
  httplib::Result result =
      method == "GET" ? client->Get(path.c_str())
      : method == "DELETE"
          ? client->Delete(path.c_str())
          : client->Post(path.c_str(), body, content_type.c_str());
  Answer answer;
  if (result) {
    answer.ok = true;
    answer.status = result->status;
    answer.reply = result->body;
  } else {
    // Only transport failures such as no connection or a timeout become errors; any HTTP status,
    // even 500, counts as a completed request.
    answer.error =
        method + " " + path + ": " + httplib::to_string(result.error());
  }
#ifdef _WIN32
  // Only there does a test run again in another process (see Replay).
  if (!adopted_) transcript_.push_back(answer);
#endif
  if (status) *status = answer.status;
  if (reply) *reply = answer.reply;
  return answer.ok || Fail(error, answer.error);
}

// Replies are stored as base64 so any bytes survive JSON; the file is replaced atomically so no
// reader sees half a transcript.
bool SimulatorProcess::SaveTranscript(const std::string& path,
                                      std::string* error) const {
  Json::Value all(Json::arrayValue);
  for (const Answer& answer : transcript_) {
    Json::Value item(Json::objectValue);
    item["ok"] = answer.ok;
    item["status"] = answer.status;
    // Replies may be bytes of any code page.
    item["reply_base64"] =
        comm::Base64Encode(answer.reply.data(), answer.reply.size());
    item["error"] = answer.error;
    all.append(item);
  }
  if (!comm::platform::ReplaceFileAtomically(path,
                                             comm::WriteCompactJson(all))) {
    return Fail(error, "cannot write " + path);
  }
  return true;
}

// Adopts the given port and loads the transcript; from then on Request answers only from the
// transcript, and Start refuses until Stop.
bool SimulatorProcess::Replay(int port, const std::string& transcript_path,
                              std::string* error) {
  if (running() || adopted_) return Fail(error, "simulator already running");
  std::string text;
  Json::Value all;
  if (!comm::platform::ReadFileBytes(transcript_path, &text) ||
      !comm::ParseJson(text, &all) || !all.isArray()) {
    return Fail(error, "no transcript in " + transcript_path);
  }
  transcript_.clear();
  for (const Json::Value& item : all) {
    Answer answer;
    answer.ok = item["ok"].asBool();
    answer.status = item["status"].asInt();
    // Missing fields read as false, 0 or empty.
    answer.reply = comm::Base64Decode(item["reply_base64"].asString());
    answer.error = item["error"].asString();
    transcript_.push_back(std::move(answer));
  }
  replayed_ = 0;
  port_ = port;
  adopted_ = true;
  replaying_ = true;
  return true;
}

// out is cleared only after the reply parses, so on failure it keeps its old contents. Headers
// arrive as [name, value] pairs.
bool SimulatorProcess::Journal(std::vector<SimRequest>* out,
                               std::string* error) {
  std::string text;
  if (!Control("GET", "/_sim/journal", "", &text, error)) return false;
  Json::Value all;
  if (!comm::ParseJson(text, &all) || !all.isArray()) {
    return Fail(error, "journal is not a JSON array");
  }
  out->clear();
  for (const Json::Value& item : all) {
    SimRequest r;
    r.seq = item["seq"].asUInt64();
    r.method = item["method"].asString();
    r.path = item["path"].asString();
    r.target = item["target"].asString();
    r.connection = item["connection"].asString();
    for (const Json::Value& h : item["headers"]) {
      r.headers.emplace_back(h[0].asString(), h[1].asString());
    }
    r.body = DecodeBase64(item["body_base64"].asString());
    r.form = item["form"].asString();
    r.funid = item["funid"].asString();
    r.request = item["request"];
    r.deciphered = item["deciphered"];
    r.status = item["status"].asInt();
    r.reply = DecodeBase64(item["reply_base64"].asString());
    r.fault = item["fault"].asString();
    out->push_back(std::move(r));
  }
  return true;
}

// Errors are dropped, so a failure gives an empty list.
std::vector<SimRequest> SimulatorProcess::Journal() {
  std::vector<SimRequest> out;
  Journal(&out, nullptr);
  return out;
}

bool SimulatorProcess::ClearJournal(std::string* error) {
  return Control("DELETE", "/_sim/journal", "", nullptr, error);
}

// Returns -1 on any failure, a value no real count can take.
int SimulatorProcess::CountConnections() {
  std::string text;
  Json::Value value;
  if (!Control("GET", "/_sim/connections", "", &text, nullptr) ||
      !comm::ParseJson(text, &value) || !value.isObject()) {
    return -1;
  }
  return value["distinct"].asInt();
}

// body is sent only when has_body is set, so an empty body override differs from none; funid is
// sent only when non-empty.
bool SimulatorProcess::SetFault(const SimFault& fault, std::string* error) {
  Json::Value value(Json::objectValue);
  value["delay_ms"] = fault.delay_ms;
  value["status"] = fault.status;
  if (fault.has_body) value["body"] = fault.body;
  value["chunk_size"] = static_cast<Json::UInt64>(fault.chunk_size);
  value["chunk_delay_ms"] = fault.chunk_delay_ms;
  value["close"] = fault.close;
  value["empty"] = fault.empty;
  value["count"] = fault.count;
  value["path"] = fault.path;
  if (!fault.funid.empty()) value["funid"] = fault.funid;
  return Control("POST", "/_sim/faults", comm::WriteCompactJson(value),
                 nullptr, error);
}

bool SimulatorProcess::ClearFaults(std::string* error) {
  return Control("DELETE", "/_sim/faults", "", nullptr, error);
}

bool SimulatorProcess::SetReplies(const Json::Value& replies,
                                  std::string* error) {
  return Control("POST", "/_sim/replies", comm::WriteCompactJson(replies),
                 nullptr, error);
}

bool SimulatorProcess::ClearReplies(std::string* error) {
  return Control("DELETE", "/_sim/replies", "", nullptr, error);
}

bool SimulatorProcess::LoadScenarioText(const std::string& text,
                                        std::string* error) {
  return Control("POST", "/_sim/scenario", text, nullptr, error);
}

// Goes through Request, so it is recorded and replayed like the control calls.
bool SimulatorProcess::Post(const std::string& path, const std::string& body,
                            const std::string& content_type, int* status,
                            std::string* reply, std::string* error) {
  return Request("POST", path, body, content_type, status, reply, error);
}

}  // namespace varno_test
