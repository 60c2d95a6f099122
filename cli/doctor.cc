#include "cli/doctor.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/codec/nearest.h"
#include "common/codec/text.h"
#include "common/fingerprint/fingerprint.h"
#include "common/json/json.h"
#include "common/platform/codepage.h"
#include "common/platform/files.h"
#include "common/platform/library.h"
#include "common/platform/process.h"
#include "common/ui/display.h"

namespace varno {
namespace cli {
namespace {

constexpr char kManifestName[] = "manifest.json";
constexpr size_t kMaxSettingsFileBytes = 1 << 20;

// Every setting the libraries read. "boardid" belongs in the user file but
// may stand in the manifest too.
constexpr const char* kKnownKeys[] = {
    "main_url",     "settle_url",     "ec_url",          "version",
    "3rd_card",     "device_type",    "ssc_city",        "slot",
    "xml_format",   "settle_xml_format", "card_user",    "card_pwd",
    "ec_expire",    "hot_hw_collect", "env",             "timeout",
    "deptid",       "ec_cache_exclude", "max_reply_bytes", "field_key",
    "reader_des_key", "log_keep_days", "boardid",       "his_code_page",
};

struct ReaderLibrary {
  const char* file;
  std::vector<const char*> functions;
};

const std::vector<ReaderLibrary>& ReaderLibraries() {
  static const std::vector<ReaderLibrary> libraries = {
      {VARNO_LIBRARY_FILE("fzyktclient"),
       {"ykt_opendevice", "ykt_closedevice", "ykt_GetBindInfo",
        "ykt_readopencardidentifier_local", "ykt_readopencardinfo_local",
        "ykt_ReadCardBas"}},
      {VARNO_LIBRARY_FILE("fjinterFace"), {"SSSE_GetYKTCardno", "stGetPSAMID"}},
      {VARNO_LIBRARY_FILE("DesAlgo"), {"TrippleDES"}},
  };
  return libraries;
}

constexpr char kCertificateLibrary[] = VARNO_LIBRARY_FILE("qem-certificate");
constexpr char kCertificateFunction[] = "EcTransInnerEx";

// The program that shows the libraries' windows, beside them, and how long
// it may take to say whether it can.
constexpr char kDialogProgram[] = "varno-dialogs";
constexpr int kDialogProbeMs = 20000;

// The service's clock may differ this much before requests signed with a
// time stamp risk refusal.
constexpr long long kClockToleranceSeconds = 60;
constexpr long long kCertificateWarningDays = 30;
constexpr long kProbeTimeoutSeconds = 10;

Finding Ok(std::string chinese, std::string english) {
  return {Verdict::kOk, std::move(chinese), std::move(english)};
}
Finding Warn(std::string chinese, std::string english) {
  return {Verdict::kWarning, std::move(chinese), std::move(english)};
}
Finding Fail(std::string chinese, std::string english) {
  return {Verdict::kFailed, std::move(chinese), std::move(english)};
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The manifest as the library reads it; `problem` says why it is not there.
struct Manifest {
  std::string path;
  bool found = false;
  std::string problem;
  Json::Value values;  // an object, empty when unreadable
  std::string bytes;
};

Manifest ReadManifest(const std::string& directory) {
  Manifest manifest;
  manifest.path = directory + kManifestName;
  manifest.values = Json::Value(Json::objectValue);
  comm::platform::PathFacts facts = comm::platform::StatPath(manifest.path);
  if (!facts.exists) {
    manifest.problem = "missing";
    return manifest;
  }
  if (!comm::platform::ReadRegularFile(manifest.path, kMaxSettingsFileBytes,
                                       &manifest.bytes)) {
    manifest.problem = "not a readable regular file of at most 1 MiB";
    return manifest;
  }
  manifest.found = true;
  Json::Value parsed;
  std::string error;
  if (!comm::ParseJson(manifest.bytes, &parsed, &error)) {
    comm::TrimRight(error);
    comm::ReplaceAll(error, "\n", " ");
    manifest.problem = "not valid JSON: " + error;
  } else if (!parsed.isObject()) {
    manifest.problem = "not a JSON object";
  } else {
    manifest.values = parsed;
  }
  return manifest;
}

// A setting's text as the library reads it: strings and booleans only.
std::string SettingText(const Json::Value& values, const char* key) {
  const Json::Value& value = values[key];
  if (value.isString() || value.isBool()) return comm::JsonText(value);
  return std::string();
}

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

// The rule of the library's count settings: plain decimal digits (blanks
// around allowed), 1 to `max`. Empty `problem` when the text is usable.
std::string CountProblem(const std::string& text, long long max) {
  std::string digits = text;
  comm::TrimRight(comm::TrimLeft(digits));
  if (digits.empty() ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return "is not a whole number";
  }
  long long value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > max) return "is larger than " + std::to_string(max);
  }
  if (value == 0) return "is zero";
  return std::string();
}

struct CountSetting {
  const char* key;
  long long max;
  const char* fallback;
  const char* unit;
};

constexpr CountSetting kCountSettings[] = {
    {"timeout", 3600, "180", "s"},
    {"max_reply_bytes", 1LL << 30, "67108864", "bytes"},
    {"log_keep_days", 3650, "30", "days"},
};

void CheckValues(const Manifest& manifest, Findings* findings) {
  const Json::Value& values = manifest.values;
  for (const std::string& key : values.getMemberNames()) {
    const Json::Value& value = values[key];
    bool known = std::find(std::begin(kKnownKeys), std::end(kKnownKeys), key) !=
                 std::end(kKnownKeys);
    if (!known) {
      std::string nearest = NearestKnownKey(key);
      if (nearest.empty()) {
        findings->push_back(Warn("未知设置 " + Quoted(key) + "，库不读取它",
                                 "unknown setting " + Quoted(key) +
                                     ": the library ignores it"));
      } else {
        findings->push_back(Warn(
            "未知设置 " + Quoted(key) + "，是否应为 " + Quoted(nearest) + "？",
            "unknown setting " + Quoted(key) + ": did you mean " +
                Quoted(nearest) + "? The library ignores it"));
      }
      continue;
    }
    if (!value.isString() && !value.isBool()) {
      std::string written = value.isNumeric() ? comm::JsonText(value) : "...";
      findings->push_back(Fail(
          "设置 " + Quoted(key) + " 不是文本，库按缺省值处理；请写成 " +
              Quoted(key) + ": " + Quoted(written),
          "setting " + Quoted(key) + " is " + KindName(value) +
              ", which the library reads as its default; write it as text: " +
              Quoted(key) + ": " + Quoted(written)));
    }
  }

  std::string version = SettingText(values, "version");
  if (version.empty()) {
    findings->push_back(Fail("未设置 version，登录将以版本过期失败",
                             "version is not set: login fails as an expired "
                             "version; write it as \"v1.2.3\""));
  } else if (!IsVersion(version)) {
    findings->push_back(Fail(
        "version " + Quoted(version) + " 的格式不对，应为 v 加三段数字，如 v1.0.0",
        "version " + Quoted(version) +
            " is not of the form v1.2.3 (\"v\" and three dot-separated "
            "numbers): login fails as an expired version"));
  } else {
    findings->push_back(Ok("version " + version, "version " + version));
  }

  for (const CountSetting& setting : kCountSettings) {
    if (!values.isMember(setting.key)) continue;
    std::string text = SettingText(values, setting.key);
    if (text.empty()) continue;  // wrong kind: named above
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

  std::string expire = SettingText(values, "ec_expire");
  if (!expire.empty()) {
    std::string digits = expire;
    comm::TrimRight(comm::TrimLeft(digits));
    int minutes = comm::LeadingInteger(expire);
    bool plain = !digits.empty() &&
                 digits.find_first_not_of("0123456789") == std::string::npos;
    if (!plain || minutes < 1 || minutes > 1440) {
      findings->push_back(Warn(
          "ec_expire " + Quoted(expire) + " 应为 1 到 1440 分钟，库读作 " +
              std::to_string(minutes),
          "ec_expire " + Quoted(expire) +
              " should be whole minutes from 1 to 1440; the library reads " +
              std::to_string(minutes) +
              (minutes <= 0 ? ", so no certificate is ever reused" : "")));
    }
  }
}

void CheckUserFile(const std::string& directory, Findings* findings) {
  std::string path = directory + kManifestName + ".user";
  comm::platform::PathFacts facts = comm::platform::StatPath(path);
  std::string reason;
  if (!facts.exists) {
    if (comm::platform::ProbeWritableDirectory(directory, &reason)) {
      findings->push_back(
          Ok("无 manifest.json.user，确认公告时建立", "no " + path +
                                                        " yet; it is written "
                                                        "when a bulletin is "
                                                        "acknowledged"));
    } else {
      findings->push_back(Warn(
          "无法在目录中建立 manifest.json.user，已确认的公告会再次出现",
          "cannot create " + path + " (" + reason +
              "): acknowledged bulletins are shown again"));
    }
    return;
  }
  std::string bytes;
  if (!facts.regular ||
      !comm::platform::CanReadAndWrite(path, &reason) ||
      !comm::platform::ReadRegularFile(path, kMaxSettingsFileBytes, &bytes)) {
    if (reason.empty()) reason = "not a regular file of at most 1 MiB";
    findings->push_back(Warn(
        "manifest.json.user 不可读写，已确认的公告会再次出现",
        path + " cannot be read and written (" + reason +
            "): acknowledged bulletins are shown again"));
    return;
  }
  findings->push_back(Ok("manifest.json.user 可读写", path + " readable and writable"));
}

// One HEAD request of `url` with what libcurl measured on the way.
struct Probe {
  CURLcode code = CURLE_OK;
  std::string error;
  double lookup_seconds = 0;
  double connect_seconds = 0;
  double tls_seconds = 0;
  std::string date;
  std::string subject;
  std::string issuer;
  std::string expires;
  long long expires_at = -1;
};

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
  return size * count;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

Probe RunProbe(const std::string& url, bool verify) {
  Probe probe;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                           curl_easy_cleanup);
  if (!curl) {
    probe.code = CURLE_FAILED_INIT;
    probe.error = "libcurl could not start";
    return probe;
  }
  char error[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, kProbeTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(handle, CURLOPT_CERTINFO, 1L);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, KeepDate);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &probe.date);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Discard);
  if (!verify) {
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  probe.code = curl_easy_perform(handle);
  probe.error = error[0] != '\0' ? error : curl_easy_strerror(probe.code);
  curl_easy_getinfo(handle, CURLINFO_NAMELOOKUP_TIME, &probe.lookup_seconds);
  curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME, &probe.connect_seconds);
  curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME, &probe.tls_seconds);
  struct curl_certinfo* certificates = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_CERTINFO, &certificates) ==
          CURLE_OK &&
      certificates != nullptr && certificates->num_of_certs > 0) {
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
        probe.expires_at = static_cast<long long>(curl_getdate(
            value.c_str(), nullptr));
      }
    }
  }
  return probe;
}

