#include "common/codec/text.h"

#include <algorithm>
#include <cstring>

#include "common/platform/codepage.h"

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
template <typename Text>
Text UpToFirstZero(Text text) {
  const size_t end = text.find(typename Text::value_type{0});
  if (end != Text::npos) text.resize(end);
  return text;
}

std::string NarrowUpToFirstZero(const std::string& text) {
  const void* zero = std::memchr(text.data(), 0, text.size());
  if (zero == nullptr) return text;
  return text.substr(0, static_cast<const char*>(zero) - text.data());
}

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above
// U+10FFFF, no truncated sequence. Appends to `out` unless it is null.
// Returns false on the first invalid sequence.
bool DecodeUtf8(const std::string& text, std::u16string* out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  while (p < end) {
    const unsigned char lead = *p;
    if (lead < 0x80) {
      if (out != nullptr) out->push_back(lead);
      ++p;
      continue;
    }
    size_t length;
    char32_t code;
    char32_t lowest;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07, lowest = 0x10000;
    } else {
      return false;  // a continuation byte, C0, C1 or F5..FF
    }
    if (static_cast<size_t>(end - p) < length) return false;
    for (size_t i = 1; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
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

void ThrowUnlessUtf8(const std::string& text) {
  if (!DecodeUtf8(text, nullptr)) throw ConversionError();
}

std::string DecodeNarrow(const std::string& charset, const std::string& text) {
  return NarrowUpToFirstZero(
      platform::DecodeToUtf8(charset, NarrowUpToFirstZero(text)));
}

std::string EncodeNarrow(const std::string& charset, const std::string& utf8) {
  ThrowUnlessUtf8(utf8);
  return NarrowUpToFirstZero(
      platform::EncodeFromUtf8(charset, NarrowUpToFirstZero(utf8)));
}

}  // namespace

std::u16string AnsiToWide(const std::string& text) {
  return UpToFirstZero(platform::DecodeToUtf16(platform::LocaleCharset(),
                                               NarrowUpToFirstZero(text)));
}

std::string WideToAnsi(const std::u16string& text) {
  return NarrowUpToFirstZero(platform::EncodeFromUtf16(
      platform::LocaleCharset(), UpToFirstZero(text)));
}

std::string WideToUtf8(const std::u16string& text) {
  std::string out(text.size() * 3, '\0');
  char* o = &out[0];
  const size_t count = text.size();
  for (size_t i = 0; i < count; ++i) {
    char32_t code = text[i];
    if (code < 0x80) {
      *o++ = static_cast<char>(code);
    } else if (code < 0x800) {
      *o++ = static_cast<char>(0xC0 | (code >> 6));
      *o++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (IsHighSurrogate(code) && i + 1 < count &&
               IsLowSurrogate(text[i + 1])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
      *o++ = static_cast<char>(0xF0 | (code >> 18));
      *o++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *o++ = static_cast<char>(0xE0 | (code >> 12));
      *o++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  out.resize(o - out.data());
  return out;
}

std::u16string Utf8ToWide(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  if (!DecodeUtf8(text, &out)) throw ConversionError();
  return out;
}

// Both ends are byte texts, so iconv converts directly to or from UTF-8; the
// result is the one the way through wide text gives, at less than half the
// cost.
std::string AnsiToUtf8(const std::string& text) {
  return DecodeNarrow(platform::LocaleCharset(), text);
}

std::string Utf8ToAnsi(const std::string& text) {
  return EncodeNarrow(platform::LocaleCharset(), text);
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
