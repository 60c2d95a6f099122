#include "common/codec/crypto.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/codec/text.h"
#include "common/platform/md5.h"

namespace comm {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kGroupsPerLine = 19;

std::string LowerHex(const unsigned char* bytes, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex(2 * size, '0');
  for (size_t i = 0; i < size; ++i) {
    hex[2 * i] = kHex[bytes[i] >> 4];
    hex[2 * i + 1] = kHex[bytes[i] & 0x0F];
  }
  return hex;
}

// Two characters for each 12 bits, so that a group of three bytes takes two
// look-ups.
struct EncodeTable {
  char pair[4096][2] = {};
  constexpr EncodeTable() {
    for (int i = 0; i < 4096; ++i) {
      pair[i][0] = kAlphabet[i >> 6];
      pair[i][1] = kAlphabet[i & 0x3F];
    }
  }
};
constexpr EncodeTable kEncode;

inline void EncodeGroup(const unsigned char* in, char* out) {
  const uint32_t bits =
      (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | uint32_t{in[2]};
  std::memcpy(out, kEncode.pair[bits >> 12], 2);
  std::memcpy(out + 2, kEncode.pair[bits & 0xFFF], 2);
}

// The value of each character: anything outside the alphabet counts 0. "=",
// "\r" and "\n" carry a mark besides, so that one test per group finds the
// groups that need a closer look.
constexpr uint32_t kSpecial = 0x100;
struct DecodeTable {
  uint32_t value[256] = {};
  constexpr DecodeTable() {
    for (uint32_t i = 0; i < 64; ++i) {
      value[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
    value[static_cast<unsigned char>('=')] = kSpecial;
    value[static_cast<unsigned char>('\r')] = kSpecial;
    value[static_cast<unsigned char>('\n')] = kSpecial;
  }
};
constexpr DecodeTable kDecode;

// The service agreed on this initialisation vector with every workstation; it
// is the ASCII bytes of the text, not their hexadecimal value.
constexpr unsigned char kAesIv[16] = {'5', '8', '4', '7', '3', '9', '2', '0',
                                      '6', '1', '7', '2', '8', '3', '9', '4'};

struct LibCtxFree {
  void operator()(OSSL_LIB_CTX* ctx) const { OSSL_LIB_CTX_free(ctx); }
};
struct ProviderUnload {
  void operator()(OSSL_PROVIDER* provider) const {
    OSSL_PROVIDER_unload(provider);
  }
};
struct CipherFree {
  void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using LibCtxPtr = std::unique_ptr<OSSL_LIB_CTX, LibCtxFree>;
using ProviderPtr = std::unique_ptr<OSSL_PROVIDER, ProviderUnload>;
using CipherPtr = std::unique_ptr<EVP_CIPHER, CipherFree>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Single DES is only offered by OpenSSL's legacy provider. Loading that into
// the default library context would change what the host process gets from
// OpenSSL, so the codec keeps a library context of its own with the legacy and
// default providers, created on first use and kept for the life of the
// process. A cipher whose provider cannot be loaded stays null and its
// operations give empty text.
class CipherLibrary {
 public:
  static const CipherLibrary& Get() {
    static const CipherLibrary library;  // thread-safe first use
    return library;
  }

  CipherLibrary(const CipherLibrary&) = delete;
  CipherLibrary& operator=(const CipherLibrary&) = delete;

  const EVP_CIPHER* aes_128_cbc() const { return aes_128_cbc_.get(); }
  const EVP_CIPHER* des_ecb() const { return des_ecb_.get(); }

 private:
  CipherLibrary() : context_(OSSL_LIB_CTX_new()) {
    if (!context_) return;
    default_.reset(OSSL_PROVIDER_load(context_.get(), "default"));
    legacy_.reset(OSSL_PROVIDER_load(context_.get(), "legacy"));
    if (default_) {
      aes_128_cbc_.reset(
          EVP_CIPHER_fetch(context_.get(), "AES-128-CBC", nullptr));
    }
    if (legacy_) {
      des_ecb_.reset(EVP_CIPHER_fetch(context_.get(), "DES-ECB", nullptr));
    }
  }

  // Declared in the order of creation, so released in the reverse order.
  LibCtxPtr context_;
  ProviderPtr default_;
  ProviderPtr legacy_;
  CipherPtr aes_128_cbc_;
  CipherPtr des_ecb_;
};

// Runs `cipher` (PKCS#7 padding) over `in`. Whatever the cipher produced is
// kept; the last block is added only when the cipher accepts its padding, so
// a damaged final block is dropped rather than failing the whole text.
std::string RunCipher(const EVP_CIPHER* cipher, const unsigned char* key,
                      const unsigned char* iv, bool encrypt,
                      const unsigned char* in, size_t length) {
  if (cipher == nullptr) return std::string();
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), cipher, key, iv, encrypt ? 1 : 0,
                                 nullptr) != 1) {
    return std::string();
  }
  const size_t block = static_cast<size_t>(EVP_CIPHER_get_block_size(cipher));
  std::string out(length + 2 * block, '\0');
  unsigned char* o = reinterpret_cast<unsigned char*>(&out[0]);
  size_t used = 0;
  // EVP takes int lengths; feed larger input in pieces.
  constexpr size_t kPiece = 1u << 30;
  for (size_t done = 0; done < length;) {
    const size_t piece = std::min(kPiece, length - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), o + used, &written, in + done,
                         static_cast<int>(piece)) != 1) {
      out.resize(used);
      return out;
    }
    used += static_cast<size_t>(written);
    done += piece;
  }
  int written = 0;
  if (EVP_CipherFinal_ex(ctx.get(), o + used, &written) == 1) {
    used += static_cast<size_t>(written);
  }
  out.resize(used);
  return out;
}

