/*
 * Builds and reads the library's JSON replies: failures are written into the default reply's
 * shape, and flag and data are read through CreatingMember, which refuses the kinds on which the
 * JSON library's adding member access would throw.
 */
#include "certificate/source/EcMessage.h"

#include <string>

#include "common/json/json.h"

namespace qem {
namespace message {
namespace {

// The creating member access of the JSON library, limited to the kinds where
// it does not throw.
Json::Value* CreatingMember(Json::Value* message, const char* name) {
  // An array, string or number is refused; null becomes an object once a member is added through
  // the returned pointer.
  if (!message->isObject() && !message->isNull()) return nullptr;
  return &(*message)[name];
}

}  // namespace

Json::Value DefaultReply() {
  Json::Value reply(Json::objectValue);
  reply["flag"] = "1";
  reply["cause"] = "";
  reply["data"] = Json::Value(Json::objectValue);
  return reply;
}

void SetFailure(Json::Value* message, const std::string& cause) {
  // Replacing a non-object first keeps the two assignments below from throwing; an object keeps
  // its other members.
  if (!message->isObject()) *message = DefaultReply();
  (*message)["cause"] = cause;
  (*message)["flag"] = "0";
}

std::string FailureText(const std::string& cause) {
  Json::Value reply = DefaultReply();
  SetFailure(&reply, cause);
  return comm::WriteCompactJson(reply);
}

bool IsSuccess(Json::Value* message) {
  Json::Value* flag = CreatingMember(message, "flag");
  return flag != nullptr && flag->isString() && flag->asString() == "1";
}

std::string GetDataText(Json::Value* message, const std::string& name) {
  Json::Value* data = CreatingMember(message, "data");
  if (data == nullptr || !data->isObject()) return std::string();
  return comm::JsonText(data->get(name, Json::Value()));
}

}  // namespace message
}  // namespace qem
