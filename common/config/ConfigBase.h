#ifndef COMMON_CONFIG_CONFIGBASE_H_
#define COMMON_CONFIG_CONFIGBASE_H_

#include <memory>
#include <mutex>
#include <string>

#include <json/json.h>

namespace comm {
namespace config {

// Holds the parsed manifest and user values; the effective configuration is
// the manifest with the user values assigned over it by name. Any thread:
// readers take the merged values as they stand (a snapshot that is never
// changed, made again whenever a value changes), so a reader never waits
// for more than the exchange of one pointer and never sees half a change.
class ConfigBase {
 public:
  ConfigBase();
  virtual ~ConfigBase();
  ConfigBase(const ConfigBase&) = delete;
  ConfigBase& operator=(const ConfigBase&) = delete;

  // A copy of the merged values.
  virtual Json::Value Values() const;
  virtual void SetValue(const std::string& key, const Json::Value& value);
  virtual void SetUserValue(const std::string& key, const Json::Value& value);

 protected:
  // The merged values now; stays valid and unchanged for as long as it is
  // held, whatever is set meanwhile.
  std::shared_ptr<const Json::Value> Snapshot() const;
  // Replaces both sets of values, as read from their files.
  void Load(Json::Value manifest_values, Json::Value user_values);
  // A copy of the user values alone (null when no user file was read and
  // nothing was set).
  Json::Value UserValues() const;

  // Set once by the constructor of the derived class, before any other
  // thread can see the object.
  std::string manifest_path_;
  std::string user_path_;

 private:
  // Makes the snapshot again from the two sets; the caller holds lock_.
  void Merge();

  mutable std::mutex lock_;
  Json::Value manifest_values_;                // guarded by lock_
  Json::Value user_values_;                    // guarded by lock_
  std::shared_ptr<const Json::Value> merged_;  // guarded by lock_
};

}  // namespace config
}  // namespace comm

#endif  // COMMON_CONFIG_CONFIGBASE_H_
