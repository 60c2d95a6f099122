#ifndef TESTS_SUPPORT_SIMULATOR_H_
#define TESTS_SUPPORT_SIMULATOR_H_

#include <json/json.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace varno_test {

// One journal entry of the simulator, bodies decoded to their raw bytes.
struct SimRequest {
  unsigned long long seq = 0;
  std::string method;
  std::string path;
  std::string target;
  std::string connection;  // remote address:port of the client connection
  // As the simulator's HTTP library parsed them: ordered by name, and a line
  // without a colon (such as a bare "charset=UTF-8") does not appear.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;   // raw request bytes (GBK stays GBK)
  std::string form;   // "json", "xml" or "invalid"
  std::string funid;
  Json::Value request;     // the request as UTF-8 JSON
  Json::Value deciphered;  // plain texts of the enciphered members
  int status = 0;
  std::string reply;  // raw reply bytes as the service made them
  std::string fault;  // the fault applied (compact JSON), or empty

  // Value of the first header of that name (case-insensitive), or "".
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

// A fault for the next service requests; see the simulator's --help.
struct SimFault {
  int delay_ms = 0;
  int status = 0;
  bool has_body = false;
  std::string body;
  size_t chunk_size = 0;
  int chunk_delay_ms = 0;
  bool close = false;
  bool empty = false;
  int count = 1;  // 0: every matching request
  std::string path;
  std::string funid;  // only requests of this function
};

class WindowsProcess;

// Runs bin/varno-service-sim as a child process for one test (or suite).
// Start waits for its "listening" line; the destructor stops it (SIGTERM,
// then SIGKILL; on Windows, which has no such signal, at once) and reaps it.
// Not thread-safe; the owning test's thread.
class SimulatorProcess {
 public:
  SimulatorProcess();
  ~SimulatorProcess();
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // `scenario` may be empty (no scenario). `extra_args` go to the command
  // line as given, e.g. {"--tls-cert", cert, "--tls-key", key}; with TLS set
  // `ca_file` so that the control requests can verify the server.
  bool Start(const std::string& scenario,
             const std::vector<std::string>& extra_args = {},
             std::string* error = nullptr);
  bool StartTls(const std::string& scenario, const std::string& cert,
                const std::string& key, std::string* error = nullptr);
  // Stops and reaps the child; true when it ended by itself after SIGTERM
  // (on Windows: when it was still running to be ended).
  bool Stop();
  bool running() const;

  // The control requests' answers so far, in order (see Replay), written to
  // `path`; from Start on, they are kept for this.
  bool SaveTranscript(const std::string& path, std::string* error) const;
  // Takes over a simulator that another process of this test started and
  // still owns (a HIS process on Windows runs the test again up to its
  // call): the control requests get the answers of that process's
  // transcript in order, since it made them already, until GoLive(); then
  // they go to the simulator. Stop leaves it running.
  bool Replay(int port, const std::string& transcript_path, std::string* error);
  void GoLive() { replaying_ = false; }

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (https with TLS), no trailing slash.
  std::string base_url() const;
  // The business address and the settlement address.
  std::string business_url() const { return base_url() + "/"; }
  std::string settle_url() const { return base_url() + "/settle"; }

  bool Journal(std::vector<SimRequest>* out, std::string* error = nullptr);
  // Journal entries, empty on failure; handy inside EXPECT.
  std::vector<SimRequest> Journal();
  bool ClearJournal(std::string* error = nullptr);
  // Distinct client connections among the journal entries; -1 on failure.
  int CountConnections();
  bool SetFault(const SimFault& fault, std::string* error = nullptr);
  bool ClearFaults(std::string* error = nullptr);
  // `replies`: {"FUNID": canned answer, ...}.
  bool SetReplies(const Json::Value& replies, std::string* error = nullptr);
  bool ClearReplies(std::string* error = nullptr);
  bool LoadScenarioText(const std::string& text, std::string* error = nullptr);

  // A plain POST to the simulator (any path), for tests that need no client
  // of the system. Headers are sent as given.
  bool Post(const std::string& path, const std::string& body,
            const std::string& content_type, int* status, std::string* reply,
            std::string* error = nullptr);

  // Path of a fixture under tests/fixtures/sim/.
  static std::string Fixture(const std::string& name);
  // Path of the simulator program.
  static std::string Program();

 private:
  bool Control(const std::string& method, const std::string& path,
               const std::string& body, std::string* reply,
               std::string* error);
  bool Request(const std::string& method, const std::string& path,
               const std::string& body, const std::string& content_type,
               int* status, std::string* reply, std::string* error);

  // One control request's answer.
  struct Answer {
    bool ok = false;
    int status = 0;
    std::string reply;
    std::string error;
  };

  pid_t pid_ = -1;
#ifdef _WIN32
  std::unique_ptr<WindowsProcess> process_;
#endif
  bool adopted_ = false;
  bool replaying_ = false;
  std::vector<Answer> transcript_;
  size_t replayed_ = 0;
  int port_ = 0;
  bool tls_ = false;
  std::string ca_file_;
};

// Standard base64 (as the journal writes it) back to bytes.
std::string DecodeBase64(const std::string& text);

}  // namespace varno_test

#endif  // TESTS_SUPPORT_SIMULATOR_H_
