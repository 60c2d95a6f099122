#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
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


void DecodeInPieces(
    const std::string& charset, const std::string& bytes,
    const std::function<void(const char32_t* codes, size_t count)>& sink) {
  if (bytes.empty()) return;
  iconv_t cd =
      IsUtf8(charset) ? nullptr : CachedDescriptor(kCodePoints, charset, false);
  if (cd == nullptr) {
    const std::u32string all = DecodeUtf8Leniently(bytes);
    sink(all.data(), all.size());
    return;
  }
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
  char* in_ptr = const_cast<char*>(bytes.data());
  char* const in_end = in_ptr + bytes.size();
  bool flushing = false;
  for (;;) {
    const size_t rest = static_cast<size_t>(in_end - in_ptr);
    const bool last_window = rest <= kWindow;
    size_t in_left = std::min(rest, kWindow);
    char* const window_start = in_ptr;
    char* out_ptr = base + used * sizeof(char32_t);
    size_t out_left = (capacity - used) * sizeof(char32_t);
    const size_t rc = flushing
                          ? iconv(cd, nullptr, nullptr, &out_ptr, &out_left)
                          : iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    const int error = errno;
    used = static_cast<size_t>(out_ptr - base) / sizeof(char32_t);
    if (rc != static_cast<size_t>(-1)) {
      hand_on();
      if (flushing) break;
      // Stateful sets may owe a shift sequence at the very end.
      if (in_ptr == in_end) flushing = true;
      continue;
    }
    if (error == E2BIG && used > 0) {
      hand_on();
      continue;
    }
    if (flushing || (error != EILSEQ && error != EINVAL)) break;
    // A sequence cut by the end of the window starts the next one.
    if (error == EINVAL && !last_window && in_ptr != window_start) continue;
    if (used == capacity) hand_on();
    piece[used++] = 0xFFFD;
    ++in_ptr;
    if (in_ptr == in_end) flushing = true;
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

// glibc's UTF-8 decoder is a conversion step of its own in front of the
// code page's encoder, and the slower of the two; the UTF-8 is decoded here
// instead, a stretch at a time, and iconv is handed code points, which the
// encoder of every set reads directly.
std::string EncodeFromUtf8(const std::string& charset,
                           const std::string& utf8) {
  std::string out;
  if (utf8.empty()) return out;
  iconv_t cd = CachedDescriptor(kCodePoints, charset, true);
  if (cd == nullptr) cd = CachedDescriptor(kCodePoints, kUtf8, true);
  if (cd == nullptr) return out;
  constexpr size_t kStretch = 4096;
  char32_t codes[kStretch];
  // No common set takes more bytes for a character than UTF-8 does, so the
  // input's size is room enough, and growing is the exception.
  out.resize(utf8.size() + 16);
  size_t used = 0;
  // Converts `count` code points from `codes` (none for the final flush)
  // onto the end of `out`; a character the set lacks becomes "?".
  auto convert = [&](size_t count, bool flush) {
    char* in_ptr = reinterpret_cast<char*>(codes);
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
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const unsigned char* const end = p + utf8.size();
  while (p < end) {
    size_t count = 0;
    bool invalid = false;
    while (p < end && count < kStretch) {
      const unsigned char lead = *p;
      if (lead < 0x80) {
        codes[count++] = lead;
        ++p;
        continue;
      }
      // The common forms whose every continuation gives a character (no
      // overlong form, no surrogate) are read without the full check:
      // C2..DF, and E1..EC and EE..EF, which hold all of Chinese.
      if (end - p >= 3 && (p[1] & 0xC0) == 0x80) {
        if (lead >= 0xC2 && lead <= 0xDF) {
          codes[count++] = (char32_t{lead} & 0x1F) << 6 | (p[1] & 0x3F);
          p += 2;
          continue;
        }
        if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED &&
            (p[2] & 0xC0) == 0x80) {
          codes[count++] = (char32_t{lead} & 0x0F) << 12 |
                           char32_t{p[1] & 0x3Fu} << 6 | (p[2] & 0x3F);
          p += 3;
          continue;
        }
      }
      const size_t length =
          WellFormedUtf8(p, static_cast<size_t>(end - p), &codes[count]);
      if (length == 0) {
        invalid = true;
        break;
      }
      ++count;
      p += length;
    }
    convert(count, false);
    if (invalid) {
      // A byte that starts no well-formed sequence is one character the set
      // cannot hold.
      if (used == out.size()) out.resize(out.size() * 2 + 16);
      out[used++] = '?';
      ++p;
    }
  }
  // Stateful sets may still owe a shift sequence.
  convert(0, true);
  out.resize(used);
  return out;
}

}  // namespace platform
}  // namespace comm