std::string Milliseconds(double seconds) {
  return std::to_string(static_cast<long long>(seconds * 1000 + 0.5)) + " ms";
}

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
  const std::string tag = key + " " + url + ": ";
  bool tls = url.compare(0, 8, "https://") == 0;
  if (!tls && url.compare(0, 7, "http://") != 0) {
    findings->push_back(Fail(tag + "不是 http:// 或 https:// 地址",
                             tag + "not an http:// or https:// address"));
    return;
  }
  Probe probe = RunProbe(url, true);
  if (probe.code == CURLE_COULDNT_RESOLVE_HOST ||
      probe.code == CURLE_URL_MALFORMAT) {
    findings->push_back(Fail(tag + "无法解析主机名（" + probe.error + "）",
                             tag + "name resolution failed: " + probe.error));
    return;
  }
  findings->push_back(Ok(tag + "主机名解析 " + Milliseconds(probe.lookup_seconds),
                         tag + "name resolved in " +
                             Milliseconds(probe.lookup_seconds)));
  // libcurl keeps no connection time when the TLS handshake on it failed.
  if (probe.connect_seconds <= 0 && !IsTlsFailure(probe.code)) {
    findings->push_back(Fail(tag + "无法建立 TCP 连接（" + probe.error + "）",
                             tag + "TCP connection failed: " + probe.error));
    return;
  }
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
    std::string certificate = "subject " + probe.subject + "; issuer " +
                              probe.issuer + "; expires " + probe.expires;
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
  if (probe.code != CURLE_OK) {
    findings->push_back(Fail(tag + "服务没有回应（" + probe.error + "）",
                             tag + "no answer from the service: " +
                                 probe.error));
    return;
  }
  time_t service_time =
      probe.date.empty() ? -1 : curl_getdate(probe.date.c_str(), nullptr);
  if (service_time < 0) {
    findings->push_back(Warn(tag + "服务的回应没有 Date，无法比较时钟",
                             tag + "the service sent no Date header: clocks "
                                   "not compared"));
    return;
  }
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

