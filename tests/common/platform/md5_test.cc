/*
 * Checks Md5Digest against known digests, compared as lowercase hex text built by Hex. It also
 * checks which missing buffers it refuses: a null input with a nonzero length, or a null output. A
 * null input of length zero is accepted.
 */
#include "common/platform/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace comm {
namespace platform {
namespace {

// Each byte becomes two lowercase digits, high half first: 0x3f gives 3f (0x3f >> 4 is 3, 0x3f &
// 15 is 15), so 16 bytes give 32 characters.
std::string Hex(const std::array<unsigned char, 16>& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// The test vectors of the MD5 definition, and a text longer than any
// single block.
TEST(Md5Digest, KnownDigests) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const auto& c : cases) {
    std::array<unsigned char, 16> digest{};
    ASSERT_TRUE(Md5Digest(c.text.data(), c.text.size(), &digest));
    // Only the first 20 characters go into a failure message, so the million-byte case stays
    // readable.
    EXPECT_EQ(c.digest, Hex(digest)) << c.text.substr(0, 20);
  }
}

TEST(Md5Digest, RefusesMissingBuffers) {
  std::array<unsigned char, 16> digest{};
  EXPECT_FALSE(Md5Digest(nullptr, 3, &digest));
  EXPECT_FALSE(Md5Digest("abc", 3, nullptr));
  // Length zero lets the null pointer through, and the result matches the empty text's digest
  // above.
  EXPECT_TRUE(Md5Digest(nullptr, 0, &digest));
  EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", Hex(digest));
}

}  // namespace
}  // namespace platform
}  // namespace comm
