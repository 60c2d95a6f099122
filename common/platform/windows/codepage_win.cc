// The HIS's code page on Windows: a set is a system code page number, and the
// system's conversion functions do the work, one character at a time where a
// text holds bytes or characters the page lacks, so the replacement rules
// are the same as on every other system.

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "common/platform/codepage.h"
#include "common/platform/codepage_rules.h"
#include "common/platform/utf8.h"

namespace comm {
namespace platform {
namespace {

using codepage_rules::IsUtf8;
using codepage_rules::NormaliseCharset;

// Names as the rest of the code and the settings know them, and the code
// page of each. The first name of a page is the one reported for it.
struct NamedPage {
  const char* name;
  UINT page;
};
constexpr NamedPage kNamedPages[] = {
    {"GBK", 936},          {"GB2312", 936},       {"GB18030", 54936},
    {"UTF-8", CP_UTF8},    {"BIG5", 950},         {"BIG5-HKSCS", 950},
    {"SHIFT_JIS", 932},    {"SJIS", 932},         {"EUC-JP", 20932},
    {"EUC-KR", 949},       {"UHC", 949},          {"ISO-2022-JP", 50220},
    {"US-ASCII", 20127},   {"ASCII", 20127},      {"KOI8-R", 20866},
    {"ISO-8859-13", 28603}, {"ISO-8859-15", 28605},
};

bool AllDigits(const std::string& text) {
  return !text.empty() && text.size() <= 5 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// The code page of a normalised name; 0 when there is none.
UINT PageOfName(const std::string& name) {
  for (const NamedPage& named : kNamedPages) {
    if (name == named.name) return named.page;
  }
  static const std::string kIso = "ISO-8859-";
  if (name.compare(0, kIso.size(), kIso) == 0) {
    const std::string number = name.substr(kIso.size());
    if (number.size() == 1 && number[0] >= '1' && number[0] <= '9') {
      return 28590 + static_cast<UINT>(number[0] - '0');
    }
    return 0;
  }
  // Numbered pages the way iconv names them too: CP1252, WINDOWS-1252.
  for (const char* prefix : {"CP", "WINDOWS-"}) {
    const size_t length = std::strlen(prefix);
    if (name.compare(0, length, prefix) == 0 &&
        AllDigits(name.substr(length))) {
      return static_cast<UINT>(std::stoul(name.substr(length)));
    }
  }
  return 0;
}

std::string NameOfPage(UINT page) {
  for (const NamedPage& named : kNamedPages) {
    if (named.page == page) return named.name;
  }
  return "CP" + std::to_string(page);
}

// How the bytes of a page make characters.
enum class PageKind {
  kUtf8,      // ours
  kSingle,    // one byte, one character
  kDoubleByte,  // lead bytes (from the system) take one more byte
  kGb18030,   // one, two or four bytes
  kStateful,  // escape sequences (ISO-2022): only the system can cut them
};

struct Page {
  UINT number = CP_UTF8;
  PageKind kind = PageKind::kUtf8;
  bool lead[256] = {};
};

// A set the system does not know is read as UTF-8, as on every system.
Page PageOf(const std::string& charset) {
  Page page;
  const UINT number = PageOfName(NormaliseCharset(charset));
  CPINFO info{};
  if (number == 0 || number == CP_UTF8 || !IsValidCodePage(number) ||
      !GetCPInfo(number, &info)) {
    return page;
  }
  page.number = number;
  if (number == 54936) {
    page.kind = PageKind::kGb18030;
  } else if ((number >= 50220 && number <= 50229) || number == 52936 ||
             (number >= 57002 && number <= 57011) || number == 65000) {
    page.kind = PageKind::kStateful;
  } else if (info.MaxCharSize == 1) {
    page.kind = PageKind::kSingle;
  } else if (info.MaxCharSize == 2) {
    page.kind = PageKind::kDoubleByte;
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
      for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) {
        page.lead[b] = true;
      }
    }
  } else {
    page.kind = PageKind::kStateful;
  }
  return page;
}

// Length of the character that starts at `p` by the page's byte structure,
// or 0 when no character can start there or it is cut short.
size_t CharacterLength(const Page& page, const unsigned char* p, size_t left) {
  switch (page.kind) {
    case PageKind::kSingle:
      return 1;
    case PageKind::kDoubleByte:
      if (!page.lead[p[0]]) return 1;
      return left >= 2 ? 2 : 0;
    case PageKind::kGb18030:
      if (p[0] < 0x80) return 1;
      if (p[0] == 0x80 || p[0] == 0xFF || left < 2) return 0;
      if (p[1] >= 0x30 && p[1] <= 0x39) {
        return left >= 4 && p[2] >= 0x81 && p[2] <= 0xFE && p[3] >= 0x30 &&
                       p[3] <= 0x39
                   ? 4
                   : 0;
      }
      return (p[1] >= 0x40 && p[1] <= 0xFE && p[1] != 0x7F) ? 2 : 0;
    default:
      return 0;
  }
}

// Decodes `length` bytes with the system; false when one of them is not
// valid in the page. `out` gets the UTF-16 units.
bool SystemDecode(UINT page, DWORD flags, const unsigned char* p, size_t length,
                  std::wstring* out) {
  out->clear();
  if (length == 0) return true;
  const char* bytes = reinterpret_cast<const char*>(p);
  const int size = static_cast<int>(length);
  const int count = MultiByteToWideChar(page, flags, bytes, size, nullptr, 0);
  if (count <= 0) return false;
  out->resize(static_cast<size_t>(count));
  return MultiByteToWideChar(page, flags, bytes, size, &(*out)[0], count) ==
         count;
}

// Hands UTF-16 units on as code points; half a pair is not a character.
void AppendCodePoints(const std::wstring& units, std::u32string* codes) {
  for (size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = static_cast<char16_t>(units[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() &&
        units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      codes->push_back(0x10000 + ((unit - 0xD800) << 10) +
                       (static_cast<char16_t>(units[i + 1]) - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      codes->push_back(0xFFFD);
    } else {
      codes->push_back(unit);
    }
  }
}

// Encodes UTF-16 as UTF-8 ourselves; half a pair is one "?".
void EncodeUtf8(const char16_t* text, size_t length, std::string* out) {
  for (size_t i = 0; i < length; ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length &&
        text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      out->push_back('?');
      continue;
    }
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (code >> 6)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (code >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (code >> 18)));
      out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
}

// Appends what the system makes of `length` units; `missing` tells whether
// it had to put its default character for one of them. Pages that cannot
// report that (GB18030 holds every character anyway, stateful ones) are
// asked without.
void SystemEncode(const Page& page, const wchar_t* text, size_t length,
                  std::string* out, bool* missing) {
  *missing = false;
  if (length == 0) return;
  const bool reports = page.kind == PageKind::kSingle ||
                       page.kind == PageKind::kDoubleByte;
  const DWORD flags = reports ? WC_NO_BEST_FIT_CHARS : 0;
  BOOL used_default = FALSE;
  BOOL* used = reports ? &used_default : nullptr;
  const char* fallback = reports ? "?" : nullptr;
  const int size = static_cast<int>(length);
  const int count = WideCharToMultiByte(page.number, flags, text, size,
                                        nullptr, 0, fallback, used);
  if (count <= 0) {
    *missing = true;
    return;
  }
  const size_t at = out->size();
  out->resize(at + static_cast<size_t>(count));
  used_default = FALSE;
  WideCharToMultiByte(page.number, flags, text, size, &(*out)[at], count,
                      fallback, used);
  *missing = used_default != FALSE;
  if (*missing) out->resize(at);
}

bool IsLoneSurrogate(const char16_t* text, size_t length, size_t i) {
  const char16_t unit = text[i];
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    return !(i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF);
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    return !(i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF);
  }
  return false;
}

// Appends `text` in the page: each character the page lacks, and half a
// pair, is one "?".
void EncodeUnits(const Page& page, const char16_t* text, size_t length,
                 std::string* out) {
  if (length == 0) return;
  if (page.kind == PageKind::kUtf8) {
    EncodeUtf8(text, length, out);
    return;
  }
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(text);
  if (page.kind == PageKind::kGb18030 || page.kind == PageKind::kStateful) {
    // Every character but half a pair goes to the system in one run, so a
    // stateful page's shifts stay whole.
    std::wstring copy(wide, length);
    for (size_t i = 0; i < length; ++i) {
      if (IsLoneSurrogate(text, length, i)) copy[i] = L'?';
    }
    bool missing = false;
    SystemEncode(page, copy.data(), copy.size(), out, &missing);
    return;
  }
  bool missing = false;
  SystemEncode(page, wide, length, out, &missing);
  if (!missing) return;
  // One character at a time, a pair being one.
  for (size_t i = 0; i < length;) {
    const size_t units = (text[i] >= 0xD800 && text[i] <= 0xDBFF &&
                          i + 1 < length && text[i + 1] >= 0xDC00 &&
                          text[i + 1] <= 0xDFFF)
                             ? 2
                             : 1;
    SystemEncode(page, wide + i, units, out, &missing);
    if (missing) out->push_back('?');
    i += units;
  }
}

std::string AnsiCodePageName(UINT page) {
  return page == 0 ? std::string() : NameOfPage(page);
}

}  // namespace

namespace codepage_rules {

bool CharsetKnown(const std::string& charset) {
  const UINT page = PageOfName(charset);
  return page != 0 && IsValidCodePage(page);
}

}  // namespace codepage_rules

// The system's ANSI code page: what every "A" function of the system and of
// a HIS built on them speaks.
const std::string& EnvironmentCharset() {
  static const std::string charset = AnsiCodePageName(GetACP());
  return charset;
}

// The ANSI code page of the calling thread's locale, which a host may set
// for itself (SetThreadLocale); asked anew at every call. Empty for a
// locale that has no ANSI code page (Unicode-only ones).
std::string HostLocaleCharset() {
  UINT page = 0;
  if (GetLocaleInfoW(GetThreadLocale(),
                     LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                     reinterpret_cast<wchar_t*>(&page),
                     sizeof(page) / sizeof(wchar_t)) == 0) {
    return std::string();
  }
  return AnsiCodePageName(page);
}

// Every piece goes to `sink` as code points; the system's decoders give
// UTF-16, so there is no UTF-8 to hand on as it is.
void DecodeInPieces(const std::string& charset, const std::string& bytes,
                    const CodePointSink& sink, const AsIsSink& /*as_is*/) {
  if (bytes.empty()) return;
  const Page page = IsUtf8(charset) ? Page() : PageOf(charset);
  if (page.kind == PageKind::kUtf8) {
    const std::u32string all = codepage_rules::DecodeUtf8Leniently(bytes);
    sink(all.data(), all.size());
    return;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  std::wstring units;
  std::u32string codes;
  if (page.kind == PageKind::kStateful) {
    // Only the system knows where its shifts end, so it decodes the whole
    // text, with its own replacement for what it cannot read.
    SystemDecode(page.number, 0, p, bytes.size(), &units);
    AppendCodePoints(units, &codes);
    if (!codes.empty()) sink(codes.data(), codes.size());
    return;
  }
  // A window of whole characters goes to the system at once; only a window
  // that holds a byte the page cannot read is gone through character by
  // character, each such byte one U+FFFD.
  constexpr size_t kWindow = 8192;
  while (p < end) {
    const unsigned char* window_end = p;
    bool bad_byte = false;
    while (window_end < end && static_cast<size_t>(window_end - p) < kWindow) {
      const size_t length = CharacterLength(
          page, window_end, static_cast<size_t>(end - window_end));
      if (length == 0) {
        bad_byte = true;
        break;
      }
      window_end += length;
    }
    codes.clear();
    if (SystemDecode(page.number, MB_ERR_INVALID_CHARS, p,
                     static_cast<size_t>(window_end - p), &units)) {
      AppendCodePoints(units, &codes);
      p = window_end;
    } else {
      while (p < window_end) {
        size_t length =
            CharacterLength(page, p, static_cast<size_t>(end - p));
        if (length != 0 &&
            SystemDecode(page.number, MB_ERR_INVALID_CHARS, p, length,
                         &units)) {
          AppendCodePoints(units, &codes);
        } else {
          codes.push_back(0xFFFD);
          length = 1;
        }
        p += length;
      }
    }
    if (bad_byte && p == window_end) {
      codes.push_back(0xFFFD);
      ++p;
    }
    if (!codes.empty()) sink(codes.data(), codes.size());
  }
}

std::string EncodeFromUtf16(const std::string& charset,
                            const std::u16string& text) {
  std::string out;
  if (text.empty()) return out;
  out.reserve(text.size() * 2);
  EncodeUnits(PageOf(charset), text.data(), text.size(), &out);
  return out;
}

std::string EncodeFromUtf8(const std::string& charset, const std::string& utf8,
                           bool* well_formed) {
  std::string out;
  if (well_formed != nullptr) *well_formed = true;
  if (utf8.empty()) return out;
  const Page page = PageOf(charset);
  out.reserve(utf8.size());
  // The UTF-8 is read a stretch of whole characters at a time (all of it
  // for a stateful page). A byte that starts no character is one character
  // the page lacks; "?" stands for it, which every page holds as itself.
  constexpr size_t kStretch = 4096;
  const size_t stretch =
      page.kind == PageKind::kStateful ? utf8.size() + 1 : kStretch;
  std::u16string units;
  units.reserve(std::min(stretch, utf8.size()) + 1);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const unsigned char* const end = p + utf8.size();
  while (p < end) {
    char32_t code = 0;
    const size_t length =
        WellFormedUtf8(p, static_cast<size_t>(end - p), &code);
    if (length == 0) {
      code = u'?';
      if (well_formed != nullptr) *well_formed = false;
      ++p;
    } else {
      p += length;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
    if (units.size() >= stretch) {
      EncodeUnits(page, units.data(), units.size(), &out);
      units.clear();
    }
  }
  EncodeUnits(page, units.data(), units.size(), &out);
  return out;
}

}  // namespace platform
}  // namespace comm
