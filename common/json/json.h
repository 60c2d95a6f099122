#ifndef COMMON_JSON_JSON_H_
#define COMMON_JSON_JSON_H_

#include <json/json.h>

#include <string>

namespace comm {

// Lenient parse with comments allowed and a bounded nesting depth (1000
// levels), so a deeply nested text fails instead of overflowing the stack.
// String bytes are kept as they stand, valid UTF-8 or not. On failure returns
// false and leaves `out` null.
bool ParseJson(const std::string& text, Json::Value* out);
// The same, with the parser's account of what is wrong (line and column
// first) in `error` on failure.
bool ParseJson(const std::string& text, Json::Value* out, std::string* error);

// The compact text every message of the system has: one line, no blanks,
// members in ascending byte order of their names, string bytes of 0x20 and
// above unchanged (never \u-escaped, "/" left alone, invalid UTF-8 too; only
// the quote, the backslash and control characters are escaped), one line feed
// at the end.
std::string WriteCompactJson(const Json::Value& value);
// Appends the text from `begin` to `end` to `out` as WriteCompactJson writes a
// string: quoted, with the same escapes.
void AppendJsonString(const char* begin, const char* end, std::string* out);

// The text form of a value: null gives "", a string itself, an integer its
// decimal digits (64-bit range included), a boolean "true"/"false", an array
// "array object", an object "object". A real number gives the shortest "%g"
// form that reads back as the same double ("0.1", "1.5", "1e+300"; 1.0 gives
// "1"), so a number the HIS wrote with a fraction is never padded to 17 digits.
std::string JsonText(const Json::Value& value);

}  // namespace comm

#endif  // COMMON_JSON_JSON_H_
