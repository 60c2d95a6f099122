// varnoctl doctor: the settings files, their keys and values, and the code
// page they choose.

#include "cli/doctor/manifest.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/doctor.h"
#include "cli/doctor/report.h"
#include "common/codec/nearest.h"
#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "common/config/SettingsFiles.h"
#include "common/config/settings_table.h"
#include "common/http/address.h"
#include "common/json/json.h"
#include "common/platform/codepage.h"
#include "common/platform/files.h"

namespace varno {
namespace cli {

// A fresh ManagerConfig is built from `directory`, converted with AnsiToWide, on each call. So
// every check reads the settings files anew, and no check shares a config with another.
std::unique_ptr<comm::config::ManagerConfig> ReadSettings(
    const std::string& directory) {
  return std::make_unique<comm::config::ManagerConfig>(
      comm::AnsiToWide(directory));
}

// These are the English role names used in findings; a value outside the four listed roles gives
// an empty string.
const char* RoleName(comm::config::SettingsRole role) {
  switch (role) {
    case comm::config::SettingsRole::kPackage:
      return "package";
    case comm::config::SettingsRole::kSite:
      return "site";
    case comm::config::SettingsRole::kDropIn:
      return "drop-in";
    case comm::config::SettingsRole::kUser:
      return "user";
  }
  return "";
}

// Only a key found in the settings table with kind kKey counts as secret; an unknown key is never
// hidden.
bool IsSecret(const std::string& key) {
  const comm::config::SettingInfo* setting = comm::config::FindSetting(key);
  return setting != nullptr && setting->kind == comm::config::SettingKind::kKey;
}

// Secret values are replaced by a fixed phrase. A key of more than four characters ending in
// "_url", such as main_url, is shown through AddressForLog, and every other value is shown as its
// JSON text.
std::string ShownValue(const std::string& key, const Json::Value& value) {
  if (IsSecret(key)) return "(set, not shown)";
  std::string text = comm::JsonText(value);
  if (key.size() > 4 && key.compare(key.size() - 4, 4, "_url") == 0) {
    text = comm::http::AddressForLog(text);
  }
  return text;
}

bool IsKnownKey(const std::string& key) {
  return comm::config::FindSetting(key) != nullptr;
}

namespace {

// These are the Chinese role names, matching RoleName case by case; an unlisted role again gives
// an empty string.
const char* ChineseRoleName(comm::config::SettingsRole role) {
  switch (role) {
    case comm::config::SettingsRole::kPackage:
      return "软件包";
    case comm::config::SettingsRole::kSite:
      return "站点";
    case comm::config::SettingsRole::kDropIn:
      return "附加";
    case comm::config::SettingsRole::kUser:
      return "用户";
  }
  return "";
}

// Names a value's JSON kind for messages. CheckValues calls it only for values that are neither
// text nor boolean, so anything not null, numeric, array or object falls to "text".
const char* KindName(const Json::Value& value) {
  if (value.isNull()) return "null";
  if (value.isNumeric()) return "a number";
  if (value.isArray()) return "an array";
  if (value.isObject()) return "an object";
  return "text";
}

// Accepts "v" followed by exactly three dot-separated digit runs. Six characters is the shortest
// such text, so shorter input fails at once.
bool IsVersion(const std::string& text) {
  if (text.size() < 6 || text[0] != 'v') return false;
  int numbers = 0;
  size_t i = 1;
  // Looping while i <= size lets a trailing dot reach the empty-run check. "v1.2.3" ends with
  // numbers at 3 and i at 6, but "v1.2.3." steps past the dot to i 7 and returns false there, as
  // "v1..2.3" does at its second dot.
  while (i <= text.size()) {
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == start) return false;
    ++numbers;
    if (i == text.size()) break;
    if (text[i] != '.') return false;
    ++i;
  }
  return numbers == 3;
}

// The version the library sends at login. An installed package carries it in
// its own file; a site file that still holds one (the layout before that)
// would send an older version than the binaries'.
void CheckVersion(const comm::config::ManagerConfig& config,
                  Findings* findings) {
  // The loop does not stop at the first match, so when several package files were read, the last
  // one is the one compared below.
  const comm::config::SettingsFile* package = nullptr;
  for (const comm::config::SettingsFile& file : config.files()) {
    if (file.role == comm::config::SettingsRole::kPackage &&
        file.state == comm::config::SettingsFile::State::kRead) {
      package = &file;
    }
  }
  const std::string version = config.GetString("version");
  const std::string origin = config.OriginOf("version");
  // An empty version is reported before its form is checked, so a missing key never reaches
  // IsVersion.
  if (version.empty()) {
    findings->push_back(Fail("未设置 version，登录将以版本过期失败",
                             "version is not set: login fails as an expired "
                             "version; write it as \"v1.2.3\""));
    return;
  }
  if (!IsVersion(version)) {
    findings->push_back(
        Fail("version " + Quoted(version) +
                 " 的格式不对，应为 v 加三段数字，如 v1.0.0（" + origin + "）",
             "version " + Quoted(version) +
                 " is not of the form v1.2.3 (\"v\" and three dot-separated "
                 "numbers): login fails as an expired version (" +
                 origin + ")"));
    return;
  }
  // A well-formed version whose origin differs from the read package file's edit path overrides
  // the installed one, and the warning names both values and both files.
  if (package != nullptr && origin != package->edit_path) {
    const std::string installed =
        comm::JsonText(package->values.get("version", Json::Value()));
    findings->push_back(
        Warn("version " + version + " 来自 " + origin + "，盖过了软件包的 " +
                 installed + "；请从 " + origin + " 删除 version",
             "version " + version + " from " + origin +
                 " overrides the installed package's " + Quoted(installed) +
                 " (" + package->edit_path + "): the library sends " + version +
                 "; remove \"version\" from " + origin));
    return;
  }
  findings->push_back(Ok("version " + version + "（" + origin + "）",
                         "version " + version + " (" + origin + ")"));
}

// Why a count setting's text is not used; empty when it is.
std::string CountProblem(const std::string& text, long long max) {
  // ReadCount's parsed value is discarded; only its verdict is turned into the phrase used in the
  // Fail message.
  long long ignored = 0;
  switch (comm::config::ReadCount(text, max, &ignored)) {
    case comm::config::CountReading::kUsable:
      return std::string();
    case comm::config::CountReading::kNotWholeNumber:
      return "is not a whole number";
    case comm::config::CountReading::kZero:
      return "is zero";
    case comm::config::CountReading::kTooLarge:
      return "is larger than " + std::to_string(max);
  }
  // Reached only for a verdict outside the four listed, which is then treated as usable.
  return std::string();
}

// Each top-level key of one file that is not in the settings table gets a warning, with a
// suggestion when NearestKnownKey finds a close known key.
void CheckUnknownKeys(const comm::config::SettingsFile& file,
                      Findings* findings) {
  for (const std::string& key : file.values.getMemberNames()) {
    if (IsKnownKey(key)) continue;
    std::string nearest = NearestKnownKey(key);
    if (nearest.empty()) {
      findings->push_back(Warn(
          "未知设置 " + Quoted(key) + "，库不读取它（" + file.edit_path + "）",
          "unknown setting " + Quoted(key) + ": the library ignores it (" +
              file.edit_path + ")"));
    } else {
      findings->push_back(
          Warn("未知设置 " + Quoted(key) + "，是否应为 " + Quoted(nearest) +
                   "？（" + file.edit_path + "）",
               "unknown setting " + Quoted(key) + ": did you mean " +
                   Quoted(nearest) + "? The library ignores it (" +
                   file.edit_path + ")"));
    }
  }
}

// Each setting in force and the file it comes from; a value the library
// cannot take as text is named with the default it gets instead.
void CheckValues(const comm::config::ManagerConfig& config,
                 Findings* findings) {
  // Values() gives the settings in force across the files, and OriginOf names the file each came
  // from. Unknown keys were already reported per file, so they are skipped here.
  const Json::Value values = config.Values();
  for (const std::string& key : values.getMemberNames()) {
    if (!IsKnownKey(key)) continue;
    const Json::Value& value = values[key];
    const std::string origin = config.OriginOf(key);
    // The library takes only text or booleans here. Numbers are suggested back as their JSON text
    // in quotes, while arrays, objects and null get "..." as the placeholder to fill in.
    if (!value.isString() && !value.isBool()) {
      std::string written = value.isNumeric() ? comm::JsonText(value) : "...";
      findings->push_back(Warn(
          "设置 " + Quoted(key) + " 不是文本，库忽略它并使用缺省值；请写成 " +
              Quoted(key) + ": " + Quoted(written) + "（" + origin + "）",
          "setting " + Quoted(key) + " is " + KindName(value) +
              ", which the library ignores: the default is used; write it as "
              "text: " +
              Quoted(key) + ": " + Quoted(written) + " (" + origin + ")"));
      continue;
    }
    const std::string shown = ShownValue(key, value);
    findings->push_back(
        Ok("设置 " + key + " = " + Quoted(shown) + "，来自 " + origin,
           "setting " + key + " = " + Quoted(shown) + " from " + origin));
  }

  CheckVersion(config, findings);

  // Each count setting that has text is judged by ReadCount against its table maximum. The Fail
  // names the fallback the library uses instead, and the Ok repeats the value with its unit in
  // both languages.
  for (const comm::config::SettingInfo& setting : comm::config::Settings()) {
    if (setting.kind != comm::config::SettingKind::kCount) continue;
    std::string text = config.GetString(setting.key);
    if (text.empty()) continue;  // missing or of the wrong kind: named above
    std::string problem = CountProblem(text, setting.max);
    if (problem.empty()) {
      findings->push_back(
          Ok(std::string(setting.key) + " " + text + " " + setting.unit,
             std::string(setting.key) + " " + text + " " + setting.unit));
    } else {
      findings->push_back(Fail(
          std::string("设置 ") + setting.key + " " + Quoted(text) +
              " 无效（1 到 " + std::to_string(setting.max) + "），将使用 " +
              setting.fallback,
          std::string("setting ") + setting.key + " " + Quoted(text) + " " +
              problem + " (1 to " + std::to_string(setting.max) +
              "): the library uses " + setting.fallback + " " + setting.unit));
    }
  }

  // The journal kind is trimmed before IsChoice, as in CheckSettlementJournal, so " off " is
  // accepted; an empty value is not judged at all.
  std::string journal = config.GetString("settle_journal");
  comm::TrimRight(comm::TrimLeft(journal));
  if (!journal.empty() &&
      !comm::config::IsChoice(*comm::config::FindSetting("settle_journal"),
                              journal)) {
    findings->push_back(Warn(
        "settle_journal " + Quoted(journal) + " 应为 full、outcome 或 off（" +
            config.OriginOf("settle_journal") + "）",
        "settle_journal " + Quoted(journal) +
            " is none of \"full\", \"outcome\", \"off\" (" +
            config.OriginOf("settle_journal") +
            "): the library keeps \"full\""));
  }

  // Plainness is judged on the trimmed text, but the minutes shown come from LeadingInteger of the
  // untrimmed value, the number the message says the library reads. For example, "15 min" warns as
  // not plain even though 15 lies in range.
  std::string expire = config.GetString("ec_expire");
  if (!expire.empty()) {
    std::string digits = expire;
    comm::TrimRight(comm::TrimLeft(digits));
    int minutes = comm::LeadingInteger(expire);
    bool plain = !digits.empty() &&
                 digits.find_first_not_of("0123456789") == std::string::npos;
    const comm::config::SettingInfo& range =
        *comm::config::FindSetting("ec_expire");
    const std::string from = std::to_string(range.min);
    const std::string to = std::to_string(range.max);
    // The extra clause about certificates never being reused is added only when the number read is
    // zero or below.
    if (!plain || minutes < range.min || minutes > range.max) {
      findings->push_back(
          Warn("ec_expire " + Quoted(expire) + " 应为 " + from + " 到 " + to +
                   " 分钟，库读作 " + std::to_string(minutes),
               "ec_expire " + Quoted(expire) +
                   " should be whole minutes from " + from + " to " + to +
                   "; the library reads " + std::to_string(minutes) +
                   (minutes <= 0 ? ", so no certificate is ever reused" : "")));
    }
  }
}

// The user file: the library reads it last and writes the acknowledged
// bulletin into it.
void CheckUserFile(const std::string& directory,
                   const comm::config::SettingsFile& file, Findings* findings) {
  // The user file is judged by state in order: missing, unreadable content, any other unread state
  // or no read-write access, then Ok. Each case ends the check.
  const std::string& path = file.edit_path;
  std::string reason;
  if (file.state == comm::config::SettingsFile::State::kMissing) {
    // The folder is the path up to and including its last '/'. A path without one makes rfind
    // return npos; npos + 1 wraps to 0, the substring is empty, and `directory` is probed instead.
    std::string folder = path.substr(0, path.rfind('/') + 1);
    if (folder.empty()) folder = directory;
    if (comm::platform::ProbeWritableDirectory(folder, &reason)) {
      findings->push_back(
          Ok("无 manifest.json.user，确认公告时建立", "no " + path +
                                                          " yet; it is written "
                                                          "when a bulletin is "
                                                          "acknowledged"));
    } else {
      findings->push_back(
          Warn("无法在目录中建立 manifest.json.user，已确认的公告会再次出现",
               "cannot create " + path + " (" + reason +
                   "): acknowledged bulletins are shown again"));
    }
    return;
  }
  if (file.state == comm::config::SettingsFile::State::kNotJson ||
      file.state == comm::config::SettingsFile::State::kNotObject ||
      file.state == comm::config::SettingsFile::State::kLinkLoop) {
    findings->push_back(
        Warn("manifest.json.user 无法读取（" + DescribeState(file) +
                 "），库忽略它，也不会覆盖它；已确认的公告会再次出现",
             path + " is " + DescribeState(file) +
                 ": the library ignores it and never overwrites it, so "
                 "acknowledged bulletins are shown again"));
    return;
  }
  // Because of short-circuit evaluation, CanReadAndWrite runs only for a file that was read. When
  // it did not run, `reason` is still empty and the state description is used instead.
  if (file.state != comm::config::SettingsFile::State::kRead ||
      !comm::platform::CanReadAndWrite(path, &reason)) {
    if (reason.empty()) reason = DescribeState(file);
    findings->push_back(
        Warn("manifest.json.user 不可读写，已确认的公告会再次出现",
             path + " cannot be read and written (" + reason +
                 "): acknowledged bulletins are shown again"));
    return;
  }
  findings->push_back(Ok("manifest.json.user 可读写，最后读取",
                         path + " readable and writable, read last"));
}

// What dpkg leaves beside a settings file it once owned.
void CheckPackageLeftovers(const comm::config::SettingsFile& file,
                           Findings* findings) {
  // Each suffix is appended to the file's edit path, and every such file that exists gets a
  // warning, so one settings file can yield up to three.
  const struct {
    const char* suffix;
    const char* chinese;
    const char* english;
  } leftovers[] = {
      {".dpkg-dist", "软件包带来的新版本未被采用",
       "the package's newer copy, not installed in its place"},
      {".dpkg-old", "升级前的旧版本", "the copy from before an upgrade"},
      {".dpkg-new", "安装中断留下的新版本",
       "the copy of an unpacking that did not finish"},
  };
  for (const auto& leftover : leftovers) {
    const std::string path = file.edit_path + leftover.suffix;
    if (!comm::platform::StatPath(path).exists) continue;
    findings->push_back(Warn(
        path + "：" + leftover.chinese + "；请把需要的设置并入 " +
            file.edit_path + " 后删除它",
        path + " lies beside " + file.edit_path + ": " + leftover.english +
            "; the library does not read it: merge what it should keep into " +
            file.edit_path + " and remove it"));
  }
}

}  // namespace

// The list of known keys is built once, on the first call, from the settings table, and
// NearestWord picks from it. An empty result means no suggestion is offered.
std::string NearestKnownKey(const std::string& key) {
  static const std::vector<std::string> known = [] {
    std::vector<std::string> keys;
    for (const comm::config::SettingInfo& setting : comm::config::Settings()) {
      keys.push_back(setting.key);
    }
    return keys;
  }();
  return comm::NearestWord(key, known);
}

Findings CheckManifest(const std::string& directory) {
  using comm::config::SettingsFile;
  using comm::config::SettingsRole;
  Findings findings;
  const auto config = ReadSettings(directory);
  // A non-empty override variable only adds a note here; the files examined below are whatever
  // config->files() lists.
  const char* override_path =
      std::getenv(comm::config::kManifestOverrideVariable);
  if (override_path != nullptr && override_path[0] != '\0') {
    findings.push_back(
        Ok(std::string(comm::config::kManifestOverrideVariable) +
               " 指定设置文件 " + override_path +
               "，代替 manifest.json 和 manifest.d",
           std::string(comm::config::kManifestOverrideVariable) + " names " +
               override_path +
               ": it is read instead of manifest.json and manifest.d/"));
  }
  // Per-key checks run only when the site file was actually read, so a missing or broken site file
  // yields its Fail without a flood of default values.
  bool site_read = false;
  for (const SettingsFile& file : config->files()) {
    // Leftovers are checked for every file, including the user file and missing ones, before the
    // role decides what else is said.
    CheckPackageLeftovers(file, &findings);
    const std::string state = DescribeState(file);
    switch (file.role) {
      case SettingsRole::kUser:
        CheckUserFile(directory, file, &findings);
        continue;
      case SettingsRole::kPackage:
        // A HIS's own folder has none: its manifest.json holds the version.
        if (file.state == SettingsFile::State::kMissing) continue;
        break;
      case SettingsRole::kSite:
        // A missing site file or a link loop is a Fail with its own wording, and it skips the
        // generic read and unread findings below.
        if (file.state == SettingsFile::State::kMissing ||
            file.state == SettingsFile::State::kLinkLoop) {
          findings.push_back(
              Fail("找不到配置文件 " + file.edit_path + "（" + state +
                       "），所有设置取缺省值，main_url 为空",
                   "no manifest at " + file.edit_path + " (" + state +
                       "): every setting takes its default and main_url is "
                       "empty"));
          continue;
        }
        // Only the kRead state marks the site file as read; other states fall through to the
        // generic Fail below.
        site_read = file.state == SettingsFile::State::kRead;
        break;
      case SettingsRole::kDropIn:
        break;
    }
    const std::string role = RoleName(file.role);
    const std::string chinese_role = ChineseRoleName(file.role);
    // Files that reach here were either read (an Ok plus unknown-key warnings) or not read. For
    // the site file, the failure says every setting takes its default; for any other role, it says
    // only that file's settings are ignored.
    if (file.state == SettingsFile::State::kRead) {
      findings.push_back(Ok(chinese_role + "配置文件 " + file.edit_path,
                            role + " settings " + file.edit_path + " read"));
      CheckUnknownKeys(file, &findings);
    } else if (file.role == SettingsRole::kSite) {
      findings.push_back(
          Fail("配置文件 " + file.edit_path + " 无法读取：" + state,
               "manifest " + file.edit_path + " is " + state +
                   ": every setting takes its default"));
    } else {
      findings.push_back(
          Fail(chinese_role + "配置文件 " + file.edit_path + " 无法读取：" +
                   state + "，其中的设置不起作用",
               role + " settings " + file.edit_path + " is " + state +
                   ": the library ignores every setting in it"));
    }
  }
  if (site_read) CheckValues(*config, &findings);
  return findings;
}

Findings CheckCodePages(const std::string& directory) {
  Findings findings;
  const auto config = ReadSettings(directory);
  const std::string setting = config->GetString("his_code_page");
  std::string origin = config->OriginOf("his_code_page");
  // When his_code_page comes from no file, the manifest path is named instead, so the message
  // still points at a file to edit.
  if (origin.empty()) origin = config->manifest_path();
  comm::platform::CodePageChoice choice;
  // A setting that ChooseCodePage cannot use makes every call fail, so no further findings follow.
  if (!comm::platform::ChooseCodePage(setting, &choice)) {
    findings.push_back(Fail(
        "his_code_page " + Quoted(setting) +
            " 不是可用的字符集，所有调用都会失败",
        "his_code_page " + Quoted(setting) + " in " + origin +
            " is no character set this system can convert: every call "
            "fails until it names one (\"GBK\", \"UTF-8\") or is removed"));
    return findings;
  }
  // This process never sets a locale, so the choice here is the setting or
  // the environment's; a HIS that sets its own locale gets that one's.
  std::string chinese_source = "取自 his_code_page";
  std::string english_source = "from his_code_page in " + origin;
  if (choice.source != comm::platform::CodePageSource::kSetting) {
    chinese_source =
        "取自环境的区域设置（HIS 自己调用 setlocale 时取其区域设置）";
    english_source =
        "from the environment's locale (a HIS that sets its own locale with "
        "setlocale gets that one's; his_code_page fixes it)";
  }
  findings.push_back(
      Ok("HIS 代码页 " + choice.charset + "，" + chinese_source +
             "；XML 报文：业务 GBK，结算 UTF-8",
         "HIS code page " + choice.charset + " " + english_source +
             "; XML wire code page: business GBK, settlement UTF-8"));
  // The file-encoding check applies only to a UTF-8 code page. Each settings file's bytes are
  // decoded and re-encoded as UTF-8, and any file whose bytes do not come back unchanged is
  // reported as probably GBK.
  if (choice.charset != "UTF-8") return findings;
  for (const comm::config::SettingsFile& file : config->files()) {
    bool utf8 = comm::platform::EncodeFromUtf16(
                    "UTF-8", comm::platform::DecodeToUtf16(
                                 "UTF-8", file.bytes)) == file.bytes;
    if (utf8) continue;
    findings.push_back(
        Warn("HIS 代码页是 UTF-8，但 " + file.edit_path +
                 " 像是 GBK 文本：请设置 his_code_page 为 "
                 "GBK，或把配置文件存为 UTF-8",
             "the HIS code page is UTF-8 but " + file.edit_path +
                 " holds text that is not UTF-8 (GBK?): set his_code_page to "
                 "\"GBK\" or save the file as UTF-8"));
  }
  return findings;
}

}  // namespace cli
}  // namespace varno
