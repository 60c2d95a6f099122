#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/platform/codepage.h"
#include "common/platform/codepage_rules.h"

namespace comm {
namespace platform {
namespace {

using codepage_rules::DecodeUtf8Leniently;
using codepage_rules::IsUtf8;
using codepage_rules::NormaliseCharset;
using codepage_rules::WellFormedUtf8;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr char kUtf16[] = "UTF-16BE";
#else
constexpr char kUtf16[] = "UTF-16LE";
#endif
constexpr char kUtf8[] = "UTF-8";
// glibc's own wide characters are UCS-4 code points, and every decoder of
// glibc writes them in one step; UTF-16 would take a second one.
static_assert(sizeof(wchar_t) == sizeof(char32_t), "wchar_t holds UCS-4");
constexpr char kCodePoints[] = "WCHAR_T";

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// Owns one iconv descriptor.
class IconvHolder {
 public:
  IconvHolder() = default;
  IconvHolder(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  IconvHolder(IconvHolder&& other) noexcept
      : cd_(std::exchange(other.cd_, kNoDescriptor)) {}
  IconvHolder& operator=(IconvHolder&& other) noexcept {
    if (this != &other) {
      Close();
      cd_ = std::exchange(other.cd_, kNoDescriptor);
    }
    return *this;
  }
  IconvHolder(const IconvHolder&) = delete;
  IconvHolder& operator=(const IconvHolder&) = delete;
  ~IconvHolder() { Close(); }

  bool valid() const { return cd_ != kNoDescriptor; }
  iconv_t get() const { return cd_; }

 private:
  void Close() {
    if (cd_ != kNoDescriptor) iconv_close(cd_);
    cd_ = kNoDescriptor;
  }

  iconv_t cd_ = kNoDescriptor;
};

// Opening a descriptor costs about as much as converting a few kilobytes, and
// most texts that cross the HIS boundary are far shorter, so each thread keeps
// the few descriptors it has used. A descriptor is never shared between
// threads, which iconv does not allow.
class IconvCache {
 public:
  // The descriptor for `from` -> `to`, reset to its initial state; null when
  // iconv does not know one of the sets.
  iconv_t Get(const std::string& to, const std::string& from) {
    for (Entry& entry : entries_) {
      if (entry.to == to && entry.from == from) {
        iconv(entry.cd.get(), nullptr, nullptr, nullptr, nullptr);
        return entry.cd.get();
      }
    }
    IconvHolder cd(to.c_str(), from.c_str());
    if (!cd.valid()) return nullptr;
    // A host that converts through many sets must not grow this without end.
    if (entries_.size() >= kMaxEntries) entries_.erase(entries_.begin());
    entries_.push_back(Entry{to, from, std::move(cd)});
    return entries_.back().cd.get();
  }

 private:
  static constexpr size_t kMaxEntries = 8;
  struct Entry {
    std::string to;
    std::string from;
    IconvHolder cd;
  };
  std::vector<Entry> entries_;
};

// The descriptor between one of our own encodings and `charset`; null when
// iconv does not know the set.
iconv_t CachedDescriptor(const char* ours, const std::string& charset,
                         bool to_charset) {
  thread_local IconvCache cache;
  return to_charset ? cache.Get(charset, ours) : cache.Get(ours, charset);
}

// GBK, the code page of the target workstations, through tables of iconv's
// own answers: glibc's GBK coder spends some forty instructions on each
// character and two hundred more on each call, a look-up a few. A lead byte's
// row of answers (the byte with each byte after it, and alone at the end of
// a text) is asked of iconv the first time the byte comes up, and so is a
// block of 256 characters, so nothing can come out otherwise than iconv has
// it; where an answer has a shape the tables do not hold (a sequence longer
// than two bytes, two characters from one sequence), iconv is asked again
// each time. One set of tables serves every thread. It holds no descriptor
// and has no destructor, so that nothing of it runs when the module is
// unloaded: with one, a host that unloaded the library under GBK ended in a
// fault, the destructor called after the library's code was gone.
class GbkTables {
 public:
  // An answer: 0 when iconv refuses the sequence or the character, else the
  // code point or the bytes (the first in the low byte) in the low 24 bits
  // and their length above them; kAskIconv when iconv must be asked.
  static constexpr uint32_t kRefused = 0;
  static constexpr uint32_t kAskIconv = 0xFFFFFFFF;
  static uint32_t Length(uint32_t answer) { return answer >> 24; }
  static uint32_t Value(uint32_t answer) { return answer & 0xFFFFFF; }

