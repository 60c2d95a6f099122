// varnoctl doctor: the service addresses of the settings, probed with one
// HEAD request each.

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "cli/doctor.h"
#include "cli/doctor/manifest.h"
#include "cli/doctor/report.h"
#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "common/http/address.h"

namespace varno {
namespace cli {
namespace {

// The service's clock may differ this much before requests signed with a
// time stamp risk refusal.
constexpr long long kClockToleranceSeconds = 60;
// Remaining validity is counted in whole days, truncated. For example, 29 days and 23 hours left
// gives 29, which warns, while exactly 30 days passes.
constexpr long long kCertificateWarningDays = 30;
// CURLOPT_TIMEOUT bounds the whole transfer: resolution, connection, handshake and the HEAD
// answer. An https address whose handshake fails can cost up to three probes: the verified one,
// the plain-HTTP retry and the unverified second look.
constexpr long kProbeTimeoutSeconds = 10;

// One HEAD request of `url` with what libcurl measured on the way.
struct Probe {
  CURLcode code = CURLE_OK;
  std::string error;
  // The three times are libcurl's cumulative times from the start of the transfer, so each
  // includes the ones before it. CheckAddress subtracts them to get each stage alone.
  double lookup_seconds = 0;
  double connect_seconds = 0;
  double tls_seconds = 0;
  // The value of the Date header as KeepDate stored it. It stays empty when no Date header
  // arrived.
  std::string date;
  std::string subject;
  std::string issuer;
  std::string expires;
  // Seconds since 1970 from curl_getdate, which gives -1 for a date it cannot parse. It stays -1
  // when no certificate was seen.
  long long expires_at = -1;
};

// libcurl calls this once per header line, the status line included. Only the first five
// characters are compared, case-insensitively, so "DATE:" matches too. A line shorter than five
// characters yields a shorter prefix that cannot match. It must return the full byte count, since
// any other value makes libcurl abort the transfer.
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

// Swallows any body bytes so that nothing reaches libcurl's default writer, which is standard
// output. A HEAD request normally brings none.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// `verify` false turns off peer and host checking. That is used only for the second look at a
// certificate that failed verification. The unique_ptr releases the handle on every return path.
Probe RunProbe(const std::string& url, bool verify) {
  Probe probe;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                           curl_easy_cleanup);
  if (!curl) {
    probe.code = CURLE_FAILED_INIT;
    probe.error = "libcurl could not start";
    return probe;
  }
  // The buffer is zero-initialised so that an empty first byte means libcurl wrote no message; the
  // generic curl_easy_strerror text is used then. It must outlive curl_easy_perform.
  char error[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  // Keeps libcurl from using signals to enforce the timeout.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, kProbeTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  // Without this, CURLINFO_CERTINFO returns no chain and subject, issuer and expiry stay empty.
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
  // certinfo[0] is the server's own certificate, the first of the chain. Each field reads
  // "Name:value", so a field without a colon is skipped.
  if (curl_easy_getinfo(handle, CURLINFO_CERTINFO, &certificates) == CURLE_OK &&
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
        probe.expires_at =
            static_cast<long long>(curl_getdate(value.c_str(), nullptr));
      }
    }
  }
  return probe;
}

// Adding 0.5 before truncating rounds half up. For example, 0.0124 s gives 12 ms and 0.0125 s
// gives 13 ms.
std::string Milliseconds(double seconds) {
  return std::to_string(static_cast<long long>(seconds * 1000 + 0.5)) + " ms";
}

// These are codes where TCP worked but TLS did not. They let CheckAddress pass the TCP stage
// despite a zero connect time, and they choose the unverified second look.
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

// Findings follow the stages in order (resolution, TCP, TLS for https only, then the clock) and
// stop at the first Fail. Every line starts with the key and the address as AddressForLog renders
// it.
void CheckAddress(const std::string& key, const std::string& url,
                  Findings* findings) {
  const std::string tag = key + " " + comm::http::AddressForLog(url) + ": ";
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
  findings->push_back(
      Ok(tag + "主机名解析 " + Milliseconds(probe.lookup_seconds),
         tag + "name resolved in " + Milliseconds(probe.lookup_seconds)));
  // libcurl keeps no connection time when the TLS handshake on it failed.
  if (probe.connect_seconds <= 0 && !IsTlsFailure(probe.code)) {
    findings->push_back(Fail(tag + "无法建立 TCP 连接（" + probe.error + "）",
                             tag + "TCP connection failed: " + probe.error));
    return;
  }
  // The connect time includes the lookup time. For example, lookup 0.004 s and connect 0.019 s
  // give 15 ms. std::max keeps rounding noise from going negative.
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
      std::string certificate = seen.subject.empty()
                                    ? std::string()
                                    : " (subject " + seen.subject +
                                          "; issuer " + seen.issuer +
                                          "; expires " + seen.expires + ")";
      findings->push_back(
          Fail(tag + "TLS 证书未通过验证：" + probe.error + certificate,
               tag + "TLS certificate refused: " + probe.error + certificate));
      return;
    }
    std::string certificate = "subject " + probe.subject + "; issuer " +
                              probe.issuer + "; expires " + probe.expires;
    // A negative count also warns, since it is below 30.
    long long days_left =
        probe.expires_at < 0
            ? -1
            : (probe.expires_at - static_cast<long long>(std::time(nullptr))) /
                  86400;
    if (probe.expires_at >= 0 && days_left < kCertificateWarningDays) {
      findings->push_back(Warn(tag + "TLS 证书 " + std::to_string(days_left) +
                                   " 天后过期（" + certificate + "）",
                               tag + "TLS certificate expires in " +
                                   std::to_string(days_left) + " days (" +
                                   certificate + ")"));
    } else {
      findings->push_back(
          Ok(tag + "TLS 握手 " +
                 Milliseconds(probe.tls_seconds - probe.connect_seconds) +
                 "（" + certificate + "）",
             tag + "TLS handshake in " +
                 Milliseconds(probe.tls_seconds - probe.connect_seconds) +
                 " (" + certificate + ")"));
    }
  }
  // Reached for http addresses after the TCP line, and for https after the certificate line, so a
  // good certificate can still be followed by this Fail.
  if (probe.code != CURLE_OK) {
    findings->push_back(
        Fail(tag + "服务没有回应（" + probe.error + "）",
             tag + "no answer from the service: " + probe.error));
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
  // A positive value means this machine is ahead. For example, local 1000 and service 930 give 70
  // s, which warns. Exactly 60 s is still OK.
  long long difference = static_cast<long long>(std::time(nullptr)) -
                         static_cast<long long>(service_time);
  std::string seconds = std::to_string(difference) + " s";
  if (std::llabs(difference) > kClockToleranceSeconds) {
    findings->push_back(
        Warn(tag + "本机时钟与服务相差 " + seconds + "，请校准时间",
             tag + "this machine's clock differs from the service's by " +
                 seconds + ": set the time"));
  } else {
    findings->push_back(
        Ok(tag + "时钟差 " + seconds, tag + "clock difference " + seconds));
  }
}

}  // namespace

Findings CheckAddresses(const std::string& directory) {
  Findings findings;
  const auto config = ReadSettings(directory);
  struct Address {
    const char* key;
    bool required;
    const char* purpose;
  };
  // main_url and settle_url fail when empty. An empty ec_url is reported as served by main_url.
  const Address addresses[] = {
      {"main_url", true, "business requests and logins"},
      {"settle_url", true, "settlements"},
      {"ec_url", false, "electronic certificates"},
  };
  for (const Address& address : addresses) {
    std::string url = config->GetString(address.key);
    if (url.empty()) {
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
    // url is non-empty here because of the continue above. An address starting with '.' is
    // reported as local and never probed.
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

}  // namespace cli
}  // namespace varno
