#ifndef COMMON_PLATFORM_CODEPAGE_H_
#define COMMON_PLATFORM_CODEPAGE_H_

#include <string>

namespace comm {
namespace platform {

// The character set of the process locale (LC_ALL, LC_CTYPE, LANG), read once
// without setlocale. A locale that is not installed gives the set its name
// carries; C, POSIX and names without a set give "UTF-8".
const std::string& LocaleCharset();

// Converts between a character set and UTF-16 (host byte order) with iconv.
// Bytes that cannot be decoded become U+FFFD; characters that cannot be
// encoded become "?". Never fails.
std::u16string DecodeToUtf16(const std::string& charset, const std::string& bytes);
std::string EncodeFromUtf16(const std::string& charset, const std::u16string& text);

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_CODEPAGE_H_