// Loads `file` the way the library does: from `directory`, else by name
// through the system's search path. Sets `where` to the path that loaded.
bool LoadLike(const std::string& directory, const std::string& file,
              comm::platform::SharedLibrary* library, std::string* where,
              std::string* reason) {
  std::string beside = directory + file;
  std::string failure;
  if (comm::platform::SharedLibrary::Open(beside, library, &failure)) {
    *where = beside;
    return true;
  }
  bool present = comm::platform::StatPath(beside).exists;
  std::string ignored;
  if (!present &&
      comm::platform::SharedLibrary::Open(file, library, &ignored)) {
    *where = file + " (system search path)";
    return true;
  }
  *reason = present ? failure : "not in " + directory + " nor on the system's "
                                "search path";
  return false;
}

void CheckLibrary(const std::string& directory, const std::string& file,
                  const std::vector<const char*>& functions,
                  const std::string& purpose_chinese,
                  const std::string& purpose_english, Findings* findings) {
  comm::platform::SharedLibrary library;
  std::string where;
  std::string reason;
  if (!LoadLike(directory, file, &library, &where, &reason)) {
    findings->push_back(Fail(file + " 无法加载，" + purpose_chinese + "将失败：" +
                                 reason,
                             file + " cannot be loaded, so " + purpose_english +
                                 " fails: " + reason));
    return;
  }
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
  findings->push_back(Ok(file + " 已加载：" + where,
                         file + " loads from " + where + " with " +
                             std::to_string(functions.size()) +
                             (functions.size() == 1 ? " function" :
                                                      " functions")));
}

