/*
 * Matches one scripted fault against a request, renders it as JSON for the journal, and builds it
 * from JSON. ParseFault first lets CheckFaultMembers refuse unknown members and wrong kinds. It
 * then range-checks the numbers and decodes the body, and fills the caller's Fault only once every
 * check has passed.
 */
#include "sim/service/fault.h"

#include <string>

#include "common/codec/crypto.h"
#include "common/json/json.h"
#include "sim/service/journal.h"
#include "sim/service/scenario.h"
#include "sim/service/service.h"

namespace sim {

bool Fault::Applies(const std::string& request_path,
                    const std::string& request_funid) const {
  // An empty path matches every request, since comparing zero characters always succeeds;
  // "/settle" also matches "/settle/x".
  if (request_path.compare(0, path.size(), path) != 0) return false;
  return funid.empty() || funid == request_funid ||
         funid == UndoTestRewrite(request_funid);
}

// Only members that differ from their defaults are written, so a fault with nothing set describes
// as an empty object.
Json::Value Fault::Describe() const {
  Json::Value out(Json::objectValue);
  if (delay_ms) out["delay_ms"] = delay_ms;
  if (status) out["status"] = status;
  if (has_body) out["body_base64"] = EncodeBase64(body);
  if (chunk_size) out["chunk_size"] = Json::UInt64(chunk_size);
  if (chunk_delay_ms) out["chunk_delay_ms"] = chunk_delay_ms;
  if (close) out["close"] = true;
  if (empty) out["empty"] = true;
  if (!path.empty()) out["path"] = path;
  if (!funid.empty()) out["funid"] = funid;
  return out;
}

bool ParseFault(const Json::Value& value, const std::string& where,
                Fault* fault, std::string* error) {
  const std::string prefix = where.empty() ? "" : where + ": ";
  if (!value.isObject()) {
    *error = prefix + "a fault must be a JSON object";
    return false;
  }
  if (!CheckFaultMembers(value, where, error)) return false;
  Fault out;
  // A missing member leaves its target at the default; a present one must be an integer within
  // [low, high], both ends included.
  auto number = [&](const char* name, int low, int high, int* target) {
    if (!value.isMember(name)) return true;
    const Json::Value& v = value[name];
    if (!v.isInt() || v.asInt() < low || v.asInt() > high) {
      *error = prefix + "fault member " + name + " must be an integer in [" +
               std::to_string(low) + ", " + std::to_string(high) + "]";
      return false;
    }
    *target = v.asInt();
    return true;
  };
  // chunk_size goes through an int because the lambda fills ints; it is widened to size_t once all
  // numbers have passed.
  int chunk = 0;
  if (!number("delay_ms", 0, 3600000, &out.delay_ms) ||
      !number("status", 0, kHighestStatus, &out.status) ||
      !number("chunk_size", 0, 1 << 30, &chunk) ||
      !number("chunk_delay_ms", 0, 60000, &out.chunk_delay_ms) ||
      !number("count", 0, 1000000, &out.count)) {
    return false;
  }
  // 0 means keep the service's status. Any other value must also pass IsHttpStatus, since the
  // range above admits values below the lowest status.
  if (out.status != 0 && !IsHttpStatus(out.status)) {
    *error = prefix + "fault member status must be an HTTP status";
    return false;
  }
  out.chunk_size = static_cast<size_t>(chunk);
  // A missing close or empty member reads as false.
  out.close = value["close"].asBool();
  out.empty = value["empty"].asBool();
  if (value.isMember("body")) {
    out.has_body = true;
    out.body = comm::JsonText(value["body"]);
  }
  // When both body and body_base64 are given, the decoded base64 bytes are read last and replace
  // body.
  if (value.isMember("body_base64")) {
    if (!IsBase64(comm::JsonText(value["body_base64"]))) {
      *error = prefix + "fault member body_base64 is not base64";
      return false;
    }
    out.has_body = true;
    out.body = comm::Base64Decode(comm::JsonText(value["body_base64"]));
  }
  out.path = comm::JsonText(value["path"]);
  out.funid = comm::JsonText(value["funid"]);
  *fault = out;
  return true;
}

}  // namespace sim