std::string EncryptToBase64(const EVP_CIPHER* cipher, const unsigned char* key,
                            const unsigned char* iv, const std::string& plain) {
  const std::string sealed =
      RunCipher(cipher, key, iv, true,
                reinterpret_cast<const unsigned char*>(plain.c_str()),
                std::strlen(plain.c_str()));
  if (sealed.empty()) return std::string();
  std::string text = Base64Encode(sealed.data(), sealed.size());
  return ReplaceAll(text, "\r\n", "");
}

std::string DecryptFromBase64(const EVP_CIPHER* cipher,
                              const unsigned char* key, const unsigned char* iv,
                              const std::string& text) {
  const std::string sealed =
      Base64Decode(text.c_str(), std::strlen(text.c_str()));
  const std::string plain = RunCipher(
      cipher, key, iv, false,
      reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size());
  return std::string(plain.c_str());
}

// A key text shorter than eight bytes is padded with zero bytes, as the AES
// key is; the system itself always passes eight characters.
std::array<unsigned char, 8> DesKeyFromText(const std::string& key) {
  std::array<unsigned char, 8> bytes{};
  std::memcpy(bytes.data(), key.data(), std::min(key.size(), bytes.size()));
  return bytes;
}

bool ContainsSrcMark(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text.find("SRC=") != std::string::npos;
}

}  // namespace

std::string Md5Hex(const void* data, size_t length) {
  std::array<unsigned char, 16> digest;
  if (!platform::Md5Digest(data, length, &digest)) return std::string();
  return LowerHex(digest.data(), digest.size());
}

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(),
                 nullptr) != 1) {
    return std::string();
  }
  return LowerHex(digest, size);
}

std::string Base64Encode(const void* data, size_t length) {
  const unsigned char* in = static_cast<const unsigned char*>(data);
  const size_t groups = length / 3;
  const size_t remainder = length % 3;
  std::string out(
      groups * 4 + (groups / kGroupsPerLine) * 2 + (remainder != 0 ? 4 : 0),
      '\0');
  char* o = &out[0];
  // A whole line is one straight run of code, so its speed does not hang on
  // where the linker happens to place a short loop.
  for (size_t line = groups / kGroupsPerLine; line != 0; --line) {
#pragma GCC unroll 19
    for (size_t group = 0; group < kGroupsPerLine; ++group) {
      EncodeGroup(in + 3 * group, o + 4 * group);
    }
    in += 3 * kGroupsPerLine;
    o += 4 * kGroupsPerLine;
    o[0] = '\r';
    o[1] = '\n';
    o += 2;
  }
  for (size_t group = groups % kGroupsPerLine; group != 0; --group) {
    EncodeGroup(in, o);
    in += 3;
    o += 4;
  }
  if (remainder != 0) {
    const uint32_t bits =
        (uint32_t{in[0]} << 16) | (remainder == 2 ? uint32_t{in[1]} << 8 : 0);
    o[0] = kAlphabet[bits >> 18];
    o[1] = kAlphabet[(bits >> 12) & 0x3F];
    o[2] = remainder == 2 ? kAlphabet[(bits >> 6) & 0x3F] : '=';
    o[3] = '=';
  }
  return out;
}

