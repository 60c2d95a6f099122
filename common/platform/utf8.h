#ifndef COMMON_PLATFORM_UTF8_H_
#define COMMON_PLATFORM_UTF8_H_

// Reading UTF-8, for every layer that does: the code page conversions of each
// system, the codec's text functions. One strict rule everywhere, so that a
// text one of them takes is taken by all.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace comm {
namespace platform {

// Length (1 to 4) of the well-formed UTF-8 sequence at `p`, with its code
// point in `*code`, or 0: no overlong form, no encoded surrogate, nothing
// above U+10FFFF, no sequence cut short by the end (`left` bytes).
inline size_t WellFormedUtf8(const unsigned char* p, size_t left,
                             char32_t* code) {
  const unsigned char lead = p[0];
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  // The common forms whose every continuation gives a character (no
  // overlong form, no surrogate) are read without the full check:
  // C2..DF, and E1..EC and EE..EF, which hold all of Chinese.
  if (lead >= 0xC2 && lead <= 0xDF && left >= 2 && (p[1] & 0xC0) == 0x80) {
    *code = (char32_t{lead} & 0x1F) << 6 | (p[1] & 0x3F);
    return 2;
  }
  if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && left >= 3 &&
      (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
    *code = (char32_t{lead} & 0x0F) << 12 | char32_t{p[1] & 0x3Fu} << 6 |
            (p[2] & 0x3F);
    return 3;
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
    return 0;  // a continuation byte, C0, C1 or F5..FF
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

// Where the run of bytes below 0x80 that starts at `p` ends. Texts of
// requests and replies are mostly ASCII, so eight bytes are stepped over at
// a time.
inline const char* AsciiRunEnd(const char* p, const char* end) {
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof(word));
    if ((word & 0x8080808080808080ULL) != 0) break;
    p += 8;
  }
  while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
  return p;
}

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_UTF8_H_
