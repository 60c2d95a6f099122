#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "common/platform/codepage.h"
#include "common/platform/codepage_rules.h"
#include "common/platform/linux/gbk_tables_linux.h"
#include "common/platform/linux/iconv_linux.h"
#include "common/platform/utf8.h"

namespace comm {
namespace platform {
namespace {

using codepage_rules::DecodeUtf8Leniently;
using codepage_rules::IsUtf8;
using codepage_rules::NormaliseCharset;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr char kUtf16[] = "UTF-16BE";
#else
constexpr char kUtf16[] = "UTF-16LE";
#endif
constexpr char kUtf8[] = "UTF-8";

// Sets in which a byte below 0x80 where a character starts is that ASCII
// character in both directions, in which no character holds two such bytes in
// a row, and whose coders carry nothing from one character to the next: runs
// of ASCII may pass iconv by without changing what comes out. Not so for sets
// with shift states (ISO-2022-*, UTF-7), wide units (UTF-16, UTF-32), other
// letters on those bytes (EBCDIC, the yen sign of Shift_JIS) or an encoder
// that holds a character back to join it with the next (BIG5-HKSCS); so only
// these names, each held against iconv by the codec's tests, take that road.
bool AsciiStandsForItself(const std::string& charset) {
  static const char* const kSets[] = {
      "GBK",    "GB18030", "GB2312", "EUC-CN",     "BIG5",
      "EUC-KR", "EUC-JP",  "UTF-8",  "ISO-8859-1", "ISO-8859-15"};
  for (const char* set : kSets) {
    if (strcasecmp(charset.c_str(), set) == 0) return true;
  }
  return false;
}

// Where the well-formed UTF-8 that starts at `p` ends: at `end`, or at a
// byte that starts no well-formed sequence.
const char* WellFormedEnd(const char* p, const char* end) {
  for (;;) {
    p = AsciiRunEnd(p, end);
    if (p == end) return p;
    char32_t code;
    const size_t length =
        WellFormedUtf8(reinterpret_cast<const unsigned char*>(p),
                       static_cast<size_t>(end - p), &code);
    if (length == 0) return p;
    p += length;
  }
}

// Narrow UTF-8 handed on as it is where it is well formed, U+FFFD for each
// byte that starts no well-formed sequence: what decoding it and writing the
// code points as UTF-8 again gives, without doing either.
void PassUtf8On(const std::string& bytes, const AsIsSink& as_is) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const char* const good = WellFormedEnd(p, end);
    if (good != p) as_is(p, static_cast<size_t>(good - p));
    if (good == end) break;
    as_is(kReplacement, sizeof(kReplacement) - 1);
    p = good + 1;
  }
}

// Well-formed UTF-8 to UTF-8: the input as it is, "?" for each byte that
// starts no well-formed sequence.
std::string CopyUtf8(const std::string& utf8, bool* well_formed) {
  std::string out;
  out.reserve(utf8.size());
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  while (p < end) {
    const char* const good = WellFormedEnd(p, end);
    out.append(p, static_cast<size_t>(good - p));
    if (good == end) break;
    if (well_formed != nullptr) *well_formed = false;
    out += '?';
    p = good + 1;
  }
  return out;
}

struct LocaleHolder {
  void operator()(locale_t locale) const { freelocale(locale); }
};

std::string ReadEnvironmentCharset() {
  std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleHolder> locale(
      newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr)));
  if (locale) {
    const char* codeset = nl_langinfo_l(CODESET, locale.get());
    return NormaliseCharset(codeset == nullptr ? "" : codeset);
  }
  // The environment names a locale that is not installed here; its name still
  // says which set the host means.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = getenv(variable);
    if (value != nullptr && *value != '\0') return CharsetFromLocaleName(value);
  }
  return kUtf8;
}

}  // namespace