  // Null when iconv has no GBK.
  static GbkTables* Get() {
    static GbkTables tables;
    return tables.known_ ? &tables : nullptr;
  }

  // What iconv reads where a character starts with `byte` (0x80 or above)
  // and `next` follows it (-1 at the end of the text).
  uint32_t Read(unsigned char byte, int next) {
    Row& row = rows_[byte - 0x80];
    if (!row.ready.load(std::memory_order_acquire)) BuildRow(byte);
    return next < 0 ? row.alone : row.pairs[next];
  }

  // What iconv writes for `code`.
  uint32_t Write(char32_t code) {
    if (code > 0xFFFF) return kAskIconv;
    std::atomic<bool>& ready = blocks_ready_[code >> 8];
    if (!ready.load(std::memory_order_acquire)) BuildBlock(code >> 8);
    return bytes_[code];
  }

 private:
  GbkTables()
      : known_(IconvHolder(kCodePoints, "GBK").valid() &&
               IconvHolder("GBK", kCodePoints).valid()) {}
  GbkTables(const GbkTables&) = delete;
  GbkTables& operator=(const GbkTables&) = delete;

  struct Row {
    std::atomic<bool> ready{false};
    uint32_t pairs[256] = {};
    uint32_t alone = 0;
  };

  void BuildRow(unsigned char byte) {
    std::lock_guard<std::mutex> hold(lock_);
    Row& row = rows_[byte - 0x80];
    if (row.ready.load(std::memory_order_relaxed)) return;
    IconvHolder decoder(kCodePoints, "GBK");
    char bytes[2] = {static_cast<char>(byte), 0};
    for (int next = 0; next < 256; ++next) {
      bytes[1] = static_cast<char>(next);
      row.pairs[next] = AskDecoder(decoder, bytes, 2);
    }
    row.alone = AskDecoder(decoder, bytes, 1);
    row.ready.store(true, std::memory_order_release);
  }

  static uint32_t AskDecoder(const IconvHolder& decoder, char* bytes,
                             size_t size) {
    if (!decoder.valid()) return kAskIconv;
    iconv(decoder.get(), nullptr, nullptr, nullptr, nullptr);
    wchar_t codes[4];
    char* in_ptr = bytes;
    size_t in_left = size;
    char* out_ptr = reinterpret_cast<char*>(codes);
    size_t out_left = sizeof(codes);
    const size_t rc =
        iconv(decoder.get(), &in_ptr, &in_left, &out_ptr, &out_left);
    const int error = errno;
    const size_t read = size - in_left;
    const size_t made = (sizeof(codes) - out_left) / sizeof(wchar_t);
    // Refused where it starts, or cut short by the end of the text: the
    // replacement rule's case.
    if (rc == static_cast<size_t>(-1) && read == 0 && made == 0 &&
        (error == EILSEQ || (error == EINVAL && size == 1))) {
      return kRefused;
    }
    // One character from the first byte alone, or from both.
    const char32_t code = static_cast<char32_t>(codes[0]);
    if (made == 1 && read >= 1 && code <= 0xFFFFFF &&
        (read == 1 || rc != static_cast<size_t>(-1))) {
      return static_cast<uint32_t>(read) << 24 | code;
    }
    return kAskIconv;
  }

  void BuildBlock(size_t block) {
    std::lock_guard<std::mutex> hold(lock_);
    if (blocks_ready_[block].load(std::memory_order_relaxed)) return;
    IconvHolder encoder("GBK", kCodePoints);
    for (char32_t code = block << 8; code < ((block + 1) << 8); ++code) {
      bytes_[code] = AskEncoder(encoder, code);
    }
    blocks_ready_[block].store(true, std::memory_order_release);
  }