// A last group cut short is read as far as it goes: two characters give one
// byte, three give two (or one when the third is "="), a lone character gives
// nothing. No character past `length` is ever looked at. A line end is
// skipped where a group would start; inside a group it counts 0, like any
// other character outside the alphabet.
std::string Base64Decode(const char* text, size_t length) {
  if (text == nullptr || length == 0) return std::string();
  std::string out(length / 4 * 3 + 3, '\0');
  unsigned char* o = reinterpret_cast<unsigned char*>(&out[0]);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const end = p + length;
  const uint32_t* const v = kDecode.value;
  constexpr uint32_t kValue = 0x3F;
  while (p < end) {
    const size_t left = static_cast<size_t>(end - p);
    if (left >= 4) {
      const uint32_t a = v[p[0]];
      const uint32_t b = v[p[1]];
      const uint32_t c = v[p[2]];
      const uint32_t d = v[p[3]];
      if (((a | b | c | d) & kSpecial) == 0) {
        const uint32_t bits = (a << 18) | (b << 12) | (c << 6) | d;
        o[0] = static_cast<unsigned char>(bits >> 16);
        o[1] = static_cast<unsigned char>(bits >> 8);
        o[2] = static_cast<unsigned char>(bits);
        o += 3;
        p += 4;
        continue;
      }
    }
    if (*p == '\r' || *p == '\n') {
      ++p;
      continue;
    }
    if (left >= 4) {
      const uint32_t bits = ((v[p[0]] & kValue) << 18) |
                            ((v[p[1]] & kValue) << 12) |
                            ((v[p[2]] & kValue) << 6) | (v[p[3]] & kValue);
      o[0] = static_cast<unsigned char>(bits >> 16);
      if (p[2] == '=') {
        o += 1;
      } else if (p[3] == '=') {
        o[1] = static_cast<unsigned char>(bits >> 8);
        o += 2;
      } else {
        o[1] = static_cast<unsigned char>(bits >> 8);
        o[2] = static_cast<unsigned char>(bits);
        o += 3;
      }
      p += 4;
      continue;
    }
    if (left >= 2) {
      const uint32_t bits = ((v[p[0]] & kValue) << 18) |
                            ((v[p[1]] & kValue) << 12) |
                            (left == 3 ? (v[p[2]] & kValue) << 6 : 0);
      *o++ = static_cast<unsigned char>(bits >> 16);
      if (left == 3 && p[2] != '=') {
        *o++ = static_cast<unsigned char>(bits >> 8);
      }
    }
    break;
  }
  out.resize(o - reinterpret_cast<unsigned char*>(&out[0]));
  return out;
}

std::array<unsigned char, 16> AesKeyFromText(const std::string& key) {
  std::array<unsigned char, 16> bytes{};
  std::memcpy(bytes.data(), key.data(), std::min(key.size(), bytes.size()));
  return bytes;
}

std::string AesEncryptToBase64(const std::string& plain,
                               const std::string& key) {
  const auto key_bytes = AesKeyFromText(key);
  return EncryptToBase64(CipherLibrary::Get().aes_128_cbc(), key_bytes.data(),
                         kAesIv, plain);
}

std::string AesDecryptFromBase64(const std::string& text,
                                 const std::string& key) {
  const auto key_bytes = AesKeyFromText(key);
  return DecryptFromBase64(CipherLibrary::Get().aes_128_cbc(), key_bytes.data(),
                           kAesIv, text);
}

std::string DesEncryptToBase64(const std::string& plain,
                               const std::string& key) {
  const auto key_bytes = DesKeyFromText(key);
  return EncryptToBase64(CipherLibrary::Get().des_ecb(), key_bytes.data(),
                         nullptr, plain);
}

std::string DesDecryptFromBase64(const std::string& text,
                                 const std::string& key) {
  const auto key_bytes = DesKeyFromText(key);
  return DecryptFromBase64(CipherLibrary::Get().des_ecb(), key_bytes.data(),
                           nullptr, text);
}

std::string EncryptField(const std::string& plain, const std::string& key) {
  const std::string once = DesEncryptToBase64(plain, key);
  return ContainsSrcMark(once) ? DesEncryptToBase64(once, key) : once;
}

std::string DecryptField(const std::string& text, const std::string& key) {
  const std::string once = DesDecryptFromBase64(text, key);
  return ContainsSrcMark(once) ? DesDecryptFromBase64(once, key) : once;
}

}  // namespace comm
