#ifndef COMMON_PLATFORM_CODEPAGE_H_
#define COMMON_PLATFORM_CODEPAGE_H_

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
std::u16string DecodeToUtf16(const std::string& charset, const std::string& bytes);
std::string EncodeFromUtf16(const std::string& charset, const std::u16string& text);

// The same conversions with UTF-8 on the other side, byte for byte the result
// of going through UTF-16 (a character beyond U+FFFF is one character, never
// two halves). EncodeFromUtf8 expects valid UTF-8; an invalid sequence is one
// unencodable character ("?").
std::string DecodeToUtf8(const std::string& charset, const std::string& bytes);
std::string EncodeFromUtf8(const std::string& charset, const std::string& utf8);

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_CODEPAGE_H_
