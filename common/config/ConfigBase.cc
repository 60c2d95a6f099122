#include "common/config/ConfigBase.h"

#include <string>

namespace comm {
namespace config {
namespace {

// jsoncpp throws when a member is assigned into an array, a text or a number;
// a settings file holding one of those must not take the process down, so
// such a value is replaced by an object before it is written into.
void AssignMember(Json::Value* object, const std::string& key,
                  const Json::Value& value) {
  if (!object->isObject()) *object = Json::Value(Json::objectValue);
  (*object)[key] = value;
}

}  // namespace

ConfigBase::ConfigBase() = default;

ConfigBase::~ConfigBase() = default;

Json::Value ConfigBase::Values() const {
  Json::Value values = manifest_values_.isObject()
                           ? manifest_values_
                           : Json::Value(Json::objectValue);
  if (user_values_.isObject()) {
    for (auto it = user_values_.begin(); it != user_values_.end(); ++it) {
      values[it.name()] = *it;
    }
  }
  return values;
}

void ConfigBase::SetValue(const std::string& key, const Json::Value& value) {
  AssignMember(&manifest_values_, key, value);
}

void ConfigBase::SetUserValue(const std::string& key,
                              const Json::Value& value) {
  AssignMember(&user_values_, key, value);
}

}  // namespace config
}  // namespace comm