// The variable that names the display the dialogs would use.
std::string DisplayVariables() {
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

std::string NearestKnownKey(const std::string& key) {
  static const std::vector<std::string> known(std::begin(kKnownKeys),
                                              std::end(kKnownKeys));
  return comm::NearestWord(key, known);
}

Findings CheckManifest(const std::string& directory) {
  Findings findings;
  Manifest manifest = ReadManifest(directory);
  if (!manifest.found) {
    findings.push_back(Fail(
        "找不到配置文件 " + manifest.path + "（" + manifest.problem +
            "），所有设置取缺省值，main_url 为空",
        "no manifest at " + manifest.path + " (" + manifest.problem +
            "): every setting takes its default and main_url is empty"));
  } else if (!manifest.problem.empty()) {
    findings.push_back(Fail(
        "配置文件 " + manifest.path + " 无法读取：" + manifest.problem,
        "manifest " + manifest.path + " is " + manifest.problem +
            ": every setting takes its default"));
  } else {
    findings.push_back(Ok("配置文件 " + manifest.path,
                          "manifest " + manifest.path + " read"));
    CheckValues(manifest, &findings);
  }
  CheckUserFile(directory, &findings);
  return findings;
}

Findings CheckAddresses(const std::string& directory) {
  Findings findings;
  Manifest manifest = ReadManifest(directory);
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
    std::string url = SettingText(manifest.values, address.key);
    if (url.empty()) {
      if (address.required) {
        findings.push_back(Fail(
            std::string(address.key) + " 未设置（" + manifest.path + "）",
            std::string(address.key) + " is not set in " + manifest.path +
                ": " + address.purpose + " fail"));
      } else {
        findings.push_back(Ok(std::string(address.key) + " 未设置，使用 main_url",
                              std::string(address.key) +
                                  " is not set: main_url serves " +
                                  address.purpose));
      }
      continue;
    }
    if (url[0] == '.') {
      findings.push_back(Ok(std::string(address.key) + " 为本地地址，不检查",
                            std::string(address.key) + " " + url +
                                " is beside the library: not checked"));
      continue;
    }
    CheckAddress(address.key, url, &findings);
  }
  return findings;
}

