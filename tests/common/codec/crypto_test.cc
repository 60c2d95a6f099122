/*
 * Checks the codec's digest, Base64 and cipher functions against published test vectors, OpenSSL's
 * own output and values made with the openssl tool. Random inputs come from fixed seeds, so every
 * run sees the same bytes. Helpers build inputs and reference texts; each test then calls the
 * codec functions directly. One test drives OpenSSL by hand to make a cipher text the codec cannot
 * produce itself. Other tests check that the ciphers work on several threads and leave OpenSSL's
 * default library context without the legacy provider.
 */
#include "common/codec/crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/codec/text.h"

namespace comm {
namespace {

// Eight characters, the size of a single-DES key; where it is passed to the AES functions, it goes
// through the same cut-and-pad rule as any other key text.
const char kFieldKey[] = "qmzrtkwp";

// Each character keeps the low eight bits of one mt19937 draw, so zero bytes can occur, and the
// same count and seed always give the same bytes.
std::string Bytes(size_t count, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Printable plain text without zero bytes (the ciphers stop at the first).
std::string Plain(size_t count) {
  std::string text;
  // Cycles through 'a' to 'z', so a text of 20 characters is "abcdefghijklmnopqrst".
  for (size_t i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

// OpenSSL's own coder, without line breaks, as the reference.
std::string OpenSslBase64(const std::string& bytes) {
  // EVP_EncodeBlock writes four characters per started group of three bytes plus a terminating
  // zero. For four bytes that is 4 * 2 + 1 = 9, and the resize then drops the zero using the
  // returned length.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]),
                      reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<int>(bytes.size()));
  text.resize(length);
  return text;
}

// The parameter is a copy because ReplaceAll changes its argument in place.
std::string WithoutLineBreaks(std::string text) {
  return ReplaceAll(text, "\r\n", "");
}

TEST(Md5Hex, MatchesRfc1321Vectors) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890"
       "1234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Hex(std::string(c.text)), c.digest);
  // The pointer-and-length overload with no data must give the digest of the empty text.
  EXPECT_EQ(Md5Hex(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Sha256Hex, MatchesFips180Vectors) {
  EXPECT_EQ(Sha256Hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(
      Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
      "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Base64, EncodesRfc4648Vectors) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    // Base64Encode takes a pointer and a length, and the length here stops at the literal's end.
    EXPECT_EQ(Base64Encode(c.bytes, std::string(c.bytes).size()), c.text);
    EXPECT_EQ(Base64Decode(c.text), c.bytes);
  }
}

TEST(Base64, LineBreakAfterNineteenGroups) {
  const struct {
    size_t bytes;
    size_t lines;      // complete 76-character lines, each ending in "\r\n"
    const char* tail;  // what follows the last line break: its pad, if any
  } cases[] = {
      {0, 0, ""},     {1, 0, "=="},     {56, 0, "="}, {57, 1, ""},
      {58, 1, "=="},  {59, 1, "="},     {60, 1, ""},  {114, 2, ""},
      {115, 2, "=="}, {1000, 17, "=="},
  };
  for (const auto& c : cases) {
    const std::string bytes = Bytes(c.bytes);
    const std::string text = Base64Encode(bytes.data(), bytes.size());
    // Bytes left after the full 57-byte lines, rounded up to whole groups of four characters. For
    // 1000 bytes: 1000 - 17 * 57 = 31, then (31 + 2) / 3 * 4 = 44, so the size is 17 * 78 + 44 =
    // 1370.
    const size_t rest = (c.bytes - c.lines * 57 + 2) / 3 * 4;
    ASSERT_EQ(text.size(), c.lines * 78 + rest) << c.bytes;
    for (size_t line = 0; line < c.lines; ++line) {
      // Each full line holds 76 characters, and the break follows at that offset, making 78 per
      // line.
      EXPECT_EQ(text.substr(line * 78 + 76, 2), "\r\n")
          << c.bytes << " line " << line;
    }
    const std::string last = text.substr(c.lines * 78);
    EXPECT_EQ(last.find('\r'), std::string::npos) << c.bytes;
    // The min keeps the offset valid when the last piece is shorter than the expected pad, as for
    // zero bytes.
    EXPECT_EQ(
        last.substr(last.size() - std::min(last.size(), std::strlen(c.tail))),
        c.tail)
        << c.bytes;
    EXPECT_EQ(WithoutLineBreaks(text), OpenSslBase64(bytes)) << c.bytes;
  }
}

TEST(Base64, DecodesWithAndWithoutLineBreaks) {
  // Steps of seven reach every remainder modulo three and cross the 57-byte line length several
  // times.
  for (size_t size = 0; size < 400; size += 7) {
    const std::string bytes = Bytes(size, static_cast<unsigned>(size));
    const std::string text = Base64Encode(bytes.data(), bytes.size());
    EXPECT_EQ(Base64Decode(text), bytes) << size;
    EXPECT_EQ(Base64Decode(WithoutLineBreaks(text)), bytes) << size;
    // Lone line feeds, as a text file on this system would have them.
    std::string lf = text;
    EXPECT_EQ(Base64Decode(ReplaceAll(lf, "\r\n", "\n")), bytes) << size;
  }
}

TEST(Base64, DecodesOddInputWithinItsBuffers) {
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"Q", ""},    // a lone character gives nothing
      {"QQ", "A"},  // groups cut short end the text
      {"QUI", "AB"},
      {"QQ=", "A"},
      {"QUJDRA", "ABCD"},
      {"QUJD\r\nRA", "ABCD"},
      {"QUJD\r", "ABC"},
      {"QQ==QUI=", "AAB"},             // decoding goes on after a pad
      {"====", std::string(1, '\0')},  // first two always give a byte
      {"!!!!", std::string(3, '\0')},  // outside the alphabet counts 0
      {"Q\xFFQ=", std::string("@\x04", 2)},
      {"\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    // An exact-size heap copy, so a read past the end is caught by ASan.
    std::unique_ptr<char[]> text(new char[c.text.size()]);
    std::memcpy(text.get(), c.text.data(), c.text.size());
    EXPECT_EQ(Base64Decode(text.get(), c.text.size()), c.bytes) << c.text;
  }
  EXPECT_EQ(Base64Decode(nullptr, 0), "");
}

TEST(Base64, SurvivesRandomInput) {
  std::mt19937 random(7);
  const std::string favourites = "AZaz09+/=\r\n";
  for (int round = 0; round < 3000; ++round) {
    const size_t size = random() % 40;
    std::unique_ptr<char[]> text(new char[size]);
    for (size_t i = 0; i < size; ++i) {
      text[i] = random() % 2 ? favourites[random() % favourites.size()]
                             : static_cast<char>(random());
    }
    const std::string bytes = Base64Decode(text.get(), size);
    // Each started group of four characters yields at most three bytes; five characters, for
    // example, allow six.
    EXPECT_LE(bytes.size(), (size + 3) / 4 * 3);
  }
}

TEST(AesKeyFromText, CutsAndPads) {
  // A key text shorter than 16 bytes is padded with zero bytes, and a longer one is cut to 16.
  const auto key = AesKeyFromText("abcde");
  EXPECT_EQ(std::string(key.begin(), key.end()),
            std::string("abcde\0\0\0\0\0\0\0\0\0\0\0", 16));
  const auto cut = AesKeyFromText("0123456789abcdefXYZW");
  EXPECT_EQ(std::string(cut.begin(), cut.end()), "0123456789abcdef");
}

TEST(Aes, LengthsAndNoLineBreaks) {
  const struct {
    size_t plain;
    size_t cipher;
    size_t text;
  } cases[] = {
      {1, 16, 24}, {15, 16, 24}, {16, 32, 44}, {17, 32, 44}, {100, 112, 152},
  };
  for (const auto& c : cases) {
    const std::string text = AesEncryptToBase64(Plain(c.plain), "settle-key");
    EXPECT_EQ(text.size(), c.text) << c.plain;
    // Even the 152-character results, longer than one 76-character line, must carry no line break.
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << c.plain;
    EXPECT_EQ(Base64Decode(text).size(), c.cipher) << c.plain;
    EXPECT_EQ(AesDecryptFromBase64(text, "settle-key"), Plain(c.plain));
  }
}

TEST(Aes, KeyTextIsCutAndPadded) {
  const std::string plain = "bke728=0123456789abcdef";
  EXPECT_EQ(AesEncryptToBase64(plain, "0123456789abcdefXYZW"),
            AesEncryptToBase64(plain, "0123456789abcdef"));
  EXPECT_EQ(AesEncryptToBase64(plain, "abcde"),
            AesEncryptToBase64(plain,
                               std::string("abcde\0\0\0\0\0\0\0\0\0\0\0", 16)));
  EXPECT_NE(AesEncryptToBase64(plain, "abcde"),
            AesEncryptToBase64(plain, "abcdf"));
}

// Reference values made with the openssl command line tool
// (enc -aes-128-cbc / -des-ecb with -K, -iv and -base64).
TEST(Ciphers, MatchReferenceValues) {
  EXPECT_EQ(AesEncryptToBase64("hello world", "key"),
            "sw7b5LBN9D1QWxV5A4UrbA==");
  EXPECT_EQ(DesEncryptToBase64("hello world", kFieldKey),
            "0brlQHtaAa15OW7XfE5qOw==");
  EXPECT_EQ(AesDecryptFromBase64("sw7b5LBN9D1QWxV5A4UrbA==", "key"),
            "hello world");
  EXPECT_EQ(DesDecryptFromBase64("0brlQHtaAa15OW7XfE5qOw==", kFieldKey),
            "hello world");
}

TEST(Ciphers, PlainAndResultEndAtFirstZero) {
  // Encryption stops at the first zero, so everything after it is lost.
  EXPECT_EQ(DesEncryptToBase64(std::string("abc\0def", 7), kFieldKey),
            DesEncryptToBase64("abc", kFieldKey));
  EXPECT_EQ(AesEncryptToBase64(std::string("abc\0def", 7), "k"),
            AesEncryptToBase64("abc", "k"));
  // A cipher text whose plain text holds a zero byte, made with OpenSSL
  // directly: the decrypted text stops there.
  const unsigned char key[8] = {'q', 'm', 'z', 'r', 't', 'k', 'w', 'p'};
  const unsigned char plain[] = "ab\0cdefgh";
  // DES-ECB is fetched from a context of its own holding the legacy and default providers. This
  // keeps the process's default context as the last test expects it.
  OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
  ASSERT_NE(context, nullptr);
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(context, "legacy");
  OSSL_PROVIDER* base = OSSL_PROVIDER_load(context, "default");
  EVP_CIPHER* des = EVP_CIPHER_fetch(context, "DES-ECB", nullptr);
  ASSERT_NE(des, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  unsigned char sealed[32];
  int length = 0;
  int last = 0;
  // ECB takes no initialisation vector, hence the null one.
  ASSERT_EQ(EVP_EncryptInit_ex2(ctx, des, key, nullptr, nullptr), 1);
  // Nine bytes: the zero at index two is encrypted, but not the terminating zero.
  ASSERT_EQ(EVP_EncryptUpdate(ctx, sealed, &length, plain, 9), 1);
  ASSERT_EQ(EVP_EncryptFinal_ex(ctx, sealed + length, &last), 1);
  // Released in the reverse order of creation.
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(des);
  OSSL_PROVIDER_unload(base);
  OSSL_PROVIDER_unload(legacy);
  OSSL_LIB_CTX_free(context);
  // The nine plain bytes pad to one 16-byte cipher text, so length plus last is 16.
  EXPECT_EQ(
      DesDecryptFromBase64(Base64Encode(sealed, length + last), kFieldKey),
      "ab");
}

TEST(Ciphers, DamagedFinalBlockIsDropped) {
  const std::string plain = Plain(20);  // two blocks of AES, three of DES
  const struct {
    const char* name;
    std::string (*encrypt)(const std::string&, const std::string&);
    std::string (*decrypt)(const std::string&, const std::string&);
    size_t block;
  } ciphers[] = {
      {"aes", AesEncryptToBase64, AesDecryptFromBase64, 16},
      {"des", DesEncryptToBase64, DesDecryptFromBase64, 8},
  };
  for (const auto& c : ciphers) {
    const std::string sealed = Base64Decode(c.encrypt(plain, kFieldKey));
    // For 20 plain bytes AES gives 32 bytes, so whole is 1 and 16 characters should survive. DES
    // gives 24, so whole is 2, which is also 16 characters.
    const size_t whole = sealed.size() / c.block - 1;  // blocks before the last
    // Cut short: the last block is incomplete.
    const std::string cut = sealed.substr(0, sealed.size() - 3);
    EXPECT_EQ(c.decrypt(WithoutLineBreaks(Base64Encode(cut.data(), cut.size())),
                        kFieldKey),
              plain.substr(0, whole * c.block))
        << c.name;
    // Damaged: the last block no longer ends in valid padding.
    std::string damaged = sealed;
    // Changing the last byte alters the decrypted final block, where the padding sits.
    damaged[damaged.size() - 1] ^= 0x5A;
    EXPECT_EQ(c.decrypt(WithoutLineBreaks(
                            Base64Encode(damaged.data(), damaged.size())),
                        kFieldKey),
              plain.substr(0, whole * c.block))
        << c.name;
    // Nothing that decrypts at all.
    EXPECT_EQ(c.decrypt("", kFieldKey), "") << c.name;
    // "QUJD" decodes to three bytes, less than one block of either cipher.
    EXPECT_EQ(c.decrypt("QUJD", kFieldKey), "") << c.name;
  }
}

TEST(Des, LengthsAndRoundTrips) {
  // Eight plain bytes fill a block, so the padding adds a whole second one; seven fit into one.
  EXPECT_EQ(Base64Decode(DesEncryptToBase64(Plain(8), kFieldKey)).size(), 16u);
  EXPECT_EQ(Base64Decode(DesEncryptToBase64(Plain(7), kFieldKey)).size(), 8u);
  const std::string texts[] = {
      "a",
      "operator01",
      "350102199001011234",
      "\xD5\xC5\xC8\xFD",          // a GBK name
      "\xE5\xBC\xA0\xE4\xB8\x89",  // the same in UTF-8
      Plain(100),
  };
  for (const auto& text : texts) {
    const std::string sealed = DesEncryptToBase64(text, kFieldKey);
    EXPECT_EQ(sealed.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(DesDecryptFromBase64(sealed, kFieldKey), text);
    EXPECT_EQ(DecryptField(EncryptField(text, kFieldKey), kFieldKey), text);
  }
}

bool HasSrcMark(std::string text) {
  // Upper-casing first makes the search ignore case, so "src=" and "SrC=" count as well.
  for (char& c : text) c = static_cast<char>(std::toupper(c));
  return text.find("SRC=") != std::string::npos;
}

TEST(FieldCipher, EncryptsTwiceWhenTheFirstResultCarriesTheMark) {
  std::string plain;
  std::string once;
  // Searches for a plain text whose single encryption happens to carry the mark, stopping at the
  // first one found.
  for (int n = 0; n < 1000000; ++n) {
    plain = "f" + std::to_string(n);
    once = DesEncryptToBase64(plain, kFieldKey);
    if (HasSrcMark(once)) break;
  }
  ASSERT_TRUE(HasSrcMark(once)) << "no plain text found";
  const std::string field = EncryptField(plain, kFieldKey);
  EXPECT_GT(field.size(), once.size());
  // The second layer encrypts the first result, not the plain text, and DecryptField must peel off
  // both layers.
  EXPECT_EQ(field, DesEncryptToBase64(once, kFieldKey));
  EXPECT_EQ(DecryptField(field, kFieldKey), plain);
}

TEST(FieldCipher, EncryptsOnceOtherwise) {
  const std::string plain = "operator01";
  const std::string once = DesEncryptToBase64(plain, kFieldKey);
  ASSERT_FALSE(HasSrcMark(once));
  EXPECT_EQ(EncryptField(plain, kFieldKey), once);
  EXPECT_EQ(DecryptField(once, kFieldKey), plain);
}

// The rule cannot tell a plain text that carries the mark from a second
// layer: such a text is deciphered once more on the way back.
TEST(FieldCipher, PlainTextWithTheMarkDoesNotComeBack) {
  for (const std::string plain : {"src=1", "a SrC=b"}) {
    const std::string field = EncryptField(plain, kFieldKey);
    // Checks that the single-layer result lacks the mark, so EncryptField encrypts only once. The
    // plain text it gets back on decryption carries the mark, though, and is deciphered again.
    ASSERT_FALSE(HasSrcMark(DesEncryptToBase64(plain, kFieldKey)));
    EXPECT_EQ(DecryptField(field, kFieldKey),
              DesDecryptFromBase64(plain, kFieldKey));
    EXPECT_NE(DecryptField(field, kFieldKey), plain);
  }
}

TEST(Ciphers, LeaveTheDefaultLibraryContextAlone) {
  ASSERT_EQ(DesDecryptFromBase64(DesEncryptToBase64("x", kFieldKey), kFieldKey),
            "x");
  // Single DES needs the legacy provider; the codec loads it only into a
  // library context of its own.
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
}

TEST(Ciphers, WorkOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Each thread counts only into its own element, so the threads never write to the same int.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The vectors are captured by reference, and t by value so that each thread keeps its own
    // index.
    threads.emplace_back([&, t] {
      const std::string plain = "thread " + std::to_string(t);
      for (int i = 0; i < 500; ++i) {
        if (DecryptField(EncryptField(plain, kFieldKey), kFieldKey) != plain ||
            AesDecryptFromBase64(AesEncryptToBase64(plain, "k"), "k") !=
                plain) {
          ++failures[t];
        }
      }
    });
  }
  // All threads are joined before the counts are read.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace comm