namespace codepage_rules {

bool CharsetKnown(const std::string& charset) {
  return CachedDescriptor(kCodePoints, charset, true) != nullptr &&
         CachedDescriptor(kCodePoints, charset, false) != nullptr;
}

}  // namespace codepage_rules

const std::string& EnvironmentCharset() {
  static const std::string charset = ReadEnvironmentCharset();
  return charset;
}

std::string HostLocaleCharset() {
  const char* name = setlocale(LC_CTYPE, nullptr);
  if (name == nullptr || strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0) {
    return std::string();
  }
  const char* codeset = nl_langinfo(CODESET);
  return NormaliseCharset(codeset == nullptr ? "" : codeset);
}

namespace {

// Code points on their way to the sink, gathered in a buffer that iconv
// writes into directly.
struct CodePointPieces {
  CodePointPieces(size_t room, const CodePointSink& to)
      : piece(new char32_t[room]), capacity(room), sink(to) {}

  char* base() const { return reinterpret_cast<char*>(piece.get()); }
  char* free_start() const { return base() + used * sizeof(char32_t); }
  size_t free_bytes() const { return (capacity - used) * sizeof(char32_t); }
  // Takes what iconv wrote up to `out_ptr`.
  void WrittenUpTo(const char* out_ptr) {
    used = static_cast<size_t>(out_ptr - base()) / sizeof(char32_t);
  }
  void Add(char32_t code) {
    if (used == capacity) HandOn();
    piece[used++] = code;
  }

  // Hands on what the buffer holds. A code point no character has is not
  // passed on as it is, so the UTF-16 and UTF-8 forms built from it stay
  // well formed.
  void HandOn() {
    for (size_t i = 0; i < used; ++i) {
      if (piece[i] > 0x10FFFF || (piece[i] >= 0xD800 && piece[i] <= 0xDFFF)) {
        piece[i] = 0xFFFD;
      }
    }
    if (used > 0) sink(piece.get(), used);
    used = 0;
  }

