// The code-page conversions every text of the HIS and of the service passes.
// The first byte picks the character set, the rest is the text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/codec/text.h"
#include "common/platform/codepage.h"

namespace {

// The workstations' sets, the wire's, and one iconv does not know.
constexpr const char* kCharsets[] = {"GBK",        "UTF-8",   "GB18030",
                                     "GB2312",     "BIG5",    "ISO-8859-1",
                                     "no-such-set"};

std::u16string CodesToUtf16(const std::u32string& codes) {
  std::u16string text;
  for (char32_t c : codes) {
    if (c >= 0xD800 && c <= 0xDFFF) __builtin_trap();
    if (c > 0x10FFFF) __builtin_trap();
    if (c < 0x10000) {
      text.push_back(static_cast<char16_t>(c));
    } else {
      c -= 0x10000;
      text.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using namespace comm::platform;
  const std::string charset =
      kCharsets[data[0] % (sizeof(kCharsets) / sizeof(kCharsets[0]))];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::u16string wide = DecodeToUtf16(charset, bytes);
  std::u32string codes;
  DecodeInPieces(charset, bytes, [&codes](const char32_t* piece, size_t n) {
    codes.append(piece, n);
  });
  if (CodesToUtf16(codes) != wide) __builtin_trap();

  // Once through the set, a text is what the set can say: a second round
  // changes nothing.
  const std::string once = EncodeFromUtf16(charset, wide);
  const std::string twice = EncodeFromUtf16(charset, DecodeToUtf16(charset, once));
  if (once != twice) __builtin_trap();

  // Raw units, lone surrogates included.
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  EncodeFromUtf16(charset, units);

  // UTF-8 input goes straight to the set as it would through UTF-16.
  const std::string direct = EncodeFromUtf8(charset, bytes);
  std::u16string via;
  bool valid = true;
  try {
    via = comm::Utf8ToWide(bytes);
  } catch (const comm::ConversionError&) {
    valid = false;
  }
  if (valid && direct != EncodeFromUtf16(charset, via)) __builtin_trap();
  if (valid && charset == "UTF-8" && direct != bytes) __builtin_trap();
  return 0;
}
