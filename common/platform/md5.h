#ifndef COMMON_PLATFORM_MD5_H_
#define COMMON_PLATFORM_MD5_H_

#include <array>
#include <cstddef>

namespace comm {
namespace platform {

// MD5 digest of the bytes; false when the digest is unavailable.
bool Md5Digest(const void* data, size_t length,
               std::array<unsigned char, 16>* digest);

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_MD5_H_
