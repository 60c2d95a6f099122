#include "common/config/ConfigBase.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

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

ConfigBase::ConfigBase() {
  std::lock_guard<std::mutex> hold(lock_);
  Merge();
}

ConfigBase::~ConfigBase() = default;

Json::Value ConfigBase::Values() const { return *Snapshot(); }

std::shared_ptr<const Json::Value> ConfigBase::Snapshot() const {
  std::lock_guard<std::mutex> hold(lock_);
  return merged_;
}

void ConfigBase::SetValue(const std::string& key, const Json::Value& value) {
  std::lock_guard<std::mutex> hold(lock_);
  AssignMember(&manifest_values_, key, value);
  Merge();
}

void ConfigBase::SetUserValue(const std::string& key,
                              const Json::Value& value) {
  std::lock_guard<std::mutex> hold(lock_);
  AssignMember(&user_values_, key, value);
  Merge();
}

void ConfigBase::Load(Json::Value manifest_values, Json::Value user_values) {
  std::lock_guard<std::mutex> hold(lock_);
  manifest_values_ = std::move(manifest_values);
  user_values_ = std::move(user_values);
  Merge();
}

Json::Value ConfigBase::UserValues() const {
  std::lock_guard<std::mutex> hold(lock_);
  return user_values_;
}

void ConfigBase::Merge() {
  auto values = std::make_shared<Json::Value>(
      manifest_values_.isObject() ? manifest_values_
                                  : Json::Value(Json::objectValue));
  if (user_values_.isObject()) {
    for (auto it = user_values_.begin(); it != user_values_.end(); ++it) {
      (*values)[it.name()] = *it;
    }
  }
  merged_ = std::move(values);
}

}  // namespace config
}  // namespace comm
