#ifndef COMMON_CONFIG_CONFIGBASE_H_
#define COMMON_CONFIG_CONFIGBASE_H_

#include <string>

#include <json/json.h>

namespace comm {
namespace config {

// Holds the parsed manifest and user values; the effective configuration is
// the manifest with the user values assigned over it by name.
class ConfigBase {
 public:
  ConfigBase();
  virtual ~ConfigBase();
  ConfigBase(const ConfigBase&) = delete;
  ConfigBase& operator=(const ConfigBase&) = delete;

  virtual Json::Value Values() const;
  virtual void SetValue(const std::string& key, const Json::Value& value);
  virtual void SetUserValue(const std::string& key, const Json::Value& value);

 protected:
  std::string manifest_path_;
  std::string user_path_;
  Json::Value manifest_values_;
  Json::Value user_values_;
};

}  // namespace config
}  // namespace comm

#endif  // COMMON_CONFIG_CONFIGBASE_H_
