#ifndef SIM_SERVICE_FAULT_H_
#define SIM_SERVICE_FAULT_H_

#include <json/json.h>

#include <cstddef>
#include <string>

namespace sim {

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
  int count = 1;     // requests left; 0: every matching request, for good
  std::string path;  // applies only to paths starting with this text
  // Applies only to requests of this function identifier, written as sent or
  // as before the test environment's rewrite.
  std::string funid;

  bool Applies(const std::string& request_path,
               const std::string& request_funid) const;
  Json::Value Describe() const;
};

// Parses one fault from its JSON form; false with `error` on a bad or unknown
// member. `where` names the fault in the error ("faults[0]"), or is empty.
bool ParseFault(const Json::Value& value, const std::string& where,
                Fault* fault, std::string* error);

}  // namespace sim

#endif  // SIM_SERVICE_FAULT_H_
