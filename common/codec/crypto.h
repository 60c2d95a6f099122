#ifndef COMMON_CODEC_CRYPTO_H_
#define COMMON_CODEC_CRYPTO_H_

#include <array>
#include <cstddef>
#include <string>

namespace comm {

// 32 lowercase hexadecimal digits; empty when the digest is unavailable.
std::string Md5Hex(const void* data, size_t length);
inline std::string Md5Hex(const std::string& text) {
  return Md5Hex(text.data(), text.size());
}

// 64 lowercase hexadecimal digits of the SHA-256 digest; empty when the
// digest is unavailable.
std::string Sha256Hex(const std::string& bytes);

// Base64 with "\r\n" after every 19th complete group of three bytes.
std::string Base64Encode(const void* data, size_t length);
// Decodes `length` characters of `text`, skipping "\r" and "\n"; a character
// outside the alphabet counts as 0. Never reads or writes past its buffers,
// whatever the input.
std::string Base64Decode(const char* text, size_t length);
inline std::string Base64Decode(const std::string& text) {
  return Base64Decode(text.data(), text.size());
}

// The first 16 bytes of `key`, padded with zero bytes.
std::array<unsigned char, 16> AesKeyFromText(const std::string& key);

// Cipher pairs; results are base64 without line breaks, or the decrypted text
// up to its first zero byte. No error is raised: a failure gives empty text.
std::string AesEncryptToBase64(const std::string& plain,
                               const std::string& key);
std::string AesDecryptFromBase64(const std::string& text,
                                 const std::string& key);
std::string DesEncryptToBase64(const std::string& plain,
                               const std::string& key);
std::string DesDecryptFromBase64(const std::string& text,
                                 const std::string& key);

// The field cipher of requests: DES, encrypted twice when the first result
// contains "SRC=" in any case; DecryptField undoes both layers.
std::string EncryptField(const std::string& plain, const std::string& key);
std::string DecryptField(const std::string& text, const std::string& key);

}  // namespace comm

#endif  // COMMON_CODEC_CRYPTO_H_
