#include "common/codec/text.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/platform/codepage.h"
#include "common/platform/utf8.h"

// Characters beyond U+FFFF travel through wide text as UTF-16 surrogate pairs:
// Utf8ToWide turns a four-byte sequence into a pair and WideToUtf8 joins a
// well-formed pair back into one four-byte sequence, so such text survives a
// round trip. Every other unit, a lone surrogate included, is one character
// of one to three bytes. The code-page conversions treat a pair as one
// character (one "?" when the code page lacks it).

namespace comm {
namespace {

constexpr char kGbk[] = "GBK";
constexpr char kWhiteSpace[] = " \t\n\v\f\r";

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Narrow text ends at its first zero byte, wide text at its first zero unit,
// as the zero-terminated strings of the HIS boundary do.
size_t ZeroAt(const std::string& text) {
  const void* zero = std::memchr(text.data(), 0, text.size());
  return zero == nullptr ? std::string::npos
                         : static_cast<const char*>(zero) - text.data();
}

size_t ZeroAt(const std::u16string& text) { return text.find(u'\0'); }

template <typename Text>
Text CutAtZero(Text text) {
  const size_t zero = ZeroAt(text);
  if (zero != Text::npos) text.resize(zero);
  return text;
}

// Converts `text` up to its first zero and cuts the result at its own first
// zero; the text is copied only when it has a zero to cut at.
template <typename Text, typename Convert>
auto ConvertUpToZero(const Text& text, Convert convert) {
  const size_t zero = ZeroAt(text);
  return CutAtZero(zero == Text::npos ? convert(text)
                                      : convert(text.substr(0, zero)));
}

// Bytes the UTF-8 form of `count` units takes at most. Sizing first touches
// less memory than writing into a worst-case buffer, which matters for the
// megabyte texts of the XML wire. A pair is counted as two three-byte units,
// two bytes more than it takes.
size_t Utf8Size(const char16_t* units, size_t count) {
  size_t size = count;
  for (size_t i = 0; i < count; ++i) {
    size += (units[i] >= 0x80) + (units[i] >= 0x800);
  }
  return size;
}

// Writes the UTF-8 form of one code point at `o`; returns the end of it.
inline char* EncodeCodePoint(char32_t code, char* o) {
  if (code < 0x80) {
    *o = static_cast<char>(code);
    return o + 1;
  }
  if (code < 0x800) {
    o[0] = static_cast<char>(0xC0 | (code >> 6));
    o[1] = static_cast<char>(0x80 | (code & 0x3F));
    return o + 2;
  }
  if (code < 0x10000) {
    o[0] = static_cast<char>(0xE0 | (code >> 12));
    o[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    o[2] = static_cast<char>(0x80 | (code & 0x3F));
    return o + 3;
  }
  o[0] = static_cast<char>(0xF0 | (code >> 18));
  o[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  o[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  o[3] = static_cast<char>(0x80 | (code & 0x3F));
  return o + 4;
}

// Writes the UTF-8 form of `count` code points at `o`, which has room for
// the bytes they take and three more; returns the number of bytes. Chinese text
// mixes one- and three-byte characters at random, which a branch per
// character predicts badly, so the common sizes are chosen without one.
size_t EncodeCodePoints(const char32_t* codes, size_t count, char* o) {
  char* const start = o;
  for (size_t i = 0; i < count; ++i) {
    const char32_t code = codes[i];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (code < 0x10000) {
      const uint32_t one = code;
      const uint32_t two = (0xC0 | (code >> 6)) | (0x80 | (code & 0x3F)) << 8;
      const uint32_t three = (0xE0 | (code >> 12)) |
                             (0x80 | ((code >> 6) & 0x3F)) << 8 |
                             (0x80 | (code & 0x3F)) << 16;
      const uint32_t bytes = code < 0x80 ? one : code < 0x800 ? two : three;
      std::memcpy(o, &bytes, 4);
      o += 1 + (code >= 0x80) + (code >= 0x800);
      continue;
    }
#endif
    o = EncodeCodePoint(code, o);
  }
  return static_cast<size_t>(o - start);
}

// Writes the UTF-8 form of the units at `o`; returns the end of what it
// wrote. A well-formed pair is one character; any other unit, a lone
// surrogate too, is one character of its own.
char* EncodeUtf8(const char16_t* units, size_t count, char* o) {
  for (size_t i = 0; i < count; ++i) {
    char32_t code = units[i];
    if (IsHighSurrogate(code) && i + 1 < count &&
        IsLowSurrogate(units[i + 1])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    o = EncodeCodePoint(code, o);
  }
  return o;
}

// Strict UTF-8 (platform::WellFormedUtf8): no truncated sequence either.
// Appends to `out` unless it is null. Returns false on the first invalid
// sequence.
bool DecodeUtf8(const std::string& text, std::u16string* out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    // Checking only: runs of ASCII are stepped over, since request and reply
    // texts are mostly ASCII.
    if (out == nullptr) {
      p = platform::AsciiRunEnd(p, end);
      if (p == end) break;
    }
    char32_t code;
    const size_t length = platform::WellFormedUtf8(
        reinterpret_cast<const unsigned char*>(p),
        static_cast<size_t>(end - p), &code);
    if (length == 0) return false;
    if (out != nullptr) {
      if (code >= 0x10000) {
        code -= 0x10000;
        out->push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        out->push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
      } else {
        out->push_back(static_cast<char16_t>(code));
      }
    }
    p += length;
  }
  return true;
}

// WideToUtf8(platform::DecodeToUtf16(charset, text)), a piece at a time and
// straight from code points into the result: the wide form of a megabyte of
// text is never built, nor any copy of its UTF-8 form.
std::string DecodeNarrow(const std::string& charset, const std::string& text) {
  return ConvertUpToZero(text, [&](const std::string& bytes) {
    // Room for what the common sets take (two bytes of a Chinese character
    // become three), so that growing, and the copy it costs, is rare.
    std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
    size_t used = 0;
    platform::DecodeInPieces(
        charset, bytes, [&](const char32_t* codes, size_t count) {
          // The writer stores four bytes at a time, up to three past the
          // end. Only near the end of the room is the piece's exact size
          // worth a pass of its own.
          size_t needed = used + 4 * count + 3;
          if (out.size() < needed) {
            needed = used + 3;
            for (size_t i = 0; i < count; ++i) {
              needed += 1 + (codes[i] >= 0x80) + (codes[i] >= 0x800) +
                        (codes[i] >= 0x10000);
            }
            if (out.size() < needed) {
              out.resize(std::max(needed, 2 * out.size()));
            }
          }
          used += EncodeCodePoints(codes, count, &out[used]);
        },
        [&](const char* utf8, size_t size) {
          if (out.size() - used < size + 3) {
            out.resize(std::max(used + size + 3, 2 * out.size()));
          }
          std::memcpy(&out[used], utf8, size);
          used += size;
        });
    out.resize(used);
    return out;
  });
}

// The encoder's own walk checks the text up to its first zero; the rest,
// which is not converted, is checked on its own.
std::string EncodeNarrow(const std::string& charset, const std::string& utf8) {
  const size_t zero = ZeroAt(utf8);
  bool well_formed = true;
  // Not a conditional expression over `utf8` and its head: that would copy
  // the whole text.
  std::string out =
      zero == std::string::npos
          ? platform::EncodeFromUtf8(charset, utf8, &well_formed)
          : platform::EncodeFromUtf8(charset, utf8.substr(0, zero),
                                     &well_formed);
  if (!well_formed ||
      (zero != std::string::npos && !DecodeUtf8(utf8.substr(zero), nullptr))) {
    throw ConversionError();
  }
  return CutAtZero(std::move(out));
}

}  // namespace

std::u16string AnsiToWide(const std::string& text) {
  return ConvertUpToZero(text, [](const std::string& bytes) {
    return platform::DecodeToUtf16(platform::HisCharset(), bytes);
  });
}

std::string WideToAnsi(const std::u16string& text) {
  return ConvertUpToZero(text, [](const std::u16string& wide) {
    return platform::EncodeFromUtf16(platform::HisCharset(), wide);
  });
}

std::string WideToUtf8(const std::u16string& text) {
  std::string out(Utf8Size(text.data(), text.size()), '\0');
  char* end = EncodeUtf8(text.data(), text.size(), &out[0]);
  out.resize(end - out.data());
  return out;
}

std::u16string Utf8ToWide(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  if (!DecodeUtf8(text, &out)) throw ConversionError();
  return out;
}

// iconv's own UTF-8 coder is slower than a hand loop on either side, so text
// from the code page reaches iconv only for its decoder and is written as
// UTF-8 here, and text to the code page is decoded here and reaches iconv as
// code points; both give the same result as the way through wide text.
std::string AnsiToUtf8(const std::string& text) {
  return DecodeNarrow(platform::HisCharset(), text);
}

std::string Utf8ToAnsi(const std::string& text) {
  return EncodeNarrow(platform::HisCharset(), text);
}

std::string GbkToUtf8(const std::string& text) {
  return DecodeNarrow(kGbk, text);
}

std::string Utf8ToGbk(const std::string& text) {
  return EncodeNarrow(kGbk, text);
}

std::vector<std::string> SplitText(const std::string& text,
                                   const std::string& delimiters) {
  bool is_delimiter[256] = {};
  for (unsigned char c : delimiters) is_delimiter[c] = true;
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_delimiter[static_cast<unsigned char>(text[i])]) {
      if (i > start) pieces.emplace_back(text, start, i - start);
      start = i + 1;
    }
  }
  return pieces;
}

std::string& TrimLeft(std::string& text) {
  text.erase(0, std::min(text.find_first_not_of(kWhiteSpace), text.size()));
  return text;
}

std::string& TrimRight(std::string& text) {
  const size_t last = text.find_last_not_of(kWhiteSpace);
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

int LeadingInteger(const std::string& text) {
  size_t i = std::min(text.find_first_not_of(kWhiteSpace), text.size());
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const long long limit =
      negative ? -static_cast<long long>(INT_MIN) : static_cast<long long>(INT_MAX);
  long long magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) {
      magnitude = limit;
      break;
    }
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

std::string CutAtCharacter(const std::string& text, size_t max_bytes,
                           const std::string& charset) {
  const size_t limit = std::min(max_bytes, text.size());
  std::string upper;
  for (char c : charset) {
    upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  const unsigned char* bytes =
      reinterpret_cast<const unsigned char*>(text.data());
  size_t cut = 0;
  if (upper.compare(0, 2, "GB") == 0 || upper == "EUC-CN" ||
      upper.compare(0, 4, "BIG5") == 0) {
    // A trail byte may look like ASCII, so only a walk from the start finds
    // where characters begin.
    while (cut < limit) {
      size_t length = 1;
      if (bytes[cut] >= 0x81 && bytes[cut] <= 0xFE) {
        length = 2;
        // The four-byte form of GB18030: digit, lead, digit.
        if (cut + 1 < text.size() && bytes[cut + 1] >= 0x30 &&
            bytes[cut + 1] <= 0x39) {
          length = 4;
        }
      }
      if (cut + length > limit) break;
      cut += length;
    }
  } else {
    // The last character that starts before the limit stays only when it
    // ends there too; a lead byte is at most three continuation bytes back.
    cut = limit;
    size_t lead = cut;
    for (int back = 0; lead > 0 && back < 4; ++back) {
      --lead;
      if ((bytes[lead] & 0xC0) != 0x80) break;
    }
    if (lead < cut) {
      const unsigned char b = bytes[lead];
      const size_t length = (b & 0xE0) == 0xC0   ? 2
                            : (b & 0xF0) == 0xE0 ? 3
                            : (b & 0xF8) == 0xF0 ? 4
                                                 : 1;
      if (lead + length > cut) cut = lead;
    }
  }
  return text.substr(0, cut);
}

std::string& ReplaceAll(std::string& text, const std::string& from,
                        const std::string& to) {
  if (from.empty()) return text;
  size_t hit = text.find(from);
  if (hit == std::string::npos) return text;
  std::string result;
  result.reserve(text.size());
  size_t done = 0;
  for (; hit != std::string::npos; hit = text.find(from, done)) {
    result.append(text, done, hit - done).append(to);
    done = hit + from.size();
  }
  result.append(text, done, std::string::npos);
  text.swap(result);
  return text;
}

}  // namespace comm
