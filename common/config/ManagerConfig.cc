#include "common/config/ManagerConfig.h"

#include <glog/logging.h>

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/codec/text.h"
#include "common/config/settings_table.h"
#include "common/json/json.h"
#include "common/json/member_edit.h"
#include "common/platform/codepage.h"
#include "common/platform/files.h"
#include "common/platform/library.h"
#include "common/platform/module.h"
#include "common/protocol/fields.h"

namespace comm {
namespace config {
namespace {

constexpr char kLogTargetFiles[] = "files";
constexpr char kLogTargetJournald[] = "journald";
// A former built-in key, kept as the default of its setting.
using protocol::kDefaultFieldKey;

std::string DirectoryOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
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

// The fallback of `key` in the table of settings.
const char* FallbackOf(const char* key) { return FindSetting(key)->fallback; }

// A count setting: white space around plain decimal digits, 1 to its
// maximum. Anything else gives its fallback, logged with the reason, so a
// typing error neither removes a limit nor makes every call fail.
long long CountSetting(const char* key, const std::string& text) {
  const SettingInfo& setting = *FindSetting(key);
  long long fallback = 0;
  ReadCount(setting.fallback, setting.max, &fallback);
  if (text.empty()) return fallback;
  long long value = 0;
  const char* problem = nullptr;
  switch (ReadCount(text, setting.max, &value)) {
    case CountReading::kUsable:
      return value;
    case CountReading::kNotWholeNumber:
      problem = "is not a whole number";
      break;
    case CountReading::kZero:
      problem = "is zero";
      break;
    case CountReading::kTooLarge:
      problem = "is larger than the maximum";
      break;
  }
  LOG(WARNING) << "setting " << key << " \"" << text << "\" " << problem
               << " (1 to " << setting.max << "); using " << fallback;
  return fallback;
}

}  // namespace

std::string ReaderDirectory(const std::string& setting) {
  if (setting.empty()) return platform::DefaultReaderDirectory();
  return setting.back() == '/' ? setting : setting + "/";
}

std::string GetModuleDirectory() {
  // An address inside this static library, so every module that links it
  // finds its own directory.
  return platform::ModuleDirectoryOf(
      reinterpret_cast<const void*>(&GetModuleDirectory));
}

ManagerConfig::ManagerConfig(const std::u16string& directory) {
  std::string narrow =
      directory.empty() ? GetModuleDirectory() : WideToAnsi(directory);
  const char* override_path = std::getenv(kManifestOverrideVariable);
  files_ =
      ReadSettingsFiles(narrow, override_path != nullptr ? override_path : "");
  std::vector<Layer> layers;
  for (const SettingsFile& file : files_) {
    if (file.role == SettingsRole::kSite) manifest_path_ = file.edit_path;
    if (file.role != SettingsRole::kUser) {
      layers.push_back({file.edit_path, file.values});
    }
  }
  const SettingsFile& user = files_.back();
  user_path_ = user.path;
  Load(std::move(layers), {user.edit_path, user.values});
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
  return key.empty() ? FallbackOf("reader_des_key") : key;
}

std::string ManagerConfig::GetReaderDir() const {
  return ReaderDirectory(GetString("reader_dir"));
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
  return comm::LeadingInteger(text.empty() ? FallbackOf("ec_expire") : text);
}

int ManagerConfig::GetTimeout() const {
  return static_cast<int>(CountSetting("timeout", GetString("timeout")));
}

std::size_t ManagerConfig::GetMaxReplyBytes() const {
  return static_cast<std::size_t>(
      CountSetting("max_reply_bytes", GetString("max_reply_bytes")));
}

int ManagerConfig::GetLogKeepDays() const {
  return static_cast<int>(
      CountSetting("log_keep_days", GetString("log_keep_days")));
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
    return FallbackOf("log_target");
  }
  if (files && journald)
    return std::string(kLogTargetFiles) + "," + kLogTargetJournald;
  return files ? kLogTargetFiles : kLogTargetJournald;
}

std::string ManagerConfig::GetSettleJournal() const {
  std::string text = GetString("settle_journal");
  comm::TrimRight(comm::TrimLeft(text));
  const SettingInfo& setting = *FindSetting("settle_journal");
  if (IsChoice(setting, text)) return text;
  if (!text.empty()) {
    LOG(WARNING) << "setting settle_journal \"" << text
                 << "\" is not \"full\", \"outcome\" or \"off\"; using "
                    "\"full\"";
  }
  return setting.fallback;
}

int ManagerConfig::GetSettleJournalDays() const {
  return static_cast<int>(
      CountSetting("settle_journal_days", GetString("settle_journal_days")));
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
  if (UserValues().isNull()) return false;
  const Json::Value changes = ChangedUserValues();
  if (changes.isNull()) return true;
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    const std::size_t size = JsonText(*it).size();
    if (size > kMaxSavedValueBytes) {
      LOG(ERROR) << "setting " << it.name() << " not saved: its value has "
                 << size << " bytes, more than the " << kMaxSavedValueBytes
                 << " a saved setting may have";
      return false;
    }
  }
  // Through a link, the file it names is replaced and the link stays.
  const std::string target = platform::FinalLinkTarget(user_path_);
  if (target.empty()) {
    LOG(ERROR) << user_path_ << " is a symbolic-link loop: nothing saved";
    return false;
  }
  // Other processes of this HIS, or an administrator's tool, may write the
  // file too: each reads it and replaces it under the lock.
  platform::DirectoryLock lock;
  std::string reason;
  if (!lock.Acquire(DirectoryOf(target), &reason)) {
    LOG(ERROR) << "cannot lock the folder of " << target << " (" << reason
               << "): nothing saved";
    return false;
  }
  SettingsFile file;
  file.role = SettingsRole::kUser;
  file.path = target;
  ReadSettingsFile(&file);
  std::string text;
  if (file.state == SettingsFile::State::kMissing) {
    // The compact text ends with a line feed; the file carries one more.
    text = WriteCompactJson(changes) + "\n";
  } else if (file.state != SettingsFile::State::kRead) {
    LOG(ERROR) << target << " is " << DescribeState(file)
               << ": it is left as it is and nothing is saved";
    return false;
  } else {
    // Only the changed keys: comments and what others wrote stay.
    text = file.bytes;
    Json::Value expected = file.values;
    bool edited = true;
    for (auto it = changes.begin(); it != changes.end() && edited; ++it) {
      std::string value = WriteCompactJson(*it);
      value.pop_back();  // the line feed
      edited = SetObjectMember(&text, it.name(), value);
      expected[it.name()] = *it;
    }
    // Whatever the editor made of an odd text, the file is only replaced by
    // one that reads as the old values with the new ones set.
    Json::Value reread;
    if (!edited || !ParseJson(text, &reread) || reread != expected) {
      LOG(ERROR) << target << " cannot be edited safely: nothing saved";
      return false;
    }
  }
  if (!platform::ReplaceFileAtomically(target, text)) {
    LOG(ERROR) << target << " cannot be replaced: nothing saved";
    return false;
  }
  ForgetSavedUserValues(changes);
  return true;
}

}  // namespace config
}  // namespace comm
