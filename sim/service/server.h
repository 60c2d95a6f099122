#ifndef SIM_SERVICE_SERVER_H_
#define SIM_SERVICE_SERVER_H_

#include <json/json.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "sim/service/fault.h"
#include "sim/service/journal.h"
#include "sim/service/service.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace sim {

struct ServerOptions {
  int port = 0;  // 0: the system picks one
  std::string scenario_path;
  std::string tls_cert;  // both set: serve HTTPS
  std::string tls_key;
  std::string field_key;
  bool plain_fields = false;
  size_t journal_limit = 10000;
  size_t journal_bytes = size_t{256} << 20;
  // Enough that a few clients stalled in the middle of a request, each
  // holding a worker until the read timeout, leave the others served.
  size_t threads = 64;
  size_t payload_limit = 64u << 20;
  int keep_alive_seconds = 10;
  int read_timeout_seconds = 5;
};

// The HTTP face of the simulator on 127.0.0.1. Owned by main; Run blocks the
// calling thread, Stop may be called from any thread.
class SimServer {
 public:
  explicit SimServer(const ServerOptions& options);
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Loads the scenario, creates the listener and binds it; the bound port is
  // returned by port().
  bool Start(std::string* error);
  int port() const { return port_; }
  // Serves until Stop.
  bool Run();
  void Stop();

 private:
  // Checks and installs a scenario with its faults; on failure keeps the
  // old one and sets `error`.
  bool LoadScenario(const std::string& text, std::string* error);
  void Route();
  // A response as the service gives it, before any fault.
  struct Outgoing;

  void Serve(const httplib::Request& request, httplib::Response* response);
  // The service's answer to `request`; notes in `entry` what it read.
  Outgoing Respond(const httplib::Request& request, JournalEntry* entry);
  // Sends `out` as `fault` changes it: late, cut, in pieces or not at all.
  void SendWithFault(const Fault& fault, Outgoing out,
                     httplib::Response* response);
  // The first pending fault for this request: those of POST /_sim/faults in
  // order, then those of the scenario.
  bool TakeFault(const std::string& path, const std::string& funid,
                 Fault* fault);
  bool Sleep(int ms);

  ServerOptions options_;
  std::unique_ptr<httplib::Server> http_;
  CentralService service_;
  Journal journal_;
  int port_ = 0;

  std::mutex fault_mutex_;
  std::deque<Fault> faults_;
  std::deque<Fault> scenario_faults_;

  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
};

}  // namespace sim

#endif  // SIM_SERVICE_SERVER_H_
