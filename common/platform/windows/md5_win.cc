/*
 * Computes an MD5 digest with the system's CNG provider, which is opened once per process and
 * shared by every call. Each call creates its own hash object, feeds the input in pieces that fit
 * a ULONG, finishes into the caller's 16-byte array and destroys the object. It returns false if
 * any step fails.
 */
#include <windows.h>
#include <bcrypt.h>

#include <climits>

#include "common/platform/md5.h"

namespace comm {
namespace platform {
namespace {

// The system's MD5 provider, opened on first use and kept for the process:
// opening it costs more than a digest.
BCRYPT_ALG_HANDLE Md5Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr,
                                    0) < 0) {
      // A failed open is cached as null too, so every later call fails at once without trying
      // again.
      return static_cast<BCRYPT_ALG_HANDLE>(nullptr);
    }
    return handle;
  }();
  return provider;
}

}  // namespace

bool Md5Digest(const void* data, size_t length,
               std::array<unsigned char, 16>* digest) {
  if (digest == nullptr || (data == nullptr && length != 0)) return false;
  BCRYPT_ALG_HANDLE provider = Md5Provider();
  if (provider == nullptr) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) < 0) {
    return false;
  }
  bool ok = true;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  // Inputs over ULONG_MAX bytes are hashed in several calls; an empty input skips the loop and
  // digests zero bytes.
  while (ok && length > 0) {
    const ULONG piece =
        length > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(length);
    ok = BCryptHashData(hash, const_cast<unsigned char*>(bytes), piece, 0) >= 0;
    bytes += piece;
    length -= piece;
  }
  ok = ok && BCryptFinishHash(hash, digest->data(),
                              static_cast<ULONG>(digest->size()), 0) >= 0;
  BCryptDestroyHash(hash);
  return ok;
}

}  // namespace platform
}  // namespace comm