  static uint32_t AskEncoder(const IconvHolder& encoder, char32_t code) {
    if (!encoder.valid() || (code >= 0xD800 && code <= 0xDFFF)) {
      return kAskIconv;
    }
    iconv(encoder.get(), nullptr, nullptr, nullptr, nullptr);
    wchar_t unit = static_cast<wchar_t>(code);
    unsigned char bytes[8];
    char* in_ptr = reinterpret_cast<char*>(&unit);
    size_t in_left = sizeof(unit);
    char* out_ptr = reinterpret_cast<char*>(bytes);
    size_t out_left = sizeof(bytes);
    const size_t rc =
        iconv(encoder.get(), &in_ptr, &in_left, &out_ptr, &out_left);
    const int error = errno;
    const size_t made = sizeof(bytes) - out_left;
    if (rc == static_cast<size_t>(-1)) {
      return error == EILSEQ && made == 0 ? kRefused : kAskIconv;
    }
    // A shift sequence owed at the end would not be a table's answer.
    char* flush_ptr = reinterpret_cast<char*>(bytes) + made;
    size_t flush_left = out_left;
    iconv(encoder.get(), nullptr, nullptr, &flush_ptr, &flush_left);
    if (flush_left != out_left) return kAskIconv;
    if (made == 1) return 1u << 24 | bytes[0];
    if (made == 2) return 2u << 24 | bytes[1] << 8 | bytes[0];
    return kAskIconv;
  }