  std::unique_ptr<char32_t[]> piece;
  const size_t capacity;
  size_t used = 0;
  const CodePointSink& sink;
};

// GBK through the tables as code points, up to an answer only iconv can
// give; returns where that is (`end` when it got there). Every step starts
// where a character does, so the windows of DecodeWindows take the rest from
// there.
char* GbkAsCodePoints(GbkTables* gbk, char* in_ptr, char* const in_end,
                      CodePointPieces* pieces) {
  while (in_ptr < in_end) {
    const unsigned char byte = static_cast<unsigned char>(*in_ptr);
    uint32_t answer = 1u << 24 | byte;
    if (byte >= 0x80) {
      answer = gbk->Read(byte, in_ptr + 1 < in_end
                                   ? static_cast<unsigned char>(in_ptr[1])
                                   : -1);
    }
    if (answer == GbkTables::kAskIconv) break;
    if (answer == GbkTables::kRefused) {
      pieces->Add(0xFFFD);
      ++in_ptr;
    } else {
      pieces->Add(GbkTables::Value(answer));
      in_ptr += GbkTables::Length(answer);
    }
  }
  return in_ptr;
}

// The input goes to iconv a window at a time, into a buffer that holds
// what any window decodes to. Letting iconv fill a small output buffer
// instead would cost far more: at a full output buffer glibc converts the
// last stretch of input again to find out where it stopped.
constexpr size_t kWindow = 8192;

// Decodes from `in_ptr` to `in_end` with `cd` a window at a time, U+FFFD for
// each byte iconv refuses; with `ascii_as_is`, runs of ASCII go to `as_is`
// without iconv.
void DecodeWindows(iconv_t cd, char* in_ptr, char* const in_end,
                   bool ascii_as_is, CodePointPieces* pieces,
                   const AsIsSink& as_is) {
  // A window that stopped inside a character is read again from there and
  // reaches at least this far.
  char* reach = in_ptr;
  while (in_ptr < in_end) {
    char* window_end =
        in_ptr +
        std::min(static_cast<size_t>(in_end - in_ptr),
                 std::max(kWindow, static_cast<size_t>(reach - in_ptr)));
    if (ascii_as_is) {
      // Every window starts where a character does, so a byte below 0x80
      // there is that character, and so is the rest of the run.
      const char* const run_end = AsciiRunEnd(in_ptr, in_end);
      if (run_end != in_ptr) {
        pieces->HandOn();
        as_is(in_ptr, static_cast<size_t>(run_end - in_ptr));
        in_ptr = const_cast<char*>(run_end);
        continue;
      }
      // The window ends before the second of two bytes below 0x80 in a row,
      // where a character starts; a lone one may be a trail byte.
      for (char* q = std::max(in_ptr + 1, reach); q < window_end; ++q) {
        if (static_cast<unsigned char>(q[0]) < 0x80 &&
            static_cast<unsigned char>(q[-1]) < 0x80) {
          window_end = q;
          break;
        }
      }
    }
    char* const window_start = in_ptr;
    size_t in_left = static_cast<size_t>(window_end - in_ptr);
    char* out_ptr = pieces->free_start();
    size_t out_left = pieces->free_bytes();
    const size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    const int error = errno;
    pieces->WrittenUpTo(out_ptr);
    if (rc != static_cast<size_t>(-1)) continue;
    if (error == E2BIG && pieces->used > 0) {
      pieces->HandOn();
      continue;
    }
    if (error != EILSEQ && error != EINVAL) break;
    // A sequence cut by the end of the window starts the next one.
    if (error == EINVAL && window_end != in_end &&
        (ascii_as_is || in_ptr != window_start)) {
      reach = window_end + 1;
      continue;
    }
    pieces->Add(0xFFFD);
    ++in_ptr;
  }
}

// Stateful sets may owe a shift sequence at the very end.
void FlushShiftState(iconv_t cd, CodePointPieces* pieces) {
  for (;;) {
    char* out_ptr = pieces->free_start();
    size_t out_left = pieces->free_bytes();
    const size_t rc = iconv(cd, nullptr, nullptr, &out_ptr, &out_left);
    const int error = errno;
    pieces->WrittenUpTo(out_ptr);
    if (rc != static_cast<size_t>(-1) || error != E2BIG || pieces->used == 0) {
      break;
    }
    pieces->HandOn();
  }
}

}  // namespace

void DecodeInPieces(const std::string& charset, const std::string& bytes,
                    const CodePointSink& sink, const AsIsSink& as_is) {
  if (bytes.empty()) return;
  char* in_ptr = const_cast<char*>(bytes.data());
  char* const in_end = in_ptr + bytes.size();
  GbkTables* const gbk =
      strcasecmp(charset.c_str(), "GBK") == 0 ? GbkTables::Get() : nullptr;
  if (gbk != nullptr && as_is) {
    in_ptr = const_cast<char*>(GbkAsUtf8(gbk, in_ptr, in_end, as_is));
    // GBK owes no shift sequence at the end, so a text the tables took whole
    // needs nothing more.
    if (in_ptr == in_end) return;
  }
  iconv_t cd =
      IsUtf8(charset) ? nullptr : CachedDescriptor(kCodePoints, charset, false);
  if (cd == nullptr) {
    if (as_is) {
      PassUtf8On(bytes, as_is);
      return;
    }
    const std::u32string all = DecodeUtf8Leniently(bytes);
    sink(all.data(), all.size());
    return;
  }
  CodePointPieces pieces(2 * std::min(bytes.size(), kWindow) + 16, sink);
  if (gbk != nullptr && !as_is) {
    in_ptr = GbkAsCodePoints(gbk, in_ptr, in_end, &pieces);
  }
  DecodeWindows(cd, in_ptr, in_end, as_is && AsciiStandsForItself(charset),
                &pieces, as_is);
  FlushShiftState(cd, &pieces);
  pieces.HandOn();
}

