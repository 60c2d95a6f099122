#ifndef COMMON_PLATFORM_CODEPAGE_H_
#define COMMON_PLATFORM_CODEPAGE_H_

#include <functional>
#include <string>

namespace comm {
namespace platform {

// The character set of the process locale (LC_ALL, LC_CTYPE, LANG), read once
// without setlocale. A locale that is not installed gives the set its name
// carries; C, POSIX and names without a set give "UTF-8".
const std::string& LocaleCharset();

// The character set a locale name carries, as LocaleCharset() reports it when
// the locale is not installed: "zh_CN.GBK" and "zh_CN.gbk@x" give "GBK",
// "en_US.utf8" gives "UTF-8"; "", "C", "POSIX" and names without "." give
// "UTF-8".
std::string CharsetFromLocaleName(const std::string& name);

// Converts between a character set and UTF-16 (host byte order) with iconv.
// Bytes that cannot be decoded become U+FFFD; characters that cannot be
// encoded become "?". Never fails: a character set iconv does not know is
// treated as UTF-8.
std::u16string DecodeToUtf16(const std::string& charset,
                             const std::string& bytes);
std::string EncodeFromUtf16(const std::string& charset,
                            const std::u16string& text);

// DecodeToUtf16 for large texts, as code points: hands them to `sink` piece
// by piece, so that no copy of the whole text is built on the way. The
// pieces hold only code points of characters (no surrogates, nothing above
// U+10FFFF).
void DecodeInPieces(
    const std::string& charset, const std::string& bytes,
    const std::function<void(const char32_t* codes, size_t count)>& sink);

// EncodeFromUtf16 with UTF-8 input, byte for byte the result of converting
// the input to UTF-16 first (a character beyond U+FFFF is one character, never
// two halves). Expects valid UTF-8: an invalid sequence is one unencodable
// character ("?").
std::string EncodeFromUtf8(const std::string& charset, const std::string& utf8);

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_CODEPAGE_H_
