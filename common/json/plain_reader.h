#ifndef COMMON_JSON_PLAIN_READER_H_
#define COMMON_JSON_PLAIN_READER_H_

#include <json/json.h>

namespace comm {

// Reads the plain JSON that the HIS and the service exchange: an object or an
// array at the root, strings with the short escapes, integers that fit 18
// digits, true, false and null, blanks between them. Anything else (a
// comment, a \u escape, a real number, a trailing comma, text after the root,
// very deep nesting, a fault) makes it return false, and the caller reads the
// text with jsoncpp instead: whatever this reader accepts it reads into the
// very value jsoncpp would give, kinds and bytes alike. `out` must be null
// on entry; on false it holds a partial value.
bool ReadPlainJson(const char* begin, const char* end, Json::Value* out);

}  // namespace comm

#endif  // COMMON_JSON_PLAIN_READER_H_
