#ifndef COMMON_PLATFORM_CODEPAGE_RULES_H_
#define COMMON_PLATFORM_CODEPAGE_RULES_H_

// Internal to the platform layer: the naming and UTF-8 rules every system's
// code page conversions share (codepage.cc), and what each system's own file
// provides for them.

#include <cstddef>
#include <string>

namespace comm {
namespace platform {
namespace codepage_rules {

// Upper case, with the usual aliases of a set made one name: "utf8" and an
// unnamed set give "UTF-8", the Windows names of the Chinese code page give
// "GBK".
std::string NormaliseCharset(std::string name);

// "UTF-8" in any case, with or without the dash.
bool IsUtf8(const std::string& charset);

// Whether the system converts `charset` (a normalised name) both ways.
// Each system's codepage file defines it.
bool CharsetKnown(const std::string& charset);

// Length (1 to 4) of the well-formed UTF-8 sequence at `p`, or 0: no
// overlong form, no encoded surrogate, nothing above U+10FFFF.
inline size_t WellFormedUtf8(const unsigned char* p, size_t left,
                             char32_t* code) {
  const unsigned char lead = p[0];
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  size_t length;
  char32_t lowest;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, *code = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, *code = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, *code = lead & 0x07, lowest = 0x10000;
  } else {
    return 0;
  }
  if (length > left) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    *code = (*code << 6) | (p[i] & 0x3F);
  }
  if (*code < lowest || *code > 0x10FFFF ||
      (*code >= 0xD800 && *code <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// Narrow UTF-8 is decoded by us rather than by the system, so that what
// counts as invalid is exactly what the strict decoder of the codec refuses
// (glibc lets five- and six-byte forms through in some directions), with the
// replacement rule of every other set: U+FFFD for a byte that starts no
// well-formed sequence.
std::u32string DecodeUtf8Leniently(const std::string& bytes);

}  // namespace codepage_rules
}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_CODEPAGE_RULES_H_
