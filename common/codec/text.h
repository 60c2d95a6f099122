#ifndef COMMON_CODEC_TEXT_H_
#define COMMON_CODEC_TEXT_H_

#include <stdexcept>
#include <string>
#include <vector>

namespace comm {

// Thrown by Utf8ToWide and Utf8ToAnsi for input that is not valid UTF-8;
// what() is "bad conversion".
class ConversionError : public std::range_error {
 public:
  ConversionError() : std::range_error("bad conversion") {}
};

// Narrow text is in the code page the HIS speaks (platform::HisCharset():
// GBK on the target workstations); wide text is UTF-16 units. None of these
// fails except the two UTF-8 decoders, which throw ConversionError on
// invalid input. Bytes the code page cannot map become U+FFFD on the way in;
// characters it cannot represent become "?" on the way out.
std::u16string AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::u16string& text);
std::string WideToUtf8(const std::u16string& text);
std::u16string Utf8ToWide(const std::string& text);
std::string AnsiToUtf8(const std::string& text);
std::string Utf8ToAnsi(const std::string& text);

// The same pair for the XML wire, which speaks GBK whatever the locale.
std::string GbkToUtf8(const std::string& text);
std::string Utf8ToGbk(const std::string& text);

// Pieces separated by any of `delimiters`; never an empty piece.
std::vector<std::string> SplitText(const std::string& text,
                                   const std::string& delimiters);
// Remove ASCII white space (space, \t, \n, \v, \f, \r) in place; bytes of 0x80
// and above are never white space. Return `text`.
std::string& TrimLeft(std::string& text);
std::string& TrimRight(std::string& text);
// The standard decimal conversion of leading digits: optional white space and
// sign, then the digits; 0 when there are none. Values beyond int stop at its
// limits instead of overflowing.
int LeadingInteger(const std::string& text);
// The longest start of `text` of at most `max_bytes` bytes that does not end
// inside a character of `charset`: the Chinese double-byte sets ("GBK",
// "GB18030", "GB2312", "EUC-CN", "BIG5") by their lead bytes, anything else as
// UTF-8. A character the text itself ends inside of (a text cut short by
// someone else) is dropped too. For a buffer of N bytes, N - 1 leaves room
// for the NUL.
std::string CutAtCharacter(const std::string& text, size_t max_bytes,
                           const std::string& charset);
// Replace every occurrence of `from`, never searching inserted text again. An
// empty `from` leaves the text unchanged.
std::string& ReplaceAll(std::string& text, const std::string& from,
                        const std::string& to);

}  // namespace comm

#endif  // COMMON_CODEC_TEXT_H_
