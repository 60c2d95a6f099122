/*
 * Checks an installation the way the shared library will meet it and turns each check into
 * Findings, each a verdict with a Chinese and an English line. Every Check* function reads the
 * settings afresh through the library's own ManagerConfig and works on its own, so the checks
 * share no state; Diagnose runs them in a fixed order and joins their lists. The network checks
 * send only HEAD requests through libcurl, the library checks load shared libraries only from
 * places that root and the current user alone could change, and the interface check starts the
 * dialog program once with --probe. FormatFindings and FormatFindingsJson render the list, and
 * Usable says whether any line failed.
 */
#include "cli/doctor.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/codec/nearest.h"
#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "common/config/SettingsFiles.h"
#include "common/config/settings_table.h"
#include "common/fingerprint/fingerprint.h"
#include "common/http/address.h"
#include "common/json/json.h"
#include "common/logging/logging.h"
#include "common/platform/codepage.h"
#include "common/platform/files.h"
#include "common/platform/library.h"
#include "common/platform/loaded_libraries.h"
#include "common/platform/log_output.h"
#include "common/platform/process.h"
#include "common/settlements/SettlementJournal.h"
#include "common/ui/dialog_program.h"
#include "common/ui/display.h"

namespace varno {
namespace cli {
namespace {

// One shared library the card-reader code loads and the functions it must export; CheckLibrary
// reports a library that loads but lacks any of them as a failure.
struct ReaderLibrary {
  const char* file;
  std::vector<const char*> functions;
};

// The card reader's drivers as the library looks for them.
const std::vector<ReaderLibrary>& ReaderLibraries() {
  using comm::platform::kReaderCardLibrary;
  using comm::platform::kReaderCloseDevice;
  using comm::platform::kReaderDesLibrary;
  using comm::platform::kReaderDeviceLibrary;
  using comm::platform::kReaderGetBindInfo;
  using comm::platform::kReaderGetCardNo;
  using comm::platform::kReaderGetPsamId;
  using comm::platform::kReaderOpenDevice;
  using comm::platform::kReaderReadCardBas;
  using comm::platform::kReaderReadCardInfo;
  using comm::platform::kReaderReadIdentifier;
  using comm::platform::kReaderTripleDes;
  // Built on the first call and kept for the life of the process, so repeated calls return the
  // same list without rebuilding it.
  static const std::vector<ReaderLibrary> libraries = {
      {kReaderDeviceLibrary,
       {kReaderOpenDevice, kReaderCloseDevice, kReaderGetBindInfo,
        kReaderReadIdentifier, kReaderReadCardInfo, kReaderReadCardBas}},
      {kReaderCardLibrary, {kReaderGetCardNo, kReaderGetPsamId}},
      {kReaderDesLibrary, {kReaderTripleDes}},
  };
  return libraries;
}

// How long the program that shows the libraries' windows may take to say
// whether it can.
constexpr int kDialogProbeMs = 20000;

// The service's clock may differ this much before requests signed with a
// time stamp risk refusal.
constexpr long long kClockToleranceSeconds = 60;
// A certificate whose expiry lies fewer than this many whole days away turns the TLS line into a
// warning; 29 days and 23 hours count as 29 and warn.
constexpr long long kCertificateWarningDays = 30;
// Limit, in seconds, of each whole HEAD request in RunProbe, lookup and connection included; one
// address can cost up to three probes, so up to 30 seconds.
constexpr long kProbeTimeoutSeconds = 10;

// Ok, Warn and Fail build a Finding from its two texts; every check reports through them, and only
// Fail lines make Usable false.
Finding Ok(std::string chinese, std::string english) {
  return {Verdict::kOk, std::move(chinese), std::move(english)};
}
Finding Warn(std::string chinese, std::string english) {
  return {Verdict::kWarning, std::move(chinese), std::move(english)};
}
Finding Fail(std::string chinese, std::string english) {
  return {Verdict::kFailed, std::move(chinese), std::move(english)};
}

// Wraps the text in double quotes without escaping, so a value holding a quote prints as it is.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The settings as the library reads them, by the library's own reader: every
// file beside `directory` and VARNO_MANIFEST's when that is set.
std::unique_ptr<comm::config::ManagerConfig> ReadSettings(
    const std::string& directory) {
  // Each call reads every file again, so a check sees the files as they are at that moment; the
  // directory reaches the reader as wide text.
  return std::make_unique<comm::config::ManagerConfig>(
      comm::AnsiToWide(directory));
}

// The English name of each role, as printed in the manifest lines and in the JSON "role" field; a
// value outside the four gives an empty text.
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

// The Chinese counterparts of RoleName, used in the Chinese half of each manifest line; a value
// outside the four gives an empty text.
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

// Settings whose values doctor never prints.
bool IsSecret(const std::string& key) {
  // Exact, case-sensitive names; both the text lines and the JSON output hide these values.
  return key == "card_pwd" || key == "field_key" || key == "reader_des_key";
}

// A value as doctor may show it: secrets hidden, passwords of addresses
// hidden.
std::string ShownValue(const std::string& key, const Json::Value& value) {
  if (IsSecret(key)) return "(set, not shown)";
  std::string text = comm::JsonText(value);
  // A URL key is one longer than four characters ending in "_url": "main_url" and "ec_url"
  // qualify, a key named just "_url" does not; its text goes through AddressForLog before it is
  // shown.
  if (key.size() > 4 && key.compare(key.size() - 4, 4, "_url") == 0) {
    text = comm::http::AddressForLog(text);
  }
  return text;
}

// Names a JSON kind for the warning about a non-text setting; CheckValues calls it only for values
// that are neither string nor bool.
const char* KindName(const Json::Value& value) {
  if (value.isNull()) return "null";
  if (value.isNumeric()) return "a number";
  if (value.isArray()) return "an array";
  if (value.isObject()) return "an object";
  return "text";
}

bool IsVersion(const std::string& text) {
  if (text.size() < 6 || text[0] != 'v') return false;
  int numbers = 0;
  size_t i = 1;
  // Each pass reads one run of digits; the loop leaves by the break after the last run or by
  // returning false, so the <= bound never indexes past the end.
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
  // Keeps the last package file that was read; null when none was, in which case the override
  // warning below is never given.
  const comm::config::SettingsFile* package = nullptr;
  for (const comm::config::SettingsFile& file : config.files()) {
    if (file.role == comm::config::SettingsRole::kPackage &&
        file.state == comm::config::SettingsFile::State::kRead) {
      package = &file;
    }
  }
  const std::string version = config.GetString("version");
  const std::string origin = config.OriginOf("version");
  // The tests run from the most basic up: empty, then malformed, then overridden, each ending the
  // check, so only a well-formed version can reach the override warning.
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
  // The version counts as overridden when the file it comes from is not the read package file; a
  // site manifest.json still holding "v1.0.0" beside a package file with "v1.2.0" gives this
  // warning, and the library sends v1.0.0.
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

// What the library keeps of each settlement: the texts too, the outcome
// alone, or nothing.
constexpr const char* kJournalKinds[] = {"full", "outcome", "off"};

// How far back doctor looks for settlements nobody knows the outcome of:
// a week covers a site that runs doctor after the weekend.
constexpr long long kUnknownLookBackMs = 7LL * 24 * 3600 * 1000;

bool IsKnownKey(const std::string& key) {
  return comm::config::FindSetting(key) != nullptr;
}

// Why a count setting's text is not used; empty when it is.
std::string CountProblem(const std::string& text, long long max) {
  // Only the verdict of ReadCount matters here; the parsed number is discarded. The return after
  // the switch covers a reading outside the enumeration.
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
  return std::string();
}

// Warns once per key in this one file that the settings table lacks, with the nearest known key as
// a suggestion when NearestKnownKey returns one; an empty result gives the plain warning.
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
  // The merged values of all files, so each key in force appears once with the file it finally
  // comes from; unknown keys were already named file by file through CheckUnknownKeys and are
  // skipped here.
  const Json::Value values = config.Values();
  for (const std::string& key : values.getMemberNames()) {
    if (!IsKnownKey(key)) continue;
    const Json::Value& value = values[key];
    const std::string origin = config.OriginOf(key);
    // Only strings and bools are taken as text. The suggested spelling turns a number into its
    // text, so "timeout": 30 is told to become "timeout": "30"; arrays, objects and null get "..."
    // in the suggestion.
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

  // Walks every count setting of the table rather than the keys present, so each count in force
  // gets a line with its unit; ReadCount decides, and a bad text is reported with the fallback the
  // library uses instead.
  for (const comm::config::SettingInfo& setting : comm::config::Settings()) {
    if (setting.kind != comm::config::SettingKind::kCount) continue;
    std::string text = config.GetString(setting.key);
    if (text.empty()) continue;  // missing or of the wrong kind: named above
    std::string problem = CountProblem(text, setting.max);
    if (problem.empty()) {
      findings->push_back(Ok(std::string(setting.key) + " " + text + " " +
                                 setting.unit,
                             std::string(setting.key) + " " + text + " " +
                                 setting.unit));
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

  // Trimmed before comparing, as CheckSettlementJournal also does; the comparison with the three
  // kinds is exact, so "Full" warns. An empty value means unset and gives no line.
  std::string journal = config.GetString("settle_journal");
  comm::TrimRight(comm::TrimLeft(journal));
  if (!journal.empty() &&
      std::find(std::begin(kJournalKinds), std::end(kJournalKinds), journal) ==
          std::end(kJournalKinds)) {
    findings->push_back(Warn(
        "settle_journal " + Quoted(journal) + " 应为 full、outcome 或 off（" +
            config.OriginOf("settle_journal") + "）",
        "settle_journal " + Quoted(journal) +
            " is none of \"full\", \"outcome\", \"off\" (" +
            config.OriginOf("settle_journal") +
            "): the library keeps \"full\""));
  }

  // Two readings of the same text are compared: plain asks whether the trimmed text is digits
  // only, and minutes is the number LeadingInteger takes from the untrimmed text, which the
  // warning reports as the library's reading. "30min" is not plain and warns even though a number
  // can be read from it; with the range 1 to 1440 the help text gives, a plain "0" is below it and
  // warns with the note that no certificate is reused.
  std::string expire = config.GetString("ec_expire");
  if (!expire.empty()) {
    std::string digits = expire;
    comm::TrimRight(comm::TrimLeft(digits));
    int minutes = comm::LeadingInteger(expire);
    bool plain = !digits.empty() &&
                 digits.find_first_not_of("0123456789") == std::string::npos;
    // Dereferenced without a check: the settings table must hold ec_expire.
    const comm::config::SettingInfo& range =
        *comm::config::FindSetting("ec_expire");
    const std::string from = std::to_string(range.min);
    const std::string to = std::to_string(range.max);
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
  const std::string& path = file.edit_path;
  std::string reason;
  if (file.state == comm::config::SettingsFile::State::kMissing) {
    // The folder is the path up to and including its last "/"; a path with no "/" makes rfind
    // return npos, npos + 1 wraps to 0, the substring is empty and directory is probed instead.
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
  // Files that exist but cannot be parsed, and link loops, get their own warning, since the
  // library leaves such a file untouched rather than replacing it.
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
  // The order matters: CanReadAndWrite runs only for a file that was read, so for any other state
  // reason is still empty and the state's description stands in for it.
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
  // Each suffix is tried beside the file to edit, so /etc/varno/manifest.json gets
  // manifest.json.dpkg-dist, .dpkg-old and .dpkg-new looked for; CheckManifest calls this for
  // every file before looking at its state, missing files included.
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

// One HEAD request of `url` with what libcurl measured on the way.
struct Probe {
  // CURLE_OK until a request runs; error then holds libcurl's text for the outcome.
  CURLcode code = CURLE_OK;
  std::string error;
  // Seconds from the start of the request to the end of name lookup, of the TCP connection and of
  // the TLS handshake; each includes the ones before it, which is why CheckAddress subtracts one
  // from the next.
  double lookup_seconds = 0;
  double connect_seconds = 0;
  double tls_seconds = 0;
  // The trimmed value of the response's Date header, empty when none came.
  std::string date;
  // Subject, issuer and expiry text of the server's certificate, filled only when libcurl returned
  // certificate information.
  std::string subject;
  std::string issuer;
  std::string expires;
  // Expiry as seconds since the epoch; -1 when no expiry came or curl_getdate could not read it.
  long long expires_at = -1;
};

// Header callback: libcurl hands over one header line at a time. The first five characters are
// lower-cased so "Date:", "date:" and "DATE:" all match, and the text after the colon is trimmed
// into the string passed as user data.
size_t KeepDate(char* data, size_t size, size_t count, void* user) {
  std::string line(data, size * count);
  std::string lower = line.substr(0, 5);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (lower == "date:") {
    std::string value = line.substr(5);
    comm::TrimRight(comm::TrimLeft(value));
    *static_cast<std::string*>(user) = value;
  }
  // Returning the full byte count tells libcurl the line was taken; any other count makes it abort
  // the transfer.
  return size * count;
}

// Swallows any body; without a write function libcurl would print it to standard output.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// Sends one HEAD request and records what libcurl measured, whatever the outcome; verify false
// turns off peer and host checks so a refused certificate can still be read.
Probe RunProbe(const std::string& url, bool verify) {
  Probe probe;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                           curl_easy_cleanup);
  if (!curl) {
    probe.code = CURLE_FAILED_INIT;
    probe.error = "libcurl could not start";
    return probe;
  }
  // libcurl writes a more specific message here than curl_easy_strerror gives; the buffer lives
  // until the function returns, past curl_easy_perform.
  char error[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  // Keeps libcurl from using signals, for lookup timeouts among others, so the probe leaves the
  // process's signal handling alone.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, kProbeTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  // Asks libcurl to gather the certificate chain so subject, issuer and expiry can be read after
  // the request.
  curl_easy_setopt(handle, CURLOPT_CERTINFO, 1L);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, KeepDate);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &probe.date);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Discard);
  if (!verify) {
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  probe.code = curl_easy_perform(handle);
  // An empty buffer, as after a successful request, falls back to the generic text for the code.
  probe.error = error[0] != '\0' ? error : curl_easy_strerror(probe.code);
  // The timings are read even after a failure, since CheckAddress tells a failed connection by a
  // zero connect time.
  curl_easy_getinfo(handle, CURLINFO_NAMELOOKUP_TIME, &probe.lookup_seconds);
  curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME, &probe.connect_seconds);
  curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME, &probe.tls_seconds);
  struct curl_certinfo* certificates = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_CERTINFO, &certificates) ==
          CURLE_OK &&
      certificates != nullptr && certificates->num_of_certs > 0) {
    // certinfo[0] is the server's own certificate; each field is a "Name:value" text split at its
    // first colon, so a value that holds colons stays whole.
    for (curl_slist* field = certificates->certinfo[0]; field != nullptr;
         field = field->next) {
      std::string entry = field->data;
      size_t colon = entry.find(':');
      if (colon == std::string::npos) continue;
      std::string name = entry.substr(0, colon);
      std::string value = entry.substr(colon + 1);
      if (name == "Subject") probe.subject = value;
      if (name == "Issuer") probe.issuer = value;
      if (name == "Expire date") {
        probe.expires = value;
        // curl_getdate returns -1 for a text it cannot read, which leaves expires_at marked
        // unknown.
        probe.expires_at = static_cast<long long>(curl_getdate(
            value.c_str(), nullptr));
      }
    }
  }
  return probe;
}

// Rounds to the nearest millisecond: 0.0234 s gives 23.9, then 23 ms; 0.0236 s gives 24.1, then 24
// ms.
std::string Milliseconds(double seconds) {
  return std::to_string(static_cast<long long>(seconds * 1000 + 0.5)) + " ms";
}

// Codes that mean the TLS handshake itself went wrong; CheckAddress treats these as a server that
// was reached, since libcurl then keeps no connect time, and looks again without verification to
// show the certificate.
bool IsTlsFailure(CURLcode code) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

void CheckAddress(const std::string& key, const std::string& url,
                  Findings* findings) {
  // Every line of this address starts with the key and the address as AddressForLog shows it, the
  // same form ShownValue uses for *_url settings.
  const std::string tag = key + " " + comm::http::AddressForLog(url) + ": ";
  bool tls = url.compare(0, 8, "https://") == 0;
  if (!tls && url.compare(0, 7, "http://") != 0) {
    findings->push_back(Fail(tag + "不是 http:// 或 https:// 地址",
                             tag + "not an http:// or https:// address"));
    return;
  }
  Probe probe = RunProbe(url, true);
  // A malformed URL is reported as a failed lookup too; both end the check, since nothing further
  // could be measured.
  if (probe.code == CURLE_COULDNT_RESOLVE_HOST ||
      probe.code == CURLE_URL_MALFORMAT) {
    findings->push_back(Fail(tag + "无法解析主机名（" + probe.error + "）",
                             tag + "name resolution failed: " + probe.error));
    return;
  }
  // Given as soon as the name resolved, even if the connection fails later, so the output shows
  // how far the request got.
  findings->push_back(Ok(tag + "主机名解析 " + Milliseconds(probe.lookup_seconds),
                         tag + "name resolved in " +
                             Milliseconds(probe.lookup_seconds)));
  // libcurl keeps no connection time when the TLS handshake on it failed.
  if (probe.connect_seconds <= 0 && !IsTlsFailure(probe.code)) {
    findings->push_back(Fail(tag + "无法建立 TCP 连接（" + probe.error + "）",
                             tag + "TCP connection failed: " + probe.error));
    return;
  }
  // CONNECT_TIME counts from the start of the request, lookup included: a lookup of 12 ms and a
  // connect time of 30 ms give 18 ms. max keeps the result at zero when a TLS failure left the
  // connect time at zero.
  double connect = std::max(0.0, probe.connect_seconds - probe.lookup_seconds);
  findings->push_back(Ok(tag + "TCP 连接 " + Milliseconds(connect),
                         tag + "TCP connected in " + Milliseconds(connect)));
  if (tls) {
    // A port that speaks plain HTTP answers the TLS greeting with an HTTP
    // page, which OpenSSL reads as a record of an unknown version; the same
    // request without TLS tells that apart from a handshake that failed.
    if (probe.code == CURLE_SSL_CONNECT_ERROR &&
        RunProbe("http://" + url.substr(8), true).code == CURLE_OK) {
      findings->push_back(Fail(
          tag + "该端口是明文 HTTP，不是 TLS（" + probe.error +
              "）：地址请写 http://，或改用服务的 TLS 端口",
          tag + "plain HTTP on this port, not TLS (" + probe.error +
              "): write the address with http://, or use the service's TLS "
              "port"));
      return;
    }
    if (IsTlsFailure(probe.code)) {
      // Look again without verification to show what the server presented.
      Probe seen = RunProbe(url, false);
      std::string certificate =
          seen.subject.empty()
              ? std::string()
              : " (subject " + seen.subject + "; issuer " + seen.issuer +
                    "; expires " + seen.expires + ")";
      findings->push_back(Fail(tag + "TLS 证书未通过验证：" + probe.error +
                                   certificate,
                               tag + "TLS certificate refused: " +
                                   probe.error + certificate));
      return;
    }
    // Reached for a handshake that succeeded or a failure outside IsTlsFailure; subject, issuer
    // and expiry may be empty when libcurl returned no certificate information.
    std::string certificate = "subject " + probe.subject + "; issuer " +
                              probe.issuer + "; expires " + probe.expires;
    // Whole days left, truncated toward zero: an expiry 29.9 days ahead gives 29 and warns. An
    // unknown expiry gives -1, and the expires_at test below keeps it from warning.
    long long days_left =
        probe.expires_at < 0
            ? -1
            : (probe.expires_at - static_cast<long long>(std::time(nullptr))) /
                  86400;
    if (probe.expires_at >= 0 && days_left < kCertificateWarningDays) {
      findings->push_back(Warn(
          tag + "TLS 证书 " + std::to_string(days_left) + " 天后过期（" +
              certificate + "）",
          tag + "TLS certificate expires in " + std::to_string(days_left) +
              " days (" + certificate + ")"));
    } else {
      // The handshake time is APPCONNECT minus CONNECT, both counted from the start of the
      // request.
      findings->push_back(Ok(tag + "TLS 握手 " +
                                 Milliseconds(probe.tls_seconds -
                                              probe.connect_seconds) +
                                 "（" + certificate + "）",
                             tag + "TLS handshake in " +
                                 Milliseconds(probe.tls_seconds -
                                              probe.connect_seconds) +
                                 " (" + certificate + ")"));
    }
  }
  // A TLS address reaches here after its handshake line; any error still left, a timeout for one,
  // means the service did not answer the HEAD request.
  if (probe.code != CURLE_OK) {
    findings->push_back(Fail(tag + "服务没有回应（" + probe.error + "）",
                             tag + "no answer from the service: " +
                                 probe.error));
    return;
  }
  // curl_getdate returns -1 for a text it cannot read, which joins the missing header in the
  // warning below.
  time_t service_time =
      probe.date.empty() ? -1 : curl_getdate(probe.date.c_str(), nullptr);
  if (service_time < 0) {
    findings->push_back(Warn(tag + "服务的回应没有 Date，无法比较时钟",
                             tag + "the service sent no Date header: clocks "
                                   "not compared"));
    return;
  }
  // Positive when this machine is ahead of the service: 1000 here against 930 there gives 70 s and
  // warns, since only a difference beyond 60 s in either direction does; exactly 60 s is still ok.
  long long difference = static_cast<long long>(std::time(nullptr)) -
                         static_cast<long long>(service_time);
  std::string seconds = std::to_string(difference) + " s";
  if (std::llabs(difference) > kClockToleranceSeconds) {
    findings->push_back(Warn(
        tag + "本机时钟与服务相差 " + seconds + "，请校准时间",
        tag + "this machine's clock differs from the service's by " +
            seconds + ": set the time"));
  } else {
    findings->push_back(Ok(tag + "时钟差 " + seconds,
                           tag + "clock difference " + seconds));
  }
}

// Why code in `path` (a folder, or a library in one) must not be loaded:
// someone besides root and this user could have put it there. Empty when it
// may be loaded.
std::string LoadRefusal(const std::string& path) {
  // Turns the verdict of SafeToLoadFrom into a reason text, so callers test for emptiness and
  // quote the reason in one step.
  std::string reason;
  if (comm::platform::SafeToLoadFrom(path, &reason)) return std::string();
  return reason;
}

// `directory` as a full path: doctor may be pointed at a folder relative to
// the working folder, where the library always knows its own by its full
// path.
std::string FullDirectory(const std::string& directory) {
  // absolute() may fail; the error is dropped and an empty result falls back to the text as given.
  std::error_code ignored;
  const std::filesystem::path full =
      std::filesystem::absolute(directory, ignored);
  return full.empty() ? directory : full.string();
}

// Where the library looks for a reader or certificate library: `directory`
// (its own), then `reader_directory` (empty: none), then the system's search.
struct LibraryPlaces {
  // LoadLike appends file names to these directly, so each must end with a separator for the
  // joined path to name a file inside it.
  std::string directory;
  std::string reader_directory;
};

// Loads `file` the way the library does, but never from a folder or file
// that others could change: sets `where` to the path that loaded. A library
// in the reader folder that the library skips as unsafe is added to
// `skipped`, with the reason, and the search goes on as the library's does.
bool LoadLike(const LibraryPlaces& places, const std::string& file,
              comm::platform::SharedLibrary* library, std::string* where,
              std::string* reason, std::vector<std::string>* skipped) {
  // The folder beside the library wins outright: a library found there is loaded or refused, and
  // the other places are never tried.
  const std::string beside = places.directory + file;
  std::string failure;
  if (comm::platform::StatPath(beside).exists) {
    // The library itself would load it: doctor refuses, and says so.
    std::string refusal = LoadRefusal(FullDirectory(places.directory));
    // The folder is judged first and the file only when the folder passes; refused names whichever
    // failed, so the message points at what has to change. Full paths are used because the library
    // knows its folder by one.
    std::string refused = places.directory;
    if (refusal.empty()) {
      refusal = LoadRefusal(FullDirectory(places.directory) + file);
      refused = beside;
    }
    if (!refusal.empty()) {
      *reason = "not loaded, since " + refused + " is " + refusal +
                ": anyone who can change it could run code as this user";
      return false;
    }
    if (comm::platform::SharedLibrary::Open(beside, library, &failure)) {
      *where = beside;
      return true;
    }
    *reason = failure;
    return false;
  }
  // An unacceptable library in the reader folder does not end the search, as in the library: it is
  // listed in skipped and the system's search path is tried next.
  const std::string reader = places.reader_directory + file;
  if (!places.reader_directory.empty() &&
      comm::platform::StatPath(reader).exists) {
    std::string refusal = LoadRefusal(places.reader_directory);
    if (refusal.empty()) refusal = LoadRefusal(reader);
    if (refusal.empty()) {
      if (comm::platform::SharedLibrary::Open(reader, library, &failure)) {
        *where = reader;
        return true;
      }
      *reason = failure;
      return false;
    }
    skipped->push_back(reader + " (" + refusal + ")");
  }
  // The bare name lets the loader's own search path decide; its error text is dropped, and the
  // reason names every place looked at instead.
  std::string ignored;
  if (comm::platform::SharedLibrary::Open(file, library, &ignored)) {
    *where = file + " (system search path)";
    return true;
  }
  *reason =
      "not in " + places.directory +
      (places.reader_directory.empty() ? std::string()
                                       : " nor in " + places.reader_directory) +
      " nor on the system's search path";
  return false;
}

// Loads one library as LoadLike finds it and checks that each listed function resolves. Skipped
// copies are reported as failures even when a copy elsewhere loaded, since the library skips them
// too.
void CheckLibrary(const LibraryPlaces& places, const std::string& file,
                  const std::vector<const char*>& functions,
                  const std::string& purpose_chinese,
                  const std::string& purpose_english, Findings* findings) {
  comm::platform::SharedLibrary library;
  std::string where;
  std::string reason;
  std::vector<std::string> skipped;
  bool loaded = LoadLike(places, file, &library, &where, &reason, &skipped);
  for (const std::string& path : skipped) {
    findings->push_back(
        Fail(path + " 其他用户可以改动，库不加载它，doctor 也不加载",
             path + " is skipped by the library and not loaded here: someone "
                    "besides root and this user could change it"));
  }
  if (!loaded) {
    findings->push_back(
        Fail(file + " 无法加载，" + purpose_chinese + "将失败：" + reason,
             file + " cannot be loaded, so " + purpose_english +
                 " fails: " + reason));
    return;
  }
  // Every missing function is gathered into one space-separated list rather than stopping at the
  // first.
  std::string missing;
  for (const char* function : functions) {
    std::string ignored;
    if (library.Symbol(function, &ignored) == nullptr) {
      missing += (missing.empty() ? "" : " ") + std::string(function);
    }
  }
  if (!missing.empty()) {
    findings->push_back(Fail(file + "（" + where + "）缺少函数 " + missing,
                             file + " at " + where + " lacks " + missing +
                                 ", so " + purpose_english + " fails"));
    return;
  }
  // The success line counts the functions checked, singular for one.
  findings->push_back(
      Ok(file + " 已加载：" + where,
         file + " loads from " + where + " with " +
             std::to_string(functions.size()) +
             (functions.size() == 1 ? " function" : " functions")));
}

// The reader folder as the library judges it before it loads from it.
void CheckReaderFolder(const std::string& folder, bool set,
                       Findings* findings) {
  // An empty folder means no reader folder is in use and gives no line. set tells a folder named
  // by reader_dir from the default: a missing default is fine, a missing configured one warns.
  if (folder.empty()) return;
  comm::platform::PathFacts facts = comm::platform::StatPath(folder);
  if (!facts.exists) {
    if (set) {
      findings->push_back(
          Warn("读卡器目录 " + folder + " 不存在",
               "reader folder " + folder + " (reader_dir) does not exist"));
    } else {
      findings->push_back(Ok("无读卡器目录 " + folder,
                             "no reader folder " + folder +
                                 ": card-reader libraries come from beside "
                                 "the library or the system's search path"));
    }
    return;
  }
  std::string refusal = LoadRefusal(folder);
  if (refusal.empty()) {
    findings->push_back(Ok("读卡器目录 " + folder + " 只有 root 和本用户可改",
                           "reader folder " + folder +
                               " can be changed by root and this user only"));
  } else {
    findings->push_back(Fail(
        "读卡器目录 " + folder + " 不安全（" + refusal + "），库不从中加载",
        "reader folder " + folder + " is " + refusal +
            ": the library loads nothing from it (chown root, chmod 755)"));
  }
}

// The variable that names the display the dialogs would use.
std::string DisplayVariables() {
  // Joins each non-empty variable as NAME=value, separated by ", ", as in "DISPLAY=:0,
  // QT_QPA_PLATFORM=xcb"; empty when none is set.
  std::string named;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') continue;
    if (!named.empty()) named += ", ";
    named += std::string(name) + "=" + value;
  }
  return named;
}

}  // namespace

// The key list is built from the settings table on the first call and kept; C++ runs that first
// initialisation once even with several threads. An empty result from NearestWord means no
// suggestion is given.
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

// Reports the override variable, then walks the settings files in the order ManagerConfig lists
// them, giving each its leftovers, its state and its unknown keys, and checks the merged values
// only when the site file was read.
Findings CheckManifest(const std::string& directory) {
  using comm::config::SettingsFile;
  using comm::config::SettingsRole;
  Findings findings;
  const auto config = ReadSettings(directory);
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
  bool site_read = false;
  for (const SettingsFile& file : config->files()) {
    CheckPackageLeftovers(file, &findings);
    const std::string state = DescribeState(file);
    // The role decides how a state is reported: the user file has its own check, a missing package
    // file is normal, a missing site file or a link loop is a failure, and a drop-in is reported
    // like any other file below.
    switch (file.role) {
      case SettingsRole::kUser:
        CheckUserFile(directory, file, &findings);
        continue;
      case SettingsRole::kPackage:
        // A HIS's own folder has none: its manifest.json holds the version.
        if (file.state == SettingsFile::State::kMissing) continue;
        break;
      case SettingsRole::kSite:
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
        // Only a site file that parsed lets CheckValues run; a site file in any other state falls
        // through to the failure line below, and the values are not judged.
        site_read = file.state == SettingsFile::State::kRead;
        break;
      case SettingsRole::kDropIn:
        break;
    }
    const std::string role = RoleName(file.role);
    const std::string chinese_role = ChineseRoleName(file.role);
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

// Probes the three service addresses one after another, with up to three HEAD requests each;
// main_url and settle_url must be set, while an empty ec_url is fine because main_url serves it.
Findings CheckAddresses(const std::string& directory) {
  Findings findings;
  const auto config = ReadSettings(directory);
  struct Address {
    const char* key;
    bool required;
    const char* purpose;
  };
  const Address addresses[] = {
      {"main_url", true, "business requests and logins"},
      {"settle_url", true, "settlements"},
      {"ec_url", false, "electronic certificates"},
  };
  for (const Address& address : addresses) {
    std::string url = config->GetString(address.key);
    if (url.empty()) {
      // The missing-key message names manifest_path, since an unset key has no file of its own.
      if (address.required) {
        findings.push_back(Fail(std::string(address.key) + " 未设置（" +
                                    config->manifest_path() + "）",
                                std::string(address.key) + " is not set in " +
                                    config->manifest_path() + ": " +
                                    address.purpose + " fail"));
      } else {
        findings.push_back(
            Ok(std::string(address.key) + " 未设置，使用 main_url",
               std::string(address.key) + " is not set: main_url serves " +
                   address.purpose));
      }
      continue;
    }
    // A URL starting with "." is taken as a local address beside the library and is not probed.
    if (url[0] == '.') {
      findings.push_back(Ok(std::string(address.key) + " 为本地地址，不检查",
                            std::string(address.key) + " " +
                                comm::http::AddressForLog(url) +
                                " is beside the library: not checked"));
      continue;
    }
    CheckAddress(address.key, url, &findings);
  }
  return findings;
}

Findings CheckCodePages(const std::string& directory) {
  Findings findings;
  const auto config = ReadSettings(directory);
  const std::string setting = config->GetString("his_code_page");
  std::string origin = config->OriginOf("his_code_page");
  // A setting found in no file has no origin; the main manifest's path is named instead.
  if (origin.empty()) origin = config->manifest_path();
  comm::platform::CodePageChoice choice;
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
  // Any source other than the setting is reported as the environment's locale.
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
  // The text check is only for exactly "UTF-8"; any other name, such as "GBK", ends the check
  // here.
  if (choice.charset != "UTF-8") return findings;
  for (const comm::config::SettingsFile& file : config->files()) {
    // A file counts as UTF-8 when decoding its bytes as UTF-8 and encoding them back yields the
    // very same bytes; any other file is named in the warning, with GBK as the likely encoding.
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

// ReaderDirectory turns the reader_dir setting into the folder to search, also when the setting is
// empty; whether it was set is passed on so a missing default folder gives no warning.
Findings CheckLibraries(const std::string& directory) {
  Findings findings;
  const std::string setting =
      ReadSettings(directory)->GetString("reader_dir");
  const LibraryPlaces places = {directory,
                                comm::config::ReaderDirectory(setting)};
  CheckReaderFolder(places.reader_directory, !setting.empty(), &findings);
  for (const ReaderLibrary& reader : ReaderLibraries()) {
    CheckLibrary(places, reader.file, reader.functions, "读卡", "card reading",
                 &findings);
  }
  // The certificate library is looked for beside the library only.
  CheckLibrary({directory, std::string()}, comm::platform::kCertificateLibrary,
               {comm::platform::kCertificateFunction}, "电子凭证",
               "electronic certificate decoding", &findings);
  return findings;
}

// Checks in order: a display at all, the folder and program, that the program can start, and what
// it answers to --probe. The folder is judged even when the program is missing, the program only
// when it exists.
Findings CheckUserInterface(const std::string& directory) {
  Findings findings;
  if (!comm::HasDisplay()) {
    findings.push_back(Warn("没有显示器（DISPLAY 未设置），需要对话框的调用会失败",
                            "no display (DISPLAY, WAYLAND_DISPLAY and "
                            "QT_QPA_PLATFORM are unset): calls that need a "
                            "dialog fail"));
    return findings;
  }
  // The program is started once, as the libraries would start it, and says
  // whether it can show windows here.
  const std::string program = directory + comm::ui::kDialogProgramName;
  const std::string display = DisplayVariables();
  std::string refusal = LoadRefusal(FullDirectory(directory));
  if (refusal.empty() && comm::platform::StatPath(program).exists) {
    refusal =
        LoadRefusal(FullDirectory(directory) + comm::ui::kDialogProgramName);
  }
  if (!refusal.empty()) {
    findings.push_back(Fail(std::string(comm::ui::kDialogProgramName) +
                                " 未启动：目录或程序其他用户可以改动",
                            program +
                                " not started, since someone besides "
                                "root and this user could change it (" +
                                refusal + ")"));
    return findings;
  }
  comm::platform::ProcessLimits limits;
  limits.timeout_ms = kDialogProbeMs;
  comm::platform::ProcessResult result;
  std::string error;
  // With the program missing RunProcess is never called, so error stays empty and the reason reads
  // "it is missing".
  if (!comm::platform::StatPath(program).exists ||
      !comm::platform::RunProcess({program, "--probe"}, limits, &result,
                                  &error)) {
    const std::string why = error.empty() ? "it is missing" : error;
    findings.push_back(Warn(std::string(comm::ui::kDialogProgramName) +
                                " 无法启动，对话框不能显示：" + why,
                            program + " cannot be started (" + why +
                                "): calls that need a dialog fail"));
    return findings;
  }
  // Only the first line of the output counts. Success needs a normal exit with status 0 and a line
  // starting "ok "; the rest of that line is quoted. rfind(prefix, 0) == 0 is the starts-with test
  // used throughout.
  std::string said = result.output;
  said = said.substr(0, said.find('\n'));
  if (result.status == comm::platform::ProcessStatus::kExited &&
      result.exit_code == 0 && said.rfind("ok ", 0) == 0) {
    findings.push_back(Ok("对话框可以显示（" + display + "）",
                          program + " shows windows on " + display + ": " +
                              said.substr(3)));
    return findings;
  }
  // A "fatal " prefix is dropped so the reason reads plainly; an empty line is replaced by the
  // timeout in whole seconds (20000 ms gives 20 s) or by the note that the program ended without a
  // word.
  if (said.rfind("fatal ", 0) == 0) said = said.substr(6);
  if (said.empty()) {
    said = result.status == comm::platform::ProcessStatus::kTimedOut
               ? "no answer within " + std::to_string(kDialogProbeMs / 1000) +
                     " s"
               : "it ended without a word";
  }
  findings.push_back(Warn("对话框无法显示（" + display + "），需要对话框的调用会失败：" + said,
                          program + " cannot show windows on " + display +
                              " (" + said + "): calls that need a dialog fail"));
  return findings;
}

// Whether the users who run the HIS can make their log files in the folder
// the libraries choose first. Run as root, the probe would pass anywhere:
// the owner and the mode say what the others may do.
void CheckLogFolder(const std::string& directory, Findings* findings) {
  const std::string setting = ReadSettings(directory)->GetString("log_dir");
  const std::string elsewhere_zh =
      "，日志改写到各用户的 ~/.local/state/varno/log";
  const std::string elsewhere =
      ": each user's logs go to their own $XDG_STATE_HOME/varno/log "
      "(~/.local/state/varno/log) instead";
  std::string problem;
  // The folder comes back with a trailing separator, which is cut so it prints and is examined
  // without it; a non-empty problem means the setting itself was rejected.
  std::string folder = comm::PreferredLogDirectory(setting, &problem);
  if (!folder.empty()) folder.pop_back();
  if (!problem.empty()) {
    findings->push_back(
        Warn("log_dir " + Quoted(setting) + " 不可用" + elsewhere_zh,
             "log_dir " + Quoted(setting) + " cannot be used (" + problem +
                 ")" + elsewhere));
    return;
  }
  const comm::platform::PathFacts facts = comm::platform::StatPath(folder);
  // Missing and not-a-folder are both warnings; a missing default folder says the package makes
  // it, a missing folder from log_dir does not.
  if (!facts.directory) {
    const std::string why = facts.exists ? "it is not a folder"
                            : setting.empty()
                                ? "it is missing; the package makes it"
                                : "it is missing";
    findings->push_back(Warn(
        "日志目录 " + folder + " 不可用" + elsewhere_zh,
        "log folder " + folder + " cannot be used (" + why + ")" + elsewhere));
    return;
  }
  // An ordinary user simply tries to create a file. Root's probe would always succeed, so as root
  // the owner and mode decide instead.
  if (!comm::platform::IsAdministrator()) {
    std::string reason;
    if (comm::platform::ProbeWritableDirectory(folder, &reason)) {
      findings->push_back(Ok("日志目录 " + folder + " 可写",
                             "log folder " + folder + " writable"));
    } else {
      findings->push_back(
          Warn("日志目录 " + folder + " 当前用户不可写" + elsewhere_zh,
               "log folder " + folder + " is not writable by this user (" +
                   reason + ")" + elsewhere));
    }
    return;
  }
  const comm::platform::PathOwnership ownership =
      comm::platform::OwnershipOf(folder);
  const std::string judged = " (judged by owner and mode " + ownership.mode +
                             ", as doctor runs as root)";
  // Three verdicts as root: others may not write, so their logs go elsewhere; others may write but
  // the sticky bit is missing, so any user may delete another's logs; or both are as needed, as
  // with mode 3777.
  if (!ownership.others_may_write) {
    findings->push_back(
        Warn("日志目录 " + folder + " 只有所有者可写（权限 " + ownership.mode +
                 "）" + elsewhere_zh,
             "log folder " + folder + " is writable by its owner" +
                 (ownership.group_may_write ? " and group" : "") + " alone" +
                 judged + elsewhere + " (chmod 3777 " + folder + ")"));
  } else if (!ownership.sticky) {
    findings->push_back(Warn(
        "日志目录 " + folder + " 用户可删除彼此的日志（权限 " + ownership.mode +
            "）",
        "log folder " + folder + " lets every user remove the others' logs" +
            judged + " (chmod +t " + folder + ")"));
  } else {
    findings->push_back(Ok(
        "日志目录 " + folder + " 所有用户可写（权限 " + ownership.mode + "）",
        "log folder " + folder + " writable by every user" + judged));
  }
}

// The library's own folder is judged by whether users outside its owner and group may write to it,
// since code is loaded from it.
Findings CheckFolders(const std::string& directory) {
  Findings findings;
  CheckLogFolder(directory, &findings);
  comm::platform::PathFacts own = comm::platform::StatPath(directory);
  if (own.others_may_write) {
    findings.push_back(Fail(
        "目录 " + directory + " 所有用户可写，任何人都能替换库加载的代码",
        "directory " + directory +
            " is writable by every user: anyone can replace the code the "
            "library loads from it (chmod o-w)"));
  } else {
    findings.push_back(Ok("目录 " + directory + " 其他用户不可写",
                          "directory " + directory +
                              " not writable by other users"));
  }
  return findings;
}

// now_ms comes from the caller, so the look-back window rests on one clock reading.
Findings CheckSettlementJournal(const std::string& directory,
                                long long now_ms) {
  Findings findings;
  const std::string path = comm::settlements::JournalPath(directory);
  const auto config = ReadSettings(directory);
  std::string kind = config->GetString("settle_journal");
  comm::TrimRight(comm::TrimLeft(kind));
  const bool off = kind == "off";
  // With the journal off and no file, the off line is the only finding; an existing file goes on
  // through the checks below.
  if (off) {
    const std::string origin = config->OriginOf("settle_journal");
    findings.push_back(
        Ok("结算日志已关闭（settle_journal \"off\"，" + origin + "）",
           "settlement journal off: settle_journal \"off\" in " + origin +
               "; settlements are not recorded"));
    // Rows written before it was turned off may still need settling.
    if (path.empty() || !comm::platform::StatPath(path).exists) {
      return findings;
    }
  }
  // An empty path means JournalPath found no writable place for the journal.
  if (path.empty()) {
    findings.push_back(
        Warn("结算日志无处可存：目录 " + directory +
                 " 不可写，且当前用户没有状态目录",
             "no place for the settlement journal: " + directory +
                 " cannot be written and this user has no state folder; "
                 "settlements go unrecorded"));
    return findings;
  }
  if (!comm::platform::StatPath(path).exists) {
    findings.push_back(
        Ok("结算日志 " + path + "（尚未建立，首笔结算时建立）",
           "settlement journal " + path +
               " (not made yet: the first settlement makes it)"));
    return findings;
  }
  std::string error;
  std::string reason;
  std::unique_ptr<comm::settlements::SettlementJournal> journal =
      comm::settlements::SettlementJournal::OpenExisting(path, &error);
  // Opening is not enough: the file must also be readable and writable by this user, and the
  // reason names whichever test failed.
  if (journal == nullptr || !comm::platform::CanReadAndWrite(path, &reason)) {
    const std::string why = journal == nullptr ? error : path + ": " + reason;
    findings.push_back(
        Warn("结算日志 " + path + " 无法打开，结算将不被记录：" + why,
             "settlement journal " + path + " cannot be opened (" + why +
                 "): settlements go unrecorded"));
    return findings;
  }
  findings.push_back(Ok("结算日志 " + path, "settlement journal " + path));
  comm::settlements::Query query;
  // kUnknownLookBackMs is 7 × 24 × 3600 × 1000 = 604,800,000 ms, so only settlements of the last
  // week whose outcome is unknown are listed.
  query.since_ms = now_ms - kUnknownLookBackMs;
  query.unknown_only = true;
  std::vector<comm::settlements::Settlement> unknown;
  if (!journal->List(query, now_ms, &unknown, &error)) {
    findings.push_back(
        Warn("结算日志 " + path + " 无法读取：" + error,
             "settlement journal " + path + " cannot be read: " + error));
  } else if (!unknown.empty()) {
    // English singular and plural are chosen for a count of one; the Chinese text needs neither.
    const std::string count = std::to_string(unknown.size());
    findings.push_back(Warn(
        "最近 7 天有 " + count +
            " 笔结算结果未知：请运行 varnoctl settlements --unknown，"
            "先向中心核实，再决定是否重新结算",
        count + (unknown.size() == 1 ? " settlement" : " settlements") +
            " of the last 7 days " + (unknown.size() == 1 ? "has" : "have") +
            " an unknown outcome: run \"varnoctl settlements --unknown\" and "
            "ask the centre about each before settling it again"));
  }
  return findings;
}

Findings CheckIdentity(const comm::platform::MachineReader& reader) {
  Findings findings;
  std::string id;
  std::vector<comm::IdentifierPart> parts;
  std::string error;
  // A missing identifier is a warning, not a failure: the library still logs in, sending the
  // placeholder.
  if (!comm::ExplainTerminalId(&id, &parts, &error, reader)) {
    findings.push_back(Warn("终端标识无法生成：" + error,
                            "no terminal identifier: " + error +
                                " (the library sends the placeholder)"));
    return findings;
  }
  std::string sources;
  // Each part is named with where it came from, joined by "; ".
  for (const comm::IdentifierPart& part : parts) {
    if (!sources.empty()) sources += "; ";
    sources += part.name + " from " + part.source;
  }
  findings.push_back(Ok("终端标识 " + id, "terminal identifier " + id + " (" +
                                              sources +
                                              "; varnoctl identity explains)"));
  return findings;
}

// The checks run in the order listed, since the elements of a braced list are evaluated left to
// right; each list is copied into part and appended, so the output keeps that order.
Findings Diagnose(const std::string& directory,
                  const comm::platform::MachineReader& reader) {
  Findings all;
  for (Findings part :
       {CheckManifest(directory), CheckAddresses(directory),
        CheckCodePages(directory), CheckLibraries(directory),
        CheckUserInterface(directory), CheckFolders(directory),
        CheckSettlementJournal(directory, comm::settlements::NowMillis()),
        CheckIdentity(reader)}) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// The marks are four characters wide ("ok  " padded) so both texts line up after them. Any failure
// makes the summary "not usable"; warnings alone leave it usable, with their count.
std::string FormatFindings(const Findings& findings) {
  std::string text;
  int warnings = 0;
  int failures = 0;
  for (const Finding& finding : findings) {
    const char* mark = "ok  ";
    if (finding.verdict == Verdict::kWarning) {
      mark = "warn";
      ++warnings;
    } else if (finding.verdict == Verdict::kFailed) {
      mark = "FAIL";
      ++failures;
    }
    text += std::string(mark) + " " + finding.chinese + " | " +
            finding.english + "\n";
  }
  std::string counts = std::to_string(failures) + " failed, " +
                       std::to_string(warnings) + " warnings";
  if (failures == 0) {
    text += "可以使用（" + std::to_string(warnings) + " 个警告） | usable (" +
            counts + ")\n";
  } else {
    text += "不可使用：" + std::to_string(failures) + " 项失败 | not usable (" +
            counts + ")\n";
  }
  return text;
}

// The settings are read once more here, apart from the findings. Text and bool values go through
// ShownValue; other kinds are written as they are, except a secret, which becomes null. "usable"
// is the same verdict Usable gives.
std::string FormatFindingsJson(const Findings& findings,
                               const std::string& directory) {
  Json::Value document(Json::objectValue);
  document["usable"] = Usable(findings);
  Json::Value& list = document["findings"] = Json::Value(Json::arrayValue);
  for (const Finding& finding : findings) {
    Json::Value entry(Json::objectValue);
    entry["level"] = finding.verdict == Verdict::kOk        ? "ok"
                     : finding.verdict == Verdict::kWarning ? "warn"
                                                            : "fail";
    entry["chinese"] = finding.chinese;
    entry["english"] = finding.english;
    list.append(entry);
  }
  const auto config = ReadSettings(directory);
  Json::Value& files = document["files"] = Json::Value(Json::arrayValue);
  for (const comm::config::SettingsFile& file : config->files()) {
    Json::Value entry(Json::objectValue);
    entry["role"] = RoleName(file.role);
    entry["path"] = file.path;
    entry["edit"] = file.edit_path;
    entry["state"] = DescribeState(file);
    files.append(entry);
  }
  Json::Value& settings = document["settings"] = Json::Value(Json::objectValue);
  const Json::Value values = config->Values();
  for (const std::string& key : values.getMemberNames()) {
    Json::Value entry(Json::objectValue);
    const Json::Value& value = values[key];
    entry["value"] = value.isString() || value.isBool()
                         ? Json::Value(ShownValue(key, value))
                         : Json::Value(IsSecret(key) ? Json::Value() : value);
    entry["origin"] = config->OriginOf(key);
    entry["known"] = IsKnownKey(key);
    settings[key] = entry;
  }
  return comm::WriteCompactJson(document);
}

// True for an empty list too; warnings never count against it.
bool Usable(const Findings& findings) {
  return std::none_of(
      findings.begin(), findings.end(),
      [](const Finding& f) { return f.verdict == Verdict::kFailed; });
}

// The help names the lines the checks above print; a message changed there should be matched here.
std::string DoctorHelpText() {
  return R"(Usage: varnoctl [--lib PATH] doctor [--dir DIR] [--json]

Checks an installation the way libvarnostandard.so will see it and prints one
line per check, in Chinese and in English, then a summary. DIR is the
directory the library takes for its own: its settings files, the card-reader
libraries, the certificate library and the dialog program lie there. By
default it is the directory of the library --lib names, else varnoctl's own.

Each line starts with "ok", "warn" (usable, but something will surprise
later) or "FAIL" (something the HIS needs will not work). The exit status is
0 when no line failed, 1 when one did, 2 when the command line is wrong.
--json prints one JSON document instead: "usable", "findings" (each with
"level" ok/warn/fail, "chinese", "english"), "files" (each settings file
looked for: "role", "path", "edit" the file behind its links, "state") and
"settings" (each key in force: "value", "origin" the file it comes from,
"known"); passwords and keys are not shown.

The settings are read as the library reads them, by its own code, in this
order, a later file winning key by key: DIR/manifest.package.json (the
package's, with the version), DIR/manifest.json (the site's; installed, a
link to /etc/varno/manifest.json), DIR/manifest.d/*.json in name order
(installed, /etc/varno/manifest.d/), DIR/manifest.json.user. When the
environment names a file in VARNO_MANIFEST, that file and its ".user" file
take the place of manifest.json, manifest.d and manifest.json.user. Every
line names the file behind the links: the one to edit.

Lines doctor can print:
  VARNO_MANIFEST names FILE: it is read instead of manifest.json and
  manifest.d/
  site settings FILE read / no manifest at FILE (missing, a symbolic-link
  loop) / manifest FILE is not valid JSON
      the site's settings. Without them every setting takes its default, and
      main_url is empty, so every call fails.
  package settings FILE read / drop-in settings FILE read / ... is not valid
  JSON: the library ignores every setting in it   (FAIL)
  FILE.dpkg-dist, FILE.dpkg-old, FILE.dpkg-new lies beside FILE   (warn)
      a copy dpkg left (a package's newer one that was not installed, the
      one from before an upgrade, an unpacking that did not finish). The
      library does not read it: merge what it should keep and remove it.
  unknown setting "KEY": did you mean "NEAREST"? (FILE)   (warn)
      a key the library does not read, with the known key nearest to it.
  setting KEY = "VALUE" from FILE
      each setting in force and the file it comes from.
  setting "KEY" is a number, which the library ignores: the default is
  used; write it as text   (warn)
      settings are texts: write "timeout": "30", not "timeout": 30. Arrays,
      objects and null are named the same way.
  version V (FILE) / version "V" is not of the form v1.2.3 / version is not
  set
      the login compares it with the service's; a version that cannot be
      read fails the login as an expired one. Installed, it comes from the
      package's manifest.package.json.
  version V from FILE overrides the installed package's "W"   (warn)
      a site file still holds the version of an older package: the library
      sends that one; remove the line.
  timeout, max_reply_bytes, log_keep_days, settle_journal_days N / setting
  KEY "T" is not a whole number (1 to MAX): the library uses DEFAULT
      the count settings, each with its range and the default used instead.
  settle_journal "V" is none of "full", "outcome", "off": the library
  keeps "full"   (warn)
      what the settlement journal keeps: the texts too, the outcome alone,
      or nothing.
  ec_expire "T" should be whole minutes from 1 to 1440   (warn)
  manifest.json.user readable and writable, read last / cannot be read and
  written / is not valid JSON: the library ignores it and never overwrites
  it   (warn)
      the file that remembers the acknowledged bulletin.
  KEY URL: name resolved in T / name resolution failed
  KEY URL: TCP connected in T / TCP connection failed
  KEY URL: TLS handshake in T (subject, issuer, expiry) / TLS certificate
  refused: REASON (what the server presented) / TLS certificate expires in
  N days   (warn below 30 days) / plain HTTP on this port, not TLS: an
  https:// address of a port that answers without TLS
  KEY URL: clock difference N s / differs by N s (warn beyond 60 s) / the
  service sent no Date header (warn) / no answer from the service
      for main_url, settle_url and ec_url (ec_url left empty means main_url).
      Only a HEAD request of the address is sent, never a business request.
      A password in URL is shown as "***".
  KEY is not set in PATH   (FAIL for main_url and settle_url)
  HIS code page CP from his_code_page / from the environment's locale;
  XML wire code page: business GBK, settlement UTF-8
      the code page the HIS hands texts to the library in: the setting
      his_code_page, else the locale the HIS sets itself, else its
      environment's (this line names the environment's). A warning follows
      when that is UTF-8 but a settings file holds text that is not UTF-8
      (GBK, probably).
  his_code_page "NAME" is no character set this system can convert   (FAIL)
      every call of both libraries then fails with that text.
  reader folder R can be changed by root and this user only / no reader
  folder R / reader folder R does not exist (warn) / reader folder R is
  writable by every user: the library loads nothing from it   (FAIL)
      R is reader_dir (default /usr/local/lib/varno/readers/), searched for
      the card-reader libraries after DIR. The library loads from it only
      while it is owned by root or by the user running the HIS and writable
      by neither its group nor others; the same holds for each library in it.
  FILE loads from WHERE with N functions / FILE cannot be loaded: REASON /
  FILE at WHERE lacks FUNCTIONS
      libfzyktclient.so, libfjinterFace.so and libDesAlgo.so (card reading),
      looked for in DIR, then in R, then on the system's search path, and
      libqem-certificate.so with EcTransInnerEx (electronic certificates), in
      DIR and then on the system's search path. REASON is the loader's text
      ("wrong ELF class" means a library built for another architecture), or
      "not loaded, since PATH is ...": doctor loads nothing from a folder or
      file that anyone but root and the user running it could change, since
      loading runs the library's code as that user.
  PATH is skipped by the library and not loaded here   (FAIL)
      a library in R that someone else could change; the search goes on.
  DIR/varno-dialogs shows windows on D / cannot show windows on D (WHY) /
  cannot be started / no display   (warn) / not started, since someone
  besides root and this user could change it   (FAIL)
      the dialog program, started once as the libraries start it at their
      first dialog; WHY is what the windowing system said (a display that
      cannot be reached, a platform plugin that is missing). Without it,
      calls that need a dialog fail.
  log folder F writable / writable by every user (judged by owner and mode
  M, as doctor runs as root) / is not writable by this user / is writable by
  its owner alone / lets every user remove the others' logs / cannot be used
  (it is missing; the package makes it)   (warn but the first two)
      F is the folder log_dir names, else /var/log/varno, which the package
      makes with mode 3777. Run by the user who runs the HIS, doctor tries to
      make a file there; run as root, where that would always succeed, it
      judges by owner and mode what other users may do. Where they cannot
      write, each user's logs go to $XDG_STATE_HOME/varno/log
      (~/.local/state/varno/log) instead.
  log_dir "D" cannot be used (not an absolute path / under /usr)   (warn)
  directory DIR not writable by other users / writable by every user (FAIL)
      the library loads code from DIR; nobody but its owner may change it.
  settlement journal J / (not made yet: the first settlement makes it) /
  cannot be opened (WHY): settlements go unrecorded   (warn) / off:
  settle_journal "off" in FILE
      J is settlements.db beside the library when the user running doctor
      may write there and it is not under /usr, else that user's
      $XDG_STATE_HOME/varno/settlements.db: run doctor as the user who runs
      the HIS to see that user's journal. The library settles without one.
  N settlements of the last 7 days have an unknown outcome: run "varnoctl
  settlements --unknown"   (warn)
      the service may have booked them. Ask the centre what became of each
      (its function, time and request) before settling it again.
  terminal identifier ID (the source of each part) / no terminal identifier
      what the library sends at login; "varnoctl identity" explains it.
  usable (N failed, M warnings) / not usable (...)
      the summary.
)";
}

}  // namespace cli
}  // namespace varno
