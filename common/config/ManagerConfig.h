#ifndef COMMON_CONFIG_MANAGERCONFIG_H_
#define COMMON_CONFIG_MANAGERCONFIG_H_

#include <cstddef>
#include <mutex>
#include <string>

#include "common/config/ConfigBase.h"
#include "common/config/SettingsFiles.h"

namespace comm {
namespace config {

// The directory of the module holding the calling code, with a trailing "/".
std::string GetModuleDirectory();

// The card-reader folder that a "reader_dir" setting of `setting` names,
// with a trailing "/" (see ManagerConfig::GetReaderDir).
std::string ReaderDirectory(const std::string& setting);

// The process-wide settings of one module, read once from the settings files
// beside the module (SettingsFiles.h has them in their order). Each module
// (shared library or program) has its own instance. Any thread: the getters
// read a snapshot of the merged values (see ConfigBase); a user value set by
// one thread is seen by the getters of every thread from then on.
class ManagerConfig : public ConfigBase {
 public:
  // An empty `directory` means GetModuleDirectory(); otherwise it is converted
  // to the locale's character set and must end with "/". Reads every file;
  // whatever cannot be read or parsed counts as absent.
  explicit ManagerConfig(const std::u16string& directory);
  ~ManagerConfig() override;
  ManagerConfig(const ManagerConfig&) = delete;
  ManagerConfig& operator=(const ManagerConfig&) = delete;

  Json::Value Values() const override;

  static ManagerConfig& Instance();

  // The site's settings file this object looked for, read or not, behind
  // any link: the file to edit.
  const std::string& manifest_path() const { return manifest_path_; }
  // Every file looked for, in the order they apply, as read.
  const std::vector<SettingsFile>& files() const { return files_; }

  std::string GetMainUrl() const;
  std::string GetSettleUrl() const;
  std::string GetEcUrl() const;
  std::string GetVersion() const;
  std::string GetDeviceType() const;
  std::string GetSscCity() const;
  std::string GetSlot() const;
  std::string GetCardUser() const;
  std::string GetCardPwd() const;
  std::string GetHotHwCollect() const;
  std::string GetDeptId() const;
  std::string GetEcCacheExclude() const;
  // Settings that used to be built-in keys; defaults are the former texts.
  std::string GetFieldKey() const;
  std::string GetReaderDesKey() const;
  // The folder searched for card-reader libraries after the module's own,
  // with a trailing "/": the "reader_dir" setting, else
  // platform::DefaultReaderDirectory(); empty when there is none.
  std::string GetReaderDir() const;
  bool IsThirdCard() const;
  bool IsXmlFormat() const;
  bool IsSettleXmlFormat() const;
  bool IsTestEnv() const;
  int GetEcExpire() const;
  // Seconds a request may take, 1 to 3600 (an hour is longer than any
  // service answer is worth waiting for). Missing, non-numeric, zero,
  // negative or larger values give the default of 180 and log why.
  int GetTimeout() const;
  // Largest reply body accepted, in bytes: 1 to 1 GiB, by the same rule as
  // GetTimeout(); the default is 64 MiB.
  std::size_t GetMaxReplyBytes() const;
  // Days a log file is kept, 1 to 3650 by the same rule; the default is 30.
  int GetLogKeepDays() const;
  // The folder the log files go to, as written; empty when not set.
  std::string GetLogDir() const;
  // Where log lines go: "files", "journald" or "files,journald" (blanks
  // around the words allowed, in either order). The default, and what any
  // other text gives (logged), is "files".
  std::string GetLogTarget() const;
  // What the settlement journal keeps: "full" (the default, and what any
  // other text gives, logged), "outcome" (no texts) or "off".
  std::string GetSettleJournal() const;
  // Days a settlement stays in the journal, 1 to 3650 by the rule of
  // GetTimeout(); the default is 180.
  int GetSettleJournalDays() const;

  // Chooses the code page the HIS speaks from "his_code_page" (see
  // platform::ChooseCodePage: the setting, else the host's locale, else the
  // environment's) and makes it the one the HIS's texts are converted with.
  // False, changing nothing, with a text that names the setting and the
  // manifest when the setting names a set that cannot be converted: texts
  // taken in a guessed code page would reach the service mangled.
  bool UseHisCodePage(std::string* error) const;

  // Any key of Values() as text: a string as it stands, a boolean
  // "true"/"false"; missing, null, numbers, arrays and objects give empty
  // text, so every getter falls back to its default for them.
  std::string GetString(const std::string& key) const;
  void SetUserString(const std::string& key, const std::string& text);
  // Stores the user values set since the files were read in the user file,
  // read again under a lock that other processes respect too: only those
  // keys change, the rest of the text (comments, keys another writer added)
  // stays. A new file is the compact text and one more line feed. Through a
  // symbolic link, the file it names is replaced atomically. False, touching
  // nothing, when no user file was read and nothing was set; false, with a
  // log line, when a value is longer than kMaxSavedValueBytes, the file is
  // not valid JSON (it is never overwritten) or it could not be written.
  bool SaveUserValues();

  // Identifiers are tens of bytes; the bound keeps a service's mistake from
  // growing the file past what the readers take.
  static constexpr std::size_t kMaxSavedValueBytes = 256;

 private:
  std::vector<SettingsFile> files_;
  // Held by a save while it writes the file.
  std::mutex saving_;
};

}  // namespace config
}  // namespace comm

#endif  // COMMON_CONFIG_MANAGERCONFIG_H_
