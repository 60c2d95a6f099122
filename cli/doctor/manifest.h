#ifndef CLI_DOCTOR_MANIFEST_H_
#define CLI_DOCTOR_MANIFEST_H_

#include <json/json.h>

#include <memory>
#include <string>

#include "common/config/ManagerConfig.h"
#include "common/config/SettingsFiles.h"

namespace varno {
namespace cli {

// The settings as the library reads them, by the library's own reader: every
// file beside `directory` and VARNO_MANIFEST's when that is set.
std::unique_ptr<comm::config::ManagerConfig> ReadSettings(
    const std::string& directory);

// The role of a settings file as the JSON document names it.
const char* RoleName(comm::config::SettingsRole role);

// Settings whose values doctor never prints.
bool IsSecret(const std::string& key);

// A value as doctor may show it: secrets hidden, passwords of addresses
// hidden.
std::string ShownValue(const std::string& key, const Json::Value& value);

// Whether the libraries read `key`.
bool IsKnownKey(const std::string& key);

}  // namespace cli
}  // namespace varno

#endif  // CLI_DOCTOR_MANIFEST_H_