  const bool known_;
  std::mutex lock_;
  Row rows_[128];
  std::atomic<bool> blocks_ready_[256] = {};
  uint32_t bytes_[0x10000] = {};
};
static_assert(std::is_trivially_destructible<GbkTables>::value,
              "the GBK tables outlive every conversion");

// Runs `cd` over `in` into `out`, whose units are written as raw bytes. At an
// input position iconv cannot handle (an invalid or truncated sequence, or a
// character the target lacks) `on_bad` appends a replacement to `out` and
// says how many input bytes to skip, so the conversion always goes on to the
// end.
template <typename Out, typename OnBad>
void RunIconv(iconv_t cd, const char* in, size_t in_left, size_t size_guess,
              Out* out, OnBad on_bad) {
  using Unit = typename Out::value_type;
  out->resize(size_guess + 8);
  size_t used = 0;
  char* in_ptr = const_cast<char*>(in);
  bool flushing = false;
  for (;;) {
    char* base = reinterpret_cast<char*>(&(*out)[0]);
    char* out_ptr = base + used * sizeof(Unit);
    size_t out_left = (out->size() - used) * sizeof(Unit);
    const size_t rc = flushing
                          ? iconv(cd, nullptr, nullptr, &out_ptr, &out_left)
                          : iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    const int error = errno;
    used = static_cast<size_t>(out_ptr - base) / sizeof(Unit);
    if (rc != static_cast<size_t>(-1)) {
      // All input is consumed; stateful sets may still owe a shift sequence.
      if (flushing) break;
      flushing = true;
      continue;
    }
    if (error == E2BIG) {
      out->resize(out->size() * 2 + 16);
      continue;
    }
    if (flushing || (error != EILSEQ && error != EINVAL) || in_left == 0) break;
    size_t skip = on_bad(in_ptr, in_left, out, &used);
    if (skip == 0 || skip > in_left) skip = 1;
    in_ptr += skip;
    in_left -= skip;
  }
  out->resize(used);
}

template <typename Out>
void Append(Out* out, size_t* used, const typename Out::value_type* units,
            size_t count) {
  if (out->size() - *used < count) out->resize(*used + count + out->size() / 2);
  std::memcpy(&(*out)[*used], units, count * sizeof(units[0]));
  *used += count;
}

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

// Where the run of bytes below 0x80 that starts at `p` ends.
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

// GBK to UTF-8 through the tables, written straight out as UTF-8 a buffer
// at a time: code points handed on in pieces cost more than the look-ups for
// the short stretches of Chinese between runs of ASCII. Stops where only iconv
// can answer and returns where that is (`end` when it got there).
const char* GbkAsUtf8(GbkTables* gbk, const char* p, const char* end,
                      const AsIsSink& as_is) {
  constexpr size_t kRoom = 4096;
  char buffer[kRoom + 4];
  size_t used = 0;
  while (p < end) {
    if (used >= kRoom) {
      as_is(buffer, used);
      used = 0;
    }
    const unsigned char byte = static_cast<unsigned char>(*p);
    if (byte < 0x80) {
      const char* const run_end =
          std::min(AsciiRunEnd(p, end), p + (kRoom - used));
      std::memcpy(buffer + used, p, static_cast<size_t>(run_end - p));
      used += static_cast<size_t>(run_end - p);
      p = run_end;
      continue;
    }
    const uint32_t answer =
        gbk->Read(byte, p + 1 < end ? static_cast<unsigned char>(p[1]) : -1);
    if (answer == GbkTables::kAskIconv) break;
    if (answer == GbkTables::kRefused) {
      std::memcpy(buffer + used, "\xEF\xBF\xBD", 3);
      used += 3;
      ++p;
      continue;
    }
    // Beyond the plane of Chinese, or no character: the windows below.
    const uint32_t code = GbkTables::Value(answer);
    if (code >= 0x10000 || (code >= 0xD800 && code <= 0xDFFF)) break;
    if (code < 0x80) {
      buffer[used++] = static_cast<char>(code);
    } else if (code < 0x800) {
      buffer[used++] = static_cast<char>(0xC0 | code >> 6);
      buffer[used++] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
      buffer[used++] = static_cast<char>(0xE0 | code >> 12);
      buffer[used++] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
      buffer[used++] = static_cast<char>(0x80 | (code & 0x3F));
    }
    p += GbkTables::Length(answer);
  }
  if (used > 0) as_is(buffer, used);
  return p;
}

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
  const bool ascii_as_is = as_is && AsciiStandsForItself(charset);
  // The input goes to iconv a window at a time, into a buffer that holds
  // what any window decodes to. Letting iconv fill a small output buffer
  // instead would cost far more: at a full output buffer glibc converts the
  // last stretch of input again to find out where it stopped.
  constexpr size_t kWindow = 8192;
  const size_t capacity = 2 * std::min(bytes.size(), kWindow) + 16;
  std::unique_ptr<char32_t[]> piece(new char32_t[capacity]);
  char* const base = reinterpret_cast<char*>(piece.get());
  size_t used = 0;
  // Hands on what the buffer holds. A code point no character has is not
  // passed on as it is, so the UTF-16 and UTF-8 forms built from it stay
  // well formed.
  auto hand_on = [&] {
    for (size_t i = 0; i < used; ++i) {
      if (piece[i] > 0x10FFFF || (piece[i] >= 0xD800 && piece[i] <= 0xDFFF)) {
        piece[i] = 0xFFFD;
      }
    }
    if (used > 0) sink(piece.get(), used);
    used = 0;
  };
  if (gbk != nullptr && !as_is) {
    // Every step starts where a character does, up to an answer only iconv
    // can give; the windows below take the rest from there.
    while (in_ptr < in_end) {
      const unsigned char byte = static_cast<unsigned char>(*in_ptr);
      uint32_t answer = 1u << 24 | byte;
      if (byte >= 0x80) {
        answer = gbk->Read(byte, in_ptr + 1 < in_end
                                     ? static_cast<unsigned char>(in_ptr[1])
                                     : -1);
      }
      if (answer == GbkTables::kAskIconv) break;
      if (used == capacity) hand_on();
      if (answer == GbkTables::kRefused) {
        piece[used++] = 0xFFFD;
        ++in_ptr;
      } else {
        piece[used++] = GbkTables::Value(answer);
        in_ptr += GbkTables::Length(answer);
      }
    }
  }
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
        hand_on();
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
    char* out_ptr = base + used * sizeof(char32_t);
    size_t out_left = (capacity - used) * sizeof(char32_t);
    const size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    const int error = errno;
    used = static_cast<size_t>(out_ptr - base) / sizeof(char32_t);
    if (rc != static_cast<size_t>(-1)) continue;
    if (error == E2BIG && used > 0) {
      hand_on();
      continue;
    }
    if (error != EILSEQ && error != EINVAL) break;
    // A sequence cut by the end of the window starts the next one.
    if (error == EINVAL && window_end != in_end &&
        (ascii_as_is || in_ptr != window_start)) {
      reach = window_end + 1;
      continue;
    }
    if (used == capacity) hand_on();
    piece[used++] = 0xFFFD;
    ++in_ptr;
  }
  // Stateful sets may owe a shift sequence at the very end.
  for (;;) {
    char* out_ptr = base + used * sizeof(char32_t);
    size_t out_left = (capacity - used) * sizeof(char32_t);
    const size_t rc = iconv(cd, nullptr, nullptr, &out_ptr, &out_left);
    const int error = errno;
    used = static_cast<size_t>(out_ptr - base) / sizeof(char32_t);
    if (rc != static_cast<size_t>(-1) || error != E2BIG || used == 0) break;
    hand_on();
  }
  hand_on();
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

// UTF-8 to GBK through the tables, straight into `out` from `*used` on, for
// as long as the text is ASCII and the two- and three-byte forms that hold
// every character of Chinese; returns where it stopped (`end` when it got
// there), at anything else: a form to check in full, a fault, a character
// only iconv can write. No character here takes more bytes in GBK than in
// UTF-8, so room for the rest of the input is room enough.
const char* Utf8AsGbk(GbkTables* gbk, const char* p, const char* end,
                      std::string* out, size_t* used) {
  const size_t left = static_cast<size_t>(end - p);
  if (out->size() - *used < left) out->resize(*used + left + 16);
  char* const base = &(*out)[0];
  char* o = base + *used;
  while (p < end) {
    const unsigned char lead = static_cast<unsigned char>(*p);
    if (lead < 0x80) {
      const char* const run_end = AsciiRunEnd(p, end);
      std::memcpy(o, p, static_cast<size_t>(run_end - p));
      o += run_end - p;
      p = run_end;
      continue;
    }
    char32_t code;
    size_t length;
    if (lead >= 0xC2 && lead <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
      code = (char32_t{lead} & 0x1F) << 6 | (p[1] & 0x3F);
      length = 2;
    } else if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && end - p >= 3 &&
               (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      code = (char32_t{lead} & 0x0F) << 12 | char32_t{p[1] & 0x3Fu} << 6 |
             (p[2] & 0x3F);
      length = 3;
    } else {
      break;
    }
    const uint32_t answer = gbk->Write(code);
    if (answer == GbkTables::kAskIconv) break;
    if (answer == GbkTables::kRefused) {
      *o++ = '?';
    } else {
      const uint32_t value = GbkTables::Value(answer);
      o[0] = static_cast<char>(value & 0xFF);
      o[1] = static_cast<char>(value >> 8);
      o += GbkTables::Length(answer);
    }
    p += length;
  }
  *used = static_cast<size_t>(o - base);
  return p;
}

// glibc's UTF-8 decoder is a conversion step of its own in front of the
// code page's encoder, and the slower of the two; the UTF-8 is decoded here
// instead, a stretch at a time, and iconv is handed code points, which the
// encoder of every set reads directly. UTF-8 itself is only checked, and
// runs of ASCII are copied, in sets where ASCII stands for itself.
std::string EncodeFromUtf8(const std::string& charset, const std::string& utf8,
                           bool* well_formed) {
  if (well_formed != nullptr) *well_formed = true;
  std::string out;
  if (utf8.empty()) return out;
  size_t used = 0;
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  GbkTables* const gbk =
      strcasecmp(charset.c_str(), "GBK") == 0 ? GbkTables::Get() : nullptr;
  if (gbk != nullptr) {
    p = Utf8AsGbk(gbk, p, end, &out, &used);
    // GBK owes no shift sequence at the end.
    if (p == end) {
      out.resize(used);
      return out;
    }
  }
  iconv_t cd =
      IsUtf8(charset) ? nullptr : CachedDescriptor(kCodePoints, charset, true);
  if (cd == nullptr) return CopyUtf8(utf8, well_formed);
  // No common set takes more bytes for a character than UTF-8 does, so the
  // input's size is room enough, and growing is the exception. What the GBK
  // tables wrote above is kept.
  out.resize(std::max(out.size(), utf8.size() + 16));
  const bool ascii_as_is = AsciiStandsForItself(charset);
  constexpr size_t kStretch = 4096;
  char32_t codes[kStretch];
  // Converts `count` code points from `codes` (none for the final flush)
  // onto the end of `out`; a character the set lacks becomes "?".
  auto by_iconv = [&](char32_t* from, size_t count, bool flush) {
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
      if (used == out.size()) out.resize(out.size() * 2 + 16);
      out[used++] = '?';
      in_ptr += sizeof(char32_t);
      in_left -= sizeof(char32_t);
    }
  };
  auto convert = [&](size_t count, bool flush) {
    if (gbk == nullptr || flush) {
      by_iconv(codes, count, flush);
      return;
    }
    if (out.size() - used < 2 * count) out.resize(2 * out.size() + 2 * count);
    for (size_t i = 0; i < count; ++i) {
      const uint32_t answer = gbk->Write(codes[i]);
      if (answer == GbkTables::kAskIconv) {
        by_iconv(&codes[i], 1, false);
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
  };
  // With the GBK tables the stretches below only take what they cannot: one
  // character at a time.
  const size_t stretch = gbk != nullptr ? 1 : kStretch;
  while (p < end) {
    if (gbk != nullptr) {
      p = Utf8AsGbk(gbk, p, end, &out, &used);
      if (p == end) break;
    }
    size_t count = 0;
    bool invalid = false;
    // Set where a run of ASCII stops the stretch, to be copied after it.
    const char* ascii_end = nullptr;
    while (p < end && count < stretch) {
      const unsigned char lead = static_cast<unsigned char>(*p);
      if (lead < 0x80) {
        if (ascii_as_is) {
          ascii_end = AsciiRunEnd(p, end);
          break;
        }
        codes[count++] = lead;
        ++p;
        continue;
      }
      // The common forms whose every continuation gives a character (no
      // overlong form, no surrogate) are read without the full check:
      // C2..DF, and E1..EC and EE..EF, which hold all of Chinese.
      if (end - p >= 3 && (p[1] & 0xC0) == 0x80) {
        const unsigned char second = static_cast<unsigned char>(p[1]);
        if (lead >= 0xC2 && lead <= 0xDF) {
          codes[count++] = (char32_t{lead} & 0x1F) << 6 | (second & 0x3F);
          p += 2;
          continue;
        }
        const unsigned char third = static_cast<unsigned char>(p[2]);
        if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED &&
            (third & 0xC0) == 0x80) {
          codes[count++] = (char32_t{lead} & 0x0F) << 12 |
                           char32_t{second & 0x3Fu} << 6 | (third & 0x3F);
          p += 3;
          continue;
        }
      }
      const size_t length =
          WellFormedUtf8(reinterpret_cast<const unsigned char*>(p),
                         static_cast<size_t>(end - p), &codes[count]);
      if (length == 0) {
        invalid = true;
        break;
      }
      ++count;
      p += length;
    }
    if (count > 0) convert(count, false);
    if (ascii_end != nullptr) {
      const size_t run = static_cast<size_t>(ascii_end - p);
      if (out.size() - used < run) out.resize(2 * out.size() + run);
      std::memcpy(&out[used], p, run);
      used += run;
      p = ascii_end;
    }
    if (invalid) {
      // A byte that starts no well-formed sequence is one character the set
      // cannot hold.
      if (well_formed != nullptr) *well_formed = false;
      if (used == out.size()) out.resize(out.size() * 2 + 16);
      out[used++] = '?';
      ++p;
    }
  }
  // Stateful sets may still owe a shift sequence; GBK has no states.
  if (gbk == nullptr) convert(0, true);
  out.resize(used);
  return out;
}

}  // namespace platform
}  // namespace comm
