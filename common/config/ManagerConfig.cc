#include "common/config/ManagerConfig.h"

#include <glog/logging.h>

#include <cstddef>
#include <mutex>
#include <string>

#include "common/codec/text.h"
#include "common/json/json.h"
#include "common/platform/codepage.h"
#include "common/platform/files.h"
#include "common/platform/module.h"

namespace comm {
namespace config {
namespace {

constexpr char kManifestName[] = "manifest.json";
constexpr char kUserSuffix[] = ".user";

constexpr int kDefaultEcExpireMinutes = 5;
constexpr int kDefaultTimeoutSeconds = 180;
constexpr int kMaxTimeoutSeconds = 3600;
constexpr long long kDefaultMaxReplyBytes = 64LL << 20;
constexpr long long kMaxMaxReplyBytes = 1LL << 30;
constexpr int kDefaultLogKeepDays = 30;
constexpr int kMaxLogKeepDays = 3650;
constexpr char kLogTargetFiles[] = "files";
constexpr char kLogTargetJournald[] = "journald";
// Former built-in keys, kept as the defaults of their settings.
constexpr char kDefaultFieldKey[] = "qmzrtkwp";
constexpr char kDefaultReaderDesKey[] = "pqvwmxhocsfeg!!!";

// Settings files are a few hundred bytes; a megabyte leaves room for
// comments without letting a mistaken link exhaust memory.
constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;

// A missing, unreadable or oversized file, or one that is not a regular
// file, is the same as an empty one.
Json::Value LoadJsonFile(const std::string& path) {
  std::string bytes;
  Json::Value value;
  if (platform::ReadRegularFile(path, kMaxSettingsFileBytes, &bytes)) {
    ParseJson(bytes, &value);
  }
  return value;
}

// Settings are texts; a boolean reads as "true"/"false". A number, array or
// object is not a valid setting and reads as empty text, so the setting falls
// back to its default.
std::string SettingText(const Json::Value& values, const std::string& key) {
  if (!values.isObject()) return std::string();
  const Json::Value* member = values.find(key.data(), key.data() + key.size());
  if (member == nullptr) return std::string();
  if (member->isString() || member->isBool()) return JsonText(*member);
  return std::string();
}

// A count setting: white space around plain decimal digits, 1 to `max`.
// Anything else gives `fallback`, logged with the reason, so a typing error
// neither removes a limit nor makes every call fail.
long long PositiveSetting(const std::string& key, const std::string& text,
                          long long fallback, long long max) {
  if (text.empty()) return fallback;
  std::string digits = text;
  comm::TrimRight(comm::TrimLeft(digits));
  const char* problem = nullptr;
  long long value = 0;
  if (digits.empty() ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    problem = "is not a whole number";
  } else {
    for (char c : digits) {
      value = value * 10 + (c - '0');
      if (value > max) break;
    }
    if (value == 0) problem = "is zero";
    if (value > max) problem = "is larger than the maximum";
  }
  if (problem == nullptr) return value;
  LOG(WARNING) << "setting " << key << " \"" << text << "\" " << problem
               << " (1 to " << max << "); using " << fallback;
  return fallback;
}

}  // namespace

std::string GetModuleDirectory() {
  // An address inside this static library, so every module that links it
  // finds its own directory.
  return platform::ModuleDirectoryOf(
      reinterpret_cast<const void*>(&GetModuleDirectory));
}

ManagerConfig::ManagerConfig(const std::u16string& directory) {
  std::string narrow =
      directory.empty() ? GetModuleDirectory() : WideToAnsi(directory);
  manifest_path_ = narrow + kManifestName;
  user_path_ = manifest_path_ + kUserSuffix;
  Load(LoadJsonFile(manifest_path_), LoadJsonFile(user_path_));
}

ManagerConfig::~ManagerConfig() = default;

Json::Value ManagerConfig::Values() const { return ConfigBase::Values(); }

ManagerConfig& ManagerConfig::Instance() {
  static ManagerConfig instance{std::u16string()};
  return instance;
}

std::string ManagerConfig::GetMainUrl() const {
  std::string url = GetString("main_url");
  // A relative address names something beside the module.
  if (!url.empty() && url[0] == '.') return GetModuleDirectory() + url;
  return url;
}

std::string ManagerConfig::GetSettleUrl() const {
  return GetString("settle_url");
}

std::string ManagerConfig::GetEcUrl() const { return GetString("ec_url"); }

std::string ManagerConfig::GetVersion() const { return GetString("version"); }

std::string ManagerConfig::GetDeviceType() const {
  return GetString("device_type");
}

std::string ManagerConfig::GetSscCity() const { return GetString("ssc_city"); }

std::string ManagerConfig::GetSlot() const { return GetString("slot"); }

std::string ManagerConfig::GetCardUser() const {
  return GetString("card_user");
}

std::string ManagerConfig::GetCardPwd() const { return GetString("card_pwd"); }

std::string ManagerConfig::GetHotHwCollect() const {
  return GetString("hot_hw_collect");
}

std::string ManagerConfig::GetDeptId() const { return GetString("deptid"); }

std::string ManagerConfig::GetEcCacheExclude() const {
  return GetString("ec_cache_exclude");
}

std::string ManagerConfig::GetFieldKey() const {
  std::string key = GetString("field_key");
  return key.empty() ? kDefaultFieldKey : key;
}

std::string ManagerConfig::GetReaderDesKey() const {
  std::string key = GetString("reader_des_key");
  return key.empty() ? kDefaultReaderDesKey : key;
}

bool ManagerConfig::IsThirdCard() const { return GetString("3rd_card") == "1"; }

bool ManagerConfig::IsXmlFormat() const {
  return GetString("xml_format") == "1";
}

bool ManagerConfig::IsSettleXmlFormat() const {
  std::string flag = GetString("settle_xml_format");
  return flag.empty() || flag == "1";
}

bool ManagerConfig::IsTestEnv() const { return GetString("env") == "test"; }

int ManagerConfig::GetEcExpire() const {
  std::string text = GetString("ec_expire");
  return text.empty() ? kDefaultEcExpireMinutes : comm::LeadingInteger(text);
}

int ManagerConfig::GetTimeout() const {
  return static_cast<int>(PositiveSetting("timeout", GetString("timeout"),
                                          kDefaultTimeoutSeconds,
                                          kMaxTimeoutSeconds));
}

std::size_t ManagerConfig::GetMaxReplyBytes() const {
  return static_cast<std::size_t>(
      PositiveSetting("max_reply_bytes", GetString("max_reply_bytes"),
                      kDefaultMaxReplyBytes, kMaxMaxReplyBytes));
}

int ManagerConfig::GetLogKeepDays() const {
  return static_cast<int>(PositiveSetting("log_keep_days",
                                          GetString("log_keep_days"),
                                          kDefaultLogKeepDays,
                                          kMaxLogKeepDays));
}

std::string ManagerConfig::GetLogDir() const { return GetString("log_dir"); }

std::string ManagerConfig::GetLogTarget() const {
  const std::string text = GetString("log_target");
  bool files = false;
  bool journald = false;
  bool known = !text.empty();
  size_t start = 0;
  while (known && start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string word = text.substr(start, comma - start);
    comm::TrimRight(comm::TrimLeft(word));
    if (word == kLogTargetFiles) {
      files = true;
    } else if (word == kLogTargetJournald) {
      journald = true;
    } else {
      known = false;
    }
    start = comma + 1;
  }
  if (!known) {
    if (!text.empty()) {
      LOG(WARNING) << "setting log_target \"" << text
                   << "\" is not \"files\", \"journald\" or "
                      "\"files,journald\"; using \"files\"";
    }
    return kLogTargetFiles;
  }
  if (files && journald)
    return std::string(kLogTargetFiles) + "," + kLogTargetJournald;
  return files ? kLogTargetFiles : kLogTargetJournald;
}

bool ManagerConfig::UseHisCodePage(std::string* error) const {
  const std::string setting = GetString("his_code_page");
  platform::CodePageChoice choice;
  if (!platform::ChooseCodePage(setting, &choice)) {
    *error = "his_code_page \"" + setting + "\" in " + manifest_path_ +
             " is no character set this system can convert (use a name "
             "such as \"GBK\" or \"UTF-8\", or remove it to follow the "
             "locale)";
    // Every call fails the same way; the log says it once per setting.
    static std::mutex lock;
    static std::string logged;
    bool first = false;
    {
      std::lock_guard<std::mutex> hold(lock);
      first = logged != setting;
      if (first) logged = setting;
    }
    if (first) LOG(ERROR) << *error;
    return false;
  }
  platform::UseHisCharset(choice.charset);
  return true;
}

std::string ManagerConfig::GetString(const std::string& key) const {
  return SettingText(*Snapshot(), key);
}

void ManagerConfig::SetUserString(const std::string& key,
                                  const std::string& text) {
  SetUserValue(key, Json::Value(text));
}

bool ManagerConfig::SaveUserValues() {
  // One writer at a time, and the values taken inside: a save never puts
  // older values over what a save that started later wrote. Readers do not
  // wait for the file.
  std::lock_guard<std::mutex> hold(saving_);
  const Json::Value user_values = UserValues();
  if (user_values.isNull()) return false;
  // The compact text ends with a line feed; the file carries one more.
  return platform::ReplaceFileAtomically(user_path_,
                                         WriteCompactJson(user_values) + "\n");
}

}  // namespace config
}  // namespace comm