Findings CheckCodePages(const std::string& directory) {
  Findings findings;
  Manifest manifest = ReadManifest(directory);
  const std::string setting = SettingText(manifest.values, "his_code_page");
  comm::platform::CodePageChoice choice;
  if (!comm::platform::ChooseCodePage(setting, &choice)) {
    findings.push_back(Fail(
        "his_code_page " + Quoted(setting) + " 不是可用的字符集，所有调用都会失败",
        "his_code_page " + Quoted(setting) + " in " + manifest.path +
            " is no character set this system can convert: every call "
            "fails until it names one (\"GBK\", \"UTF-8\") or is removed"));
    return findings;
  }
  // This process never sets a locale, so the choice here is the setting or
  // the environment's; a HIS that sets its own locale gets that one's.
  std::string chinese_source = "取自 his_code_page";
  std::string english_source = "from his_code_page in " + manifest.path;
  if (choice.source != comm::platform::CodePageSource::kSetting) {
    chinese_source = "取自环境的区域设置（HIS 自己调用 setlocale 时取其区域设置）";
    english_source =
        "from the environment's locale (a HIS that sets its own locale with "
        "setlocale gets that one's; his_code_page fixes it)";
  }
  findings.push_back(Ok(
      "HIS 代码页 " + choice.charset + "，" + chinese_source +
          "；XML 报文：业务 GBK，结算 UTF-8",
      "HIS code page " + choice.charset + " " + english_source +
          "; XML wire code page: business GBK, settlement UTF-8"));
  bool utf8_his = choice.charset == "UTF-8";
  bool utf8_manifest =
      comm::platform::EncodeFromUtf16(
          "UTF-8", comm::platform::DecodeToUtf16("UTF-8", manifest.bytes)) ==
      manifest.bytes;
  if (utf8_his && !utf8_manifest) {
    findings.push_back(Warn(
        "HIS 代码页是 UTF-8，但 manifest.json 像是 GBK 文本：请设置 "
        "his_code_page 为 GBK，或把配置文件存为 UTF-8",
        "the HIS code page is UTF-8 but " + manifest.path +
            " holds text that is not UTF-8 (GBK?): set his_code_page to "
            "\"GBK\" or save the manifest as UTF-8"));
  }
  return findings;
}

Findings CheckLibraries(const std::string& directory) {
  Findings findings;
  for (const ReaderLibrary& reader : ReaderLibraries()) {
    CheckLibrary(directory, reader.file, reader.functions, "读卡",
                 "card reading", &findings);
  }
  CheckLibrary(directory, kCertificateLibrary, {kCertificateFunction},
               "电子凭证", "electronic certificate decoding", &findings);
  return findings;
}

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
  const std::string program = directory + kDialogProgram;
  const std::string display = DisplayVariables();
  comm::platform::ProcessLimits limits;
  limits.timeout_ms = kDialogProbeMs;
  comm::platform::ProcessResult result;
  std::string error;
  if (!comm::platform::StatPath(program).exists ||
      !comm::platform::RunProcess({program, "--probe"}, limits, &result,
                                  &error)) {
    const std::string why = error.empty() ? "it is missing" : error;
    findings.push_back(Warn(std::string(kDialogProgram) + " 无法启动，对话框不能显示：" + why,
                            program + " cannot be started (" + why +
                                "): calls that need a dialog fail"));
    return findings;
  }
  std::string said = result.output;
  said = said.substr(0, said.find('\n'));
  if (result.status == comm::platform::ProcessStatus::kExited &&
      result.exit_code == 0 && said.rfind("ok ", 0) == 0) {
    findings.push_back(Ok("对话框可以显示（" + display + "）",
                          program + " shows windows on " + display + ": " +
                              said.substr(3)));
    return findings;
  }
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

