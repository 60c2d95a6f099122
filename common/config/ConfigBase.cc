/*
 * Keeps each settings source apart and serves one merged view of them. Every write takes lock_,
 * changes one source, then calls Merge, which builds a new object and a new origins_ map. Merge
 * applies the file layers, then memory_values_, then user_.values, so a later source replaces an
 * earlier one key by key. Readers only copy the merged_ pointer under the lock.
 */
#include "common/config/ConfigBase.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

// Merge here makes merged_ an empty object rather than null, so Snapshot and Values work before
// Load.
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
  AssignMember(&memory_values_, key, value);
  Merge();
}

void ConfigBase::SetUserValue(const std::string& key,
                              const Json::Value& value) {
  std::lock_guard<std::mutex> hold(lock_);
  AssignMember(&user_.values, key, value);
  // user_changes_ collects only what is set after loading, so a save writes those keys and not the
  // whole user layer.
  AssignMember(&user_changes_, key, value);
  Merge();
}

std::string ConfigBase::OriginOf(const std::string& key) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = origins_.find(key);
  return found == origins_.end() ? std::string() : *found->second;
}

void ConfigBase::Load(std::vector<Layer> layers, Layer user) {
  std::lock_guard<std::mutex> hold(lock_);
  layers_ = std::move(layers);
  user_ = std::move(user);
  Merge();
}

Json::Value ConfigBase::UserValues() const {
  std::lock_guard<std::mutex> hold(lock_);
  return user_.values;
}

Json::Value ConfigBase::ChangedUserValues() const {
  std::lock_guard<std::mutex> hold(lock_);
  return user_changes_;
}

void ConfigBase::ForgetSavedUserValues(const Json::Value& saved) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!user_changes_.isObject()) return;
  for (auto it = saved.begin(); it != saved.end(); ++it) {
    const std::string name = it.name();
    const Json::Value* now =
        user_changes_.find(name.data(), name.data() + name.size());
    // A key is forgotten only if it still holds the saved value: set "a", save, set "b" before
    // this runs, and "b" stays for the next save.
    if (now != nullptr && *now == *it) user_changes_.removeMember(name);
  }
  // Null again, so callers testing isNull see that nothing waits to be saved.
  if (user_changes_.empty()) user_changes_ = Json::Value();
}

void ConfigBase::Merge() {
  auto values = std::make_shared<Json::Value>(Json::objectValue);
  // The origins point into layers_, user_ and the static below; clearing first drops pointers into
  // layers that Load has just replaced.
  origins_.clear();
  static const std::string in_memory = kSetInMemory;
  auto assign = [&](const Json::Value& layer, const std::string* origin) {
    if (!layer.isObject()) return;
    for (auto it = layer.begin(); it != layer.end(); ++it) {
      (*values)[it.name()] = *it;
      origins_[it.name()] = origin;
    }
  };
  for (const Layer& layer : layers_) assign(layer.values, &layer.origin);
  assign(memory_values_, &in_memory);
  assign(user_.values, &user_.origin);
  // A fresh object each time, so a snapshot already handed out never changes.
  merged_ = std::move(values);
}

}  // namespace config
}  // namespace comm
