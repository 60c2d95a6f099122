#ifndef COMMON_CONFIG_CONFIGBASE_H_
#define COMMON_CONFIG_CONFIGBASE_H_

#include <json/json.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace comm {
namespace config {

// Holds the parsed settings layers and the user values; the effective
// configuration is each layer assigned over the ones before it by name, then
// the values set in memory, then the user values. Any thread: readers take
// the merged values as they stand (a snapshot that is never changed, made
// again whenever a value changes), so a reader never waits for more than the
// exchange of one pointer and never sees half a change.
class ConfigBase {
 public:
  // One file's values and the name to show for it.
  struct Layer {
    std::string origin;
    Json::Value values;
  };

  ConfigBase();
  virtual ~ConfigBase();
  ConfigBase(const ConfigBase&) = delete;
  ConfigBase& operator=(const ConfigBase&) = delete;

  // A copy of the merged values.
  virtual Json::Value Values() const;
  virtual void SetValue(const std::string& key, const Json::Value& value);
  virtual void SetUserValue(const std::string& key, const Json::Value& value);
  // Where the merged value of `key` comes from: the origin of the layer that
  // gives it, the user layer's for a user value, kSetInMemory for SetValue's;
  // empty when no layer has the key.
  std::string OriginOf(const std::string& key) const;

  static constexpr char kSetInMemory[] = "(set by the program)";

 protected:
  // The merged values now; stays valid and unchanged for as long as it is
  // held, whatever is set meanwhile.
  std::shared_ptr<const Json::Value> Snapshot() const;
  // Replaces the layers and the user values, as read from their files.
  void Load(std::vector<Layer> layers, Layer user);
  // A copy of the user values alone (null when no user file was read and
  // nothing was set).
  Json::Value UserValues() const;
  // The user values set since the files were read or last saved (null when
  // none was).
  Json::Value ChangedUserValues() const;
  // Marks the values of `saved` as saved, those set again meanwhile aside.
  void ForgetSavedUserValues(const Json::Value& saved);

  // Set once by the constructor of the derived class, before any other
  // thread can see the object.
  std::string manifest_path_;
  std::string user_path_;

 private:
  // Makes the snapshot again from the layers; the caller holds lock_.
  void Merge();

  mutable std::mutex lock_;
  std::vector<Layer> layers_;                          // guarded by lock_
  Json::Value memory_values_;                          // guarded by lock_
  Layer user_;                                         // guarded by lock_
  Json::Value user_changes_;                           // guarded by lock_
  std::shared_ptr<const Json::Value> merged_;          // guarded by lock_
  std::map<std::string, const std::string*> origins_;  // guarded by lock_
};

}  // namespace config
}  // namespace comm

#endif  // COMMON_CONFIG_CONFIGBASE_H_
