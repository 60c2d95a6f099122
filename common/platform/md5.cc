#include "common/platform/md5.h"

#include <openssl/evp.h>

namespace comm {
namespace platform {

bool Md5Digest(const void* data, size_t length,
               std::array<unsigned char, 16>* digest) {
  if (digest == nullptr || (data == nullptr && length != 0)) return false;
  static const unsigned char kNothing = 0;
  unsigned int size = 0;
  // EVP_md5() is served by the default provider of the default library
  // context; it only reads that context, so the host's setup is left alone.
  if (EVP_Digest(length == 0 ? &kNothing : data, length, digest->data(), &size,
                 EVP_md5(), nullptr) != 1) {
    return false;
  }
  return size == digest->size();
}

}  // namespace platform
}  // namespace comm
