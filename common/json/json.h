#ifndef COMMON_JSON_JSON_H_
#define COMMON_JSON_JSON_H_

#include <string>

#include <json/json.h>

namespace comm {

// Lenient parse with comments allowed and a bounded nesting depth, so a deeply
// nested text fails instead of overflowing the stack. On failure returns false
// and leaves `out` null.
bool ParseJson(const std::string& text, Json::Value* out);

// The compact text every message of the system has: one line, no blanks,
// members in ascending byte order of their names, string bytes unchanged
// (never \u-escaped), one line feed at the end.
std::string WriteCompactJson(const Json::Value& value);

// The text form of a value: null gives "", a string itself, an integer its
// decimal digits, a boolean "true"/"false", an array "array object", an object
// "object".
std::string JsonText(const Json::Value& value);

}  // namespace comm

#endif  // COMMON_JSON_JSON_H_
