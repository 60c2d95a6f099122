#ifndef COMMON_PLATFORM_CODEPAGE_H_
#define COMMON_PLATFORM_CODEPAGE_H_

#include <cstddef>
#include <functional>
#include <string>

namespace comm {
namespace platform {

// Where the code page the HIS speaks was taken from.
enum class CodePageSource {
  kSetting,     // the library's "his_code_page" setting
  kHostLocale,  // the locale the host process set with setlocale
  kEnvironment, // the locale the environment names (LC_ALL, LC_CTYPE, LANG)
};

struct CodePageChoice {
  std::string charset;  // as iconv knows it, upper case: "GBK", "UTF-8"
  CodePageSource source = CodePageSource::kEnvironment;
};

// The character set of the environment's locale (LC_ALL, LC_CTYPE, LANG),
// read once without setlocale. A locale that is not installed gives the set
// its name carries; C, POSIX and names without a set give "UTF-8".
const std::string& EnvironmentCharset();

// The character set of the LC_CTYPE locale the host process has set with
// setlocale, asked anew on every call; empty while it is still "C" or
// "POSIX" (the state of every program that never called setlocale).
std::string HostLocaleCharset();

// The character set a locale name carries, as EnvironmentCharset() reports
// it when the locale is not installed: "zh_CN.GBK" and "zh_CN.gbk@x" give
// "GBK", "en_US.utf8" gives "UTF-8"; "", "C", "POSIX" and names without "."
// give "UTF-8".
std::string CharsetFromLocaleName(const std::string& name);

// Chooses the code page the HIS speaks: `setting` (blanks around it ignored)
// when it is not empty, else the host's locale, else the environment's.
// Names are upper-cased and the usual aliases of a set become one name
// ("utf8" gives "UTF-8", "CP936" gives "GBK"). False when the setting names
// a set iconv cannot convert to and from: `choice` then holds that name.
bool ChooseCodePage(const std::string& setting, CodePageChoice* choice);

// The code page the conversions of the HIS's texts use (the narrow side of
// comm::AnsiToUtf8 and its kin): the one last given to UseHisCharset in this
// module, else ChooseCodePage("") made now. Any thread.
std::string HisCharset();
// Makes `charset` the HIS's code page for this module from now on; an empty
// one returns to the choice without a setting. Any thread.
void UseHisCharset(const std::string& charset);

// Converts between a character set and UTF-16 (host byte order) with iconv.
// Bytes that cannot be decoded become U+FFFD; characters that cannot be
// encoded become "?". Never fails: a character set iconv does not know is
// treated as UTF-8.
std::u16string DecodeToUtf16(const std::string& charset,
                             const std::string& bytes);
std::string EncodeFromUtf16(const std::string& charset,
                            const std::u16string& text);

// Receivers of DecodeInPieces: code points, and text already in UTF-8.
using CodePointSink = std::function<void(const char32_t* codes, size_t count)>;
using AsIsSink = std::function<void(const char* utf8, size_t size)>;

// DecodeToUtf16 for large texts, as code points: hands them to `sink` piece
// by piece, so that no copy of the whole text is built on the way. The
// pieces hold only code points of characters (no surrogates, nothing above
// U+10FFFF). When `as_is` is given, stretches whose bytes already are the
// UTF-8 form of their characters (runs of ASCII in sets where ASCII stands
// for itself, well-formed stretches of UTF-8, the replacement character) may
// go to it instead, in their place between the pieces.
void DecodeInPieces(const std::string& charset, const std::string& bytes,
                    const CodePointSink& sink,
                    const AsIsSink& as_is = nullptr);

// EncodeFromUtf16 with UTF-8 input, byte for byte the result of converting
// the input to UTF-16 first (a character beyond U+FFFF is one character, never
// two halves). Expects valid UTF-8: each byte that starts no well-formed
// sequence is one unencodable character ("?") and, when `well_formed` is
// given, sets it false (it is set true otherwise), so that the one walk over
// the text also checks it.
std::string EncodeFromUtf8(const std::string& charset, const std::string& utf8,
                           bool* well_formed = nullptr);

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_CODEPAGE_H_
