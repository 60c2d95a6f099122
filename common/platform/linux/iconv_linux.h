#ifndef COMMON_PLATFORM_LINUX_ICONV_LINUX_H_
#define COMMON_PLATFORM_LINUX_ICONV_LINUX_H_

// Internal to the platform layer: included only by its Linux sources. The
// iconv descriptors the code page conversions run through.

#include <errno.h>
#include <iconv.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

namespace comm {
namespace platform {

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

// The descriptor between one of our own encodings and `charset`; null when
// iconv does not know the set.
iconv_t CachedDescriptor(const char* ours, const std::string& charset,
                         bool to_charset);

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

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_LINUX_ICONV_LINUX_H_