std::string EncodeFromUtf16(const std::string& charset,
                            const std::u16string& text) {
  std::string out;
  if (text.empty()) return out;
  iconv_t cd = CachedDescriptor(kUtf16, charset, true);
  if (cd == nullptr) cd = CachedDescriptor(kUtf16, kUtf8, true);
  if (cd == nullptr) return out;
  RunIconv(cd, reinterpret_cast<const char*>(text.data()),
           text.size() * sizeof(char16_t), text.size() * 2, &out,
           [](const char* in, size_t in_left, std::string* o, size_t* used) {
             Append(o, used, "?", 1);
             // A surrogate pair is one character and gets one "?".
             char16_t units[2] = {0, 0};
             std::memcpy(units, in, in_left >= 4 ? 4 : 2);
             const bool pair = in_left >= 4 && units[0] >= 0xD800 &&
                               units[0] <= 0xDBFF && units[1] >= 0xDC00 &&
                               units[1] <= 0xDFFF;
             return pair ? size_t{4} : size_t{2};
           });
  return out;
}

namespace {

constexpr size_t kStretch = 4096;

// What a stretch of UTF-8 read into code points stopped at.
struct Utf8Stretch {
  size_t count = 0;
  // At a byte that starts no well-formed sequence.
  bool invalid = false;
  // Set where a run of ASCII stops the stretch, to be copied after it.
  const char* ascii_end = nullptr;
};

// Reads up to `limit` code points of the UTF-8 at `*at` into `codes` and
// moves `*at` past them; with `ascii_as_is`, a run of ASCII ends the stretch.
Utf8Stretch ReadUtf8Stretch(const char** at, const char* end, size_t limit,
                            bool ascii_as_is, char32_t* codes) {
  Utf8Stretch read;
  const char* p = *at;
  size_t count = 0;
  while (p < end && count < limit) {
    const unsigned char lead = static_cast<unsigned char>(*p);
    if (lead < 0x80) {
      if (ascii_as_is) {
        read.ascii_end = AsciiRunEnd(p, end);
        break;
      }
      codes[count++] = lead;
      ++p;
      continue;
    }
    const size_t length =
        WellFormedUtf8(reinterpret_cast<const unsigned char*>(p),
                       static_cast<size_t>(end - p), &codes[count]);
    if (length == 0) {
      read.invalid = true;
      break;
    }
    ++count;
    p += length;
  }
  read.count = count;
  *at = p;
  return read;
}

// A code page's bytes, written from `used` on; `out` has room beyond.
struct CodePageOut {
  explicit CodePageOut(GbkTables* tables) : gbk(tables) {}

  // Converts `count` code points from `from` (none for the final flush)
  // onto the end of `out`; a character the set lacks becomes "?".
  void ByIconv(char32_t* from, size_t count, bool flush) {
    char* in_ptr = reinterpret_cast<char*>(from);
    size_t in_left = count * sizeof(char32_t);
    for (;;) {
      char* const base = &out[0];
      char* out_ptr = base + used;
      size_t out_left = out.size() - used;
      const size_t rc = flush
                            ? iconv(cd, nullptr, nullptr, &out_ptr, &out_left)
                            : iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
      const int error = errno;
      used = static_cast<size_t>(out_ptr - base);
      if (rc != static_cast<size_t>(-1)) return;
      if (error == E2BIG) {
        out.resize(out.size() * 2 + 16);
        continue;
      }
      if (flush || error != EILSEQ || in_left < sizeof(char32_t)) return;
      Put('?');
      in_ptr += sizeof(char32_t);
      in_left -= sizeof(char32_t);
    }
  }