Findings CheckFolders(const std::string& directory) {
  Findings findings;
  std::string log = directory + "log";
  comm::platform::PathFacts facts = comm::platform::StatPath(log);
  std::string reason;
  bool writable = false;
  if (facts.directory) {
    writable = comm::platform::ProbeWritableDirectory(log, &reason);
  } else if (facts.exists) {
    reason = "it is not a folder";
  } else {
    writable = comm::platform::ProbeWritableDirectory(directory, &reason);
    if (!writable) reason = "it is missing and cannot be created: " + reason;
  }
  if (writable) {
    findings.push_back(Ok("日志目录 " + log + " 可写",
                          "log folder " + log + " writable"));
  } else {
    std::string state = comm::platform::UserStateDirectory();
    std::string fallback =
        state.empty() ? std::string("nowhere (no home directory)")
                      : state + "/varno/log";
    findings.push_back(Warn("日志目录 " + log + " 不可写，日志写到 " + fallback,
                            "log folder " + log + " is not writable (" +
                                reason + "): logs go to " + fallback));
  }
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

Findings CheckIdentity(const comm::platform::MachineReader& reader) {
  Findings findings;
  std::string id;
  std::vector<comm::IdentifierPart> parts;
  std::string error;
  if (!comm::ExplainTerminalId(&id, &parts, &error, reader)) {
    findings.push_back(Warn("终端标识无法生成：" + error,
                            "no terminal identifier: " + error +
                                " (the library sends the placeholder)"));
    return findings;
  }
  std::string sources;
  for (const comm::IdentifierPart& part : parts) {
    if (!sources.empty()) sources += "; ";
    sources += part.name + " from " + part.source;
  }
  findings.push_back(Ok("终端标识 " + id, "terminal identifier " + id + " (" +
                                              sources +
                                              "; varnoctl identity explains)"));
  return findings;
}

Findings Diagnose(const std::string& directory,
                  const comm::platform::MachineReader& reader) {
  Findings all;
  for (Findings part :
       {CheckManifest(directory), CheckAddresses(directory),
        CheckCodePages(directory), CheckLibraries(directory),
        CheckUserInterface(directory), CheckFolders(directory),
        CheckIdentity(reader)}) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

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

bool Usable(const Findings& findings) {
  return std::none_of(
      findings.begin(), findings.end(),
      [](const Finding& f) { return f.verdict == Verdict::kFailed; });
}

std::string DoctorHelpText() {
  return R"(Usage: varnoctl [--lib PATH] doctor [--dir DIR]

Checks an installation the way libvarnostandard.so will see it and prints one
line per check, in Chinese and in English, then a summary. DIR is the
directory the library takes for its own: manifest.json, the card-reader
libraries, the certificate library and the dialog program lie there. By default
it is the directory of the library --lib names, else varnoctl's own.

Each line starts with "ok", "warn" (usable, but something will surprise
later) or "FAIL" (something the HIS needs will not work). The exit status is
0 when no line failed, 1 when one did, 2 when the command line is wrong.

Lines doctor can print:
  manifest PATH read / no manifest at PATH / manifest PATH is not valid JSON
      the settings file. Without it every setting takes its default, and
      main_url is empty, so every call fails.
  unknown setting "KEY": did you mean "NEAREST"?   (warn)
      a key the library does not read, with the known key nearest to it.
  setting "KEY" is a number, which the library reads as its default   (FAIL)
      settings are texts: write "timeout": "30", not "timeout": 30. Arrays,
      objects and null are named the same way.
  version V / version "V" is not of the form v1.2.3 / version is not set
      the login compares it with the service's; a version that cannot be
      read fails the login as an expired one.
  timeout, max_reply_bytes, log_keep_days N / setting KEY "T" is not a whole
  number (1 to MAX): the library uses DEFAULT
      the count settings, each with its range and the default used instead.
  ec_expire "T" should be whole minutes from 1 to 1440   (warn)
  manifest.json.user readable and writable / cannot be read and written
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
  KEY is not set in PATH   (FAIL for main_url and settle_url)
  HIS code page CP from his_code_page / from the environment's locale;
  XML wire code page: business GBK, settlement UTF-8
      the code page the HIS hands texts to the library in: the setting
      his_code_page, else the locale the HIS sets itself, else its
      environment's (this line names the environment's). A warning follows
      when that is UTF-8 but manifest.json holds text that is not UTF-8 (GBK,
      probably).
  his_code_page "NAME" is no character set this system can convert   (FAIL)
      every call of both libraries then fails with that text.
  FILE loads from WHERE with N functions / FILE cannot be loaded: REASON /
  FILE at WHERE lacks FUNCTIONS
      libfzyktclient.so, libfjinterFace.so and libDesAlgo.so (card reading)
      and libqem-certificate.so with EcTransInnerEx (electronic
      certificates), looked for in DIR and then on the system's search path.
      REASON is the loader's text: "wrong ELF class" means a library built
      for another architecture.
  DIR/varno-dialogs shows windows on D / cannot show windows on D (WHY) /
  cannot be started / no display   (warn)
      the dialog program, started once as the libraries start it at their
      first dialog; WHY is what the windowing system said (a display that
      cannot be reached, a platform plugin that is missing). Without it,
      calls that need a dialog fail.
  log folder DIR/log writable / not writable: logs go to FALLBACK   (warn)
      the library then logs to $XDG_STATE_HOME/varno/log
      (~/.local/state/varno/log).
  directory DIR not writable by other users / writable by every user (FAIL)
      the library loads code from DIR; nobody but its owner may change it.
  terminal identifier ID (the source of each part) / no terminal identifier
      what the library sends at login; "varnoctl identity" explains it.
  usable (N failed, M warnings) / not usable (...)
      the summary.
)";
}

}  // namespace cli
}  // namespace varno
