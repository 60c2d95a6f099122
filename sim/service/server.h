#ifndef SIM_SERVICE_SERVER_H_
#define SIM_SERVICE_SERVER_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include <json/json.h>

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
  size_t journal_limit = 10000;
  size_t threads = 16;
  size_t payload_limit = 64u << 20;
  int keep_alive_seconds = 10;
};

// A fault the next service requests suffer (see the README).
struct Fault {
  int delay_ms = 0;
  int status = 0;  // 0: keep the service's status
  bool has_body = false;
  std::string body;
  size_t chunk_size = 0;
  int chunk_delay_ms = 0;
  bool close = false;
  bool empty = false;
  int count = 1;
  std::string path;  // applies only to paths starting with this text
  Json::Value Describe() const;
};

// Parses one fault from its JSON form; false with `error` on a bad member.
bool ParseFault(const Json::Value& value, Fault* fault, std::string* error);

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
  void Route();
  void Serve(const httplib::Request& request, httplib::Response* response);
  bool TakeFault(const std::string& path, Fault* fault);
  bool Sleep(int ms);

  ServerOptions options_;
  std::unique_ptr<httplib::Server> http_;
  CentralService service_;
  Journal journal_;
  int port_ = 0;

  std::mutex fault_mutex_;
  std::deque<Fault> faults_;

  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
};

}  // namespace sim

#endif  // SIM_SERVICE_SERVER_H_