  // The same through the GBK tables, where there are any; iconv writes what
  // they do not answer.
  void Convert(char32_t* codes, size_t count, bool flush) {
    if (gbk == nullptr || flush) {
      ByIconv(codes, count, flush);
      return;
    }
    if (out.size() - used < 2 * count) out.resize(2 * out.size() + 2 * count);
    for (size_t i = 0; i < count; ++i) {
      const uint32_t answer = gbk->Write(codes[i]);
      if (answer == GbkTables::kAskIconv) {
        ByIconv(&codes[i], 1, false);
        if (out.size() - used < 2 * count) {
          out.resize(2 * out.size() + 2 * count);
        }
      } else if (answer == GbkTables::kRefused) {
        out[used++] = '?';
      } else {
        const uint32_t value = GbkTables::Value(answer);
        out[used] = static_cast<char>(value & 0xFF);
        out[used + 1] = static_cast<char>(value >> 8);
        used += GbkTables::Length(answer);
      }
    }
  }

  void Copy(const char* from, size_t size) {
    if (out.size() - used < size) out.resize(2 * out.size() + size);
    std::memcpy(&out[used], from, size);
    used += size;
  }

  void Put(char c) {
    if (used == out.size()) out.resize(out.size() * 2 + 16);
    out[used++] = c;
  }

  GbkTables* const gbk;
  iconv_t cd = nullptr;
  std::string out;
  size_t used = 0;
};

}  // namespace

// glibc's UTF-8 decoder is a conversion step of its own in front of the
// code page's encoder, and the slower of the two; the UTF-8 is decoded here
// instead, a stretch at a time, and iconv is handed code points, which the
// encoder of every set reads directly. UTF-8 itself is only checked, and
// runs of ASCII are copied, in sets where ASCII stands for itself.
std::string EncodeFromUtf8(const std::string& charset, const std::string& utf8,
                           bool* well_formed) {
  if (well_formed != nullptr) *well_formed = true;
  if (utf8.empty()) return std::string();
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  CodePageOut to{strcasecmp(charset.c_str(), "GBK") == 0 ? GbkTables::Get()
                                                         : nullptr};
  if (to.gbk != nullptr) {
    p = Utf8AsGbk(to.gbk, p, end, &to.out, &to.used);
    // GBK owes no shift sequence at the end.
    if (p == end) {
      to.out.resize(to.used);
      return std::move(to.out);
    }
  }
  to.cd =
      IsUtf8(charset) ? nullptr : CachedDescriptor(kCodePoints, charset, true);
  if (to.cd == nullptr) return CopyUtf8(utf8, well_formed);
  // No common set takes more bytes for a character than UTF-8 does, so the
  // input's size is room enough, and growing is the exception. What the GBK
  // tables wrote above is kept.
  to.out.resize(std::max(to.out.size(), utf8.size() + 16));
  const bool ascii_as_is = AsciiStandsForItself(charset);
  char32_t codes[kStretch];
  // With the GBK tables the stretches below only take what they cannot: one
  // character at a time.
  const size_t stretch = to.gbk != nullptr ? 1 : kStretch;
  while (p < end) {
    if (to.gbk != nullptr) {
      p = Utf8AsGbk(to.gbk, p, end, &to.out, &to.used);
      if (p == end) break;
    }
    const Utf8Stretch read =
        ReadUtf8Stretch(&p, end, stretch, ascii_as_is, codes);
    if (read.count > 0) to.Convert(codes, read.count, false);
    if (read.ascii_end != nullptr) {
      to.Copy(p, static_cast<size_t>(read.ascii_end - p));
      p = read.ascii_end;
    }
    if (read.invalid) {
      // A byte that starts no well-formed sequence is one character the set
      // cannot hold.
      if (well_formed != nullptr) *well_formed = false;
      to.Put('?');
      ++p;
    }
  }
  // Stateful sets may still owe a shift sequence; GBK has no states.
  if (to.gbk == nullptr) to.Convert(codes, 0, true);
  to.out.resize(to.used);
  return std::move(to.out);
}

}  // namespace platform
}  // namespace comm
