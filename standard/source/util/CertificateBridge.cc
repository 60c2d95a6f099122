/*
 * Fills a request's data with the identity carried by an electronic certificate. Decode leaves a
 * request that already has both bkz543 and ecToken as it is. Otherwise DecodeByLibrary serves the
 * caller's CertificateCache when the same aac002 asks again within the configured expiry. Failing
 * that, it loads the certificate library on first need, sends it the request, checks the JSON
 * reply, stores its data in the cache and applies it. ApplyCertificate checks the identity and
 * copies the certificate's members into the request. Default returns one bridge for the process
 * unless a test has set another.
 */
#include "standard/source/util/CertificateBridge.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "common/json/json.h"
#include "common/platform/clock.h"
#include "common/platform/library.h"
#include "common/platform/loaded_libraries.h"
#include "standard/source/net/HisDocument.h"
#include "standard/source/net/ServiceDocument.h"

namespace varno {
namespace VarnoUtil {
namespace {

using comm::platform::kCertificateFunction;
using comm::platform::kCertificateLibrary;
constexpr char kLoadError[] = "Load qem-certificate.dll Error!";
constexpr char kFunctionError[] = "Load EcTransInner Function Error!";
constexpr char kNotJson[] =
    "electronic certificate return value is not json format!";
constexpr char kNoData[] =
    "electronic certificate return value has not data node!";
constexpr char kCodeCancelled[] =
    "user cancel the electronic certificate code input!";
constexpr char kIdentityMismatch[] =
    "identify no in his param is not equal with qrcode's";
// The kind of request that may take the identity from the certificate.
constexpr char kIdentityFromCertificateFunid[] = "yb04.10.01.16";
constexpr char kBusinessType[] = "110";
constexpr char kDataNotObject[] = "Param require data node!";

using EcTransInnerEx = int(VARNO_LIBRARY_CALL*)(const char*, const char*, char*,
                                                int);

// When set, Default returns this bridge instead of the process-wide one.
CertificateBridge* g_testing = nullptr;

// The answer's flag read as a number: a text by its leading decimal digits.
long FlagNumber(const Json::Value& flag) {
  // strtol reads the leading digits: "1", "01" and "1x" give 1, while "2" gives 2. A number counts
  // only when it is exactly 1.0.
  if (flag.isString()) return std::strtol(flag.asCString(), nullptr, 10);
  if (flag.isBool()) return flag.asBool() ? 1 : 0;
  if (flag.isNumeric()) return flag.asDouble() == 1.0 ? 1 : 0;
  return 0;
}

std::string MemberText(const Json::Value& object, const char* name) {
  // A null or non-object value gives an empty text for every member.
  if (!object.isObject()) return std::string();
  return comm::JsonText(object.get(name, Json::Value()));
}

}  // namespace

CertificateCache::CertificateCache() = default;

CertificateCache::~CertificateCache() = default;

CertificateCache::Entry CertificateCache::Get() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entry_;
}

void CertificateCache::Put(Json::Value data, double time) {
  // `old` is declared before the lock, so it is destroyed after the lock is released, and the
  // previous data is freed outside the lock.
  Entry old;
  std::lock_guard<std::mutex> hold(lock_);
  old.data.swap(entry_.data);
  entry_.data.swap(data);
  entry_.time = time;
}

void CertificateCache::Clear() {
  Entry old;
  std::lock_guard<std::mutex> hold(lock_);
  old.data.swap(entry_.data);
  entry_.time = 0;
}

CertificateBridge::CertificateBridge()
    : clock_([] { return comm::platform::MonotonicMillis(); }) {}

CertificateBridge::CertificateBridge(DecodeCall call, Clock clock)
    : clock_(std::move(clock)), call_(std::move(call)) {}

CertificateBridge::~CertificateBridge() = default;

CertificateBridge& CertificateBridge::Default() {
  if (g_testing != nullptr) return *g_testing;
  static CertificateBridge bridge;
  return bridge;
}

void CertificateBridge::SetDefaultForTesting(CertificateBridge* bridge) {
  g_testing = bridge;
}

bool CertificateBridge::Decode(const std::string& org_code,
                               ServiceDocument* request,
                               CertificateCache* cache,
                               const comm::config::ManagerConfig& config,
                               std::string* error) {
  // Both texts present means the certificate was decoded already; one of them alone still goes to
  // the library.
  if (!request->DataText("bkz543").empty() &&
      !request->DataText("ecToken").empty()) {
    return true;
  }
  return DecodeByLibrary(org_code, request, cache, config, error);
}

bool CertificateBridge::CacheServes(
    const ServiceDocument& request, const CertificateCache::Entry& entry,
    const comm::config::ManagerConfig& config) const {
  // An empty funid is found in any text, so it never uses the cache.
  const std::string funid = his::Funid(request);
  // The exclusion list is searched as text, so a funid that occurs inside any longer entry is
  // excluded too.
  if (config.GetEcCacheExclude().find(funid) != std::string::npos) {
    return false;
  }
  const std::string aac002 = request.DataText("aac002");
  // An empty aac002 never uses the cache. A cleared entry has null data and so an empty idNo, so
  // it never serves any request.
  if (aac002.empty() || aac002 != MemberText(entry.data, "idNo")) {
    return false;
  }
  // A 64-bit monotonic clock neither wraps nor goes back, so the age is
  // never negative.
  const long long age =
      static_cast<long long>(static_cast<double>(clock_()) - entry.time);
  // The expiry is multiplied by 60000: with the default millisecond clock, an expiry of 30 allows
  // ages below 1,800,000.
  const long long limit = static_cast<long long>(config.GetEcExpire()) * 60000;
  return age < limit;
}

bool CertificateBridge::LoadLibrary(DecodeCall* call, std::string* error) {
  // Two threads that need the library at once load it once; the call runs
  // after the lock is let go.
  std::lock_guard<std::mutex> hold(loadLock_);
  // Set by the test constructor or by an earlier load, in which case nothing is loaded.
  if (call_) {
    *call = call_;
    return true;
  }
  // Beside this library first, then wherever the system finds it.
  std::string ignored;
  comm::platform::SharedLibrary library;
  if (!comm::platform::SharedLibrary::Open(
          comm::config::GetModuleDirectory() + kCertificateLibrary, &library,
          &ignored) &&
      !comm::platform::SharedLibrary::Open(kCertificateLibrary, &library,
                                           &ignored)) {
    *error = kLoadError;
    return false;
  }
  auto function = reinterpret_cast<EcTransInnerEx>(
      library.Symbol(kCertificateFunction, &ignored));
  if (function == nullptr) {
    *error = kFunctionError;
    return false;  // `library` is released here
  }
  // The library is kept open as long as the bridge, which keeps `function` valid for every later
  // call.
  library_ = std::move(library);
  call_ = [function](const std::string& url, const std::string& request,
                     std::string* answer) {
    std::vector<char> buffer(kAnswerSize, '\0');
    int rc = function(url.c_str(), request.c_str(), buffer.data(), kAnswerSize);
    // Forces a terminator in case the library filled the whole buffer; the answer ends at the
    // first NUL, at most kAnswerSize - 1 bytes.
    buffer.back() = '\0';
    *answer = buffer.data();
    return rc;
  };
  *call = call_;
  return true;
}

bool CertificateBridge::DecodeByLibrary(
    const std::string& org_code, ServiceDocument* request,
    CertificateCache* cache, const comm::config::ManagerConfig& config,
    std::string* error) {
  {
    // A copy is taken under the cache's lock and used after the lock is released.
    const CertificateCache::Entry cached = cache->Get();
    if (CacheServes(*request, cached, config)) {
      return ApplyCertificate(cached.data, request, error);
    }
  }
  DecodeCall call;
  // The library call below runs without loadLock_ held, so calls from several threads may overlap.
  if (!LoadLibrary(&call, error)) return false;
  std::string url = config.GetEcUrl();
  if (url.empty()) url = config.GetMainUrl();
  std::string outgoing;
  try {
    // A request text that cannot be converted fails with the converter's message, before the
    // library is called.
    outgoing = comm::Utf8ToAnsi(BuildRequest(*request, org_code));
  } catch (const comm::ConversionError& e) {
    *error = e.what();
    return false;
  }
  std::string answer;
  const int rc = call(url, outgoing, &answer);
  // Converted to UTF-8 before parsing, the inverse of the outgoing conversion.
  answer = comm::AnsiToUtf8(answer);
  Json::Value reply;
  const bool parsed = comm::ParseJson(answer, &reply) && reply.isObject();
  if (rc != 0) {
    // The library fails with a reply of its own whose cause is the reason,
    // empty when the operator closed the code dialog; the HIS gets a text.
    const std::string cause = parsed ? MemberText(reply, "cause") : answer;
    *error = cause.empty() ? kCodeCancelled : cause;
    return false;
  }
  if (!parsed) {
    *error = kNotJson;
    return false;
  }
  // Only a flag reading exactly 1 accepts; any other flag fails with the reply's cause, which may
  // be empty.
  if (FlagNumber(reply.get("flag", Json::Value())) != 1) {
    *error = comm::JsonText(reply.get("cause", Json::Value()));
    return false;
  }
  const Json::Value data = reply.get("data", Json::Value());
  // A null data member is accepted and cached; all its members then read as empty texts.
  if (!data.isObject() && !data.isNull()) {
    *error = kNoData;
    return false;
  }
  cache->Put(data, static_cast<double>(clock_()));
  return ApplyCertificate(data, request, error);
}

std::string CertificateBridge::BuildRequest(const ServiceDocument& request,
                                            const std::string& org_code) {
  // The request's extra members go in first, so orgId and businessType overwrite any member of the
  // same name.
  std::map<std::string, std::string> extra;
  his::ReadExtra(request, &extra);
  Json::Value data(Json::objectValue);
  for (const auto& member : extra) data[member.first] = member.second;
  data["orgId"] = org_code;
  data["businessType"] = kBusinessType;
  Json::Value outgoing(Json::objectValue);
  outgoing["idcode"] = request.DataText("bkz543");
  outgoing["data"] = data;
  return comm::WriteCompactJson(outgoing);
}

bool CertificateBridge::ApplyCertificate(const Json::Value& data,
                                         ServiceDocument* request,
                                         std::string* error) {
  const std::string id_no = MemberText(data, "idNo");
  const std::string aac002 = request->DataText("aac002");
  const bool identity_from_certificate =
      his::Funid(*request) == kIdentityFromCertificateFunid && aac002.empty();
  if (!identity_from_certificate && aac002 != id_no) {
    *error = kIdentityMismatch;
    return false;
  }
  const std::pair<const char*, std::string> fixed[] = {
      {"idNo", id_no},
      {"bkz543", MemberText(data, "idcode")},
      {"aaz500", MemberText(data, "aaz500")},
      {"ecToken", MemberText(data, "ecToken")},
      {"bab520", MemberText(data, "insuOrg")},
      {"aac002", id_no},
  };
  for (const auto& member : fixed) {
    // The first failed write stops the loop, leaving the members already written in the request.
    if (!request->SetDataText(member.first, member.second)) {
      *error = kDataNotObject;
      return false;
    }
  }
  if (!data.isObject()) return true;
  // The four skipped members were written above under their request names. Every other member is
  // copied under its own name, so a member named aac002 or bkz543 replaces the value written
  // above.
  for (const std::string& name : data.getMemberNames()) {
    if (name == "ecToken" || name == "aaz500" || name == "idcode" ||
        name == "insuOrg") {
      continue;
    }
    request->SetDataText(name, comm::JsonText(data[name]));
  }
  return true;
}

}  // namespace VarnoUtil
}  // namespace varno
