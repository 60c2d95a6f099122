#ifndef STANDARD_SOURCE_UTIL_CERTIFICATEBRIDGE_H_
#define STANDARD_SOURCE_UTIL_CERTIFICATEBRIDGE_H_

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "common/platform/library.h"

namespace comm {
namespace config {
class ManagerConfig;
}  // namespace config
}  // namespace comm

namespace varno {

class ServiceDocument;

namespace VarnoUtil {

// The last successful certificate answer and when it came, shared by the
// requests of every thread. Held by the authorization object for the life of
// the library. Any thread: each operation takes its lock for the copy alone.
class CertificateCache {
 public:
  struct Entry {
    Json::Value data;  // null when empty
    double time = 0;   // monotonic milliseconds; 0 when empty
  };

  CertificateCache();
  ~CertificateCache();
  CertificateCache(const CertificateCache&) = delete;
  CertificateCache& operator=(const CertificateCache&) = delete;

  // A copy of what is cached.
  Entry Get() const;
  void Put(Json::Value data, double time);
  void Clear();

 private:
  mutable std::mutex lock_;
  Entry entry_;  // guarded by lock_
};

// The caller's side of the electronic certificate: decides whether a request
// needs decoding, answers from the cache when it may, otherwise asks
// libqem-certificate.so (loaded from this library's own directory on the
// first need and kept loaded) and writes the certificate data into the
// request. Texts are UTF-8 except the ones crossing into the certificate
// library. Any thread: the library is loaded under a brief lock, and no lock
// is held while the library runs (it may show its code dialog), so the
// decodings of several threads run side by side.
class CertificateBridge {
 public:
  // The certificate library's bounded call: 0 with the answer, anything else
  // with the reason in `answer`; both in the locale's character set.
  using DecodeCall = std::function<int(
      const std::string& url, const std::string& request, std::string* answer)>;
  using Clock = std::function<uint64_t()>;

  // The certificate library and the monotonic clock.
  CertificateBridge();
  // For tests: `call` instead of the library, `clock` instead of the
  // monotonic clock.
  CertificateBridge(DecodeCall call, Clock clock);
  ~CertificateBridge();
  CertificateBridge(const CertificateBridge&) = delete;
  CertificateBridge& operator=(const CertificateBridge&) = delete;

  // The one bridge of the library, or the one set for testing.
  static CertificateBridge& Default();
  // Makes Default() return `bridge` (null restores the library's own one);
  // `bridge` must outlive its use.
  static void SetDefaultForTesting(CertificateBridge* bridge);

  // The certificate step of a request, after the organisation code was
  // copied: nothing to do when `bkz543` and `ecToken` are both given,
  // otherwise DecodeByLibrary. On failure returns false with `error` set.
  // `config` is the library's settings: the certificate service's address,
  // and how long and for which functions the cache answers.
  bool Decode(const std::string& org_code, ServiceDocument* request,
              CertificateCache* cache,
              const comm::config::ManagerConfig& config, std::string* error);

  // The cached-or-fresh decoding; a fresh answer replaces the cache.
  bool DecodeByLibrary(const std::string& org_code, ServiceDocument* request,
                       CertificateCache* cache,
                       const comm::config::ManagerConfig& config,
                       std::string* error);

  // The certificate request handed to the library, compact JSON in UTF-8.
  static std::string BuildRequest(const ServiceDocument& request,
                                  const std::string& org_code);

  // Writes the certificate `data` into `request` (the identity must match the
  // request's `aac002`, except for "yb04.10.01.16" without one).
  static bool ApplyCertificate(const Json::Value& data,
                               ServiceDocument* request, std::string* error);

  // Room for the certificate library's answer: far more than any real reply.
  static constexpr int kAnswerSize = 1 << 20;

 private:
  // May the cached `entry` answer `request`?
  bool CacheServes(const ServiceDocument& request,
                   const CertificateCache::Entry& entry,
                   const comm::config::ManagerConfig& config) const;
  // The library's call, loading the library on the first need; false with
  // the specified text when it or its function is missing (tried again at
  // the next need).
  bool LoadLibrary(DecodeCall* call, std::string* error);

  const Clock clock_;
  // Held while the library is looked for and its call copied out.
  std::mutex loadLock_;
  DecodeCall call_;                        // guarded by loadLock_
  comm::platform::SharedLibrary library_;  // guarded by loadLock_
};

}  // namespace VarnoUtil
}  // namespace varno

#endif  // STANDARD_SOURCE_UTIL_CERTIFICATEBRIDGE_H_
