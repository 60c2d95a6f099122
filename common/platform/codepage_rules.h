#ifndef COMMON_PLATFORM_CODEPAGE_RULES_H_
#define COMMON_PLATFORM_CODEPAGE_RULES_H_

// Internal to the platform layer: the naming and UTF-8 rules every system's
// code page conversions share (codepage.cc), and what each system's own file
// provides for them.

#include <cstddef>
#include <string>

namespace comm {
namespace platform {
namespace codepage_rules {

// Upper case, with the usual aliases of a set made one name: "utf8" and an
// unnamed set give "UTF-8", the Windows names of the Chinese code page give
// "GBK".
std::string NormaliseCharset(std::string name);

// "UTF-8" in any case, with or without the dash.
bool IsUtf8(const std::string& charset);

// Whether the system converts `charset` (a normalised name) both ways.
// Each system's codepage file defines it.
bool CharsetKnown(const std::string& charset);

// Narrow UTF-8 is decoded by us rather than by the system, so that what
// counts as invalid is exactly what the strict decoder of the codec refuses
// (glibc lets five- and six-byte forms through in some directions), with the
// replacement rule of every other set: U+FFFD for a byte that starts no
// well-formed sequence.
std::u32string DecodeUtf8Leniently(const std::string& bytes);

}  // namespace codepage_rules
}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_CODEPAGE_RULES_H_
