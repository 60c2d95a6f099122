#ifndef CERTIFICATE_SOURCE_ECMESSAGE_H_
#define CERTIFICATE_SOURCE_ECMESSAGE_H_

#include <json/json.h>

#include <string>

namespace qem {

// The operations the certificate library uses on its JSON messages. Texts are
// in the locale's character set, as everything inside this library.
namespace message {

// {"cause":"","data":{},"flag":"1"}: the start of every reply the library
// writes itself.
Json::Value DefaultReply();

// Sets `cause` to `cause`, then `flag` to "0". A message that is not an object
// becomes the default reply first.
void SetFailure(Json::Value* message, const std::string& cause);

// The error reply of the exports: the default reply with `cause`, `flag` "0",
// as compact text with its line feed.
std::string FailureText(const std::string& cause);

// True when `flag` is exactly the text "1". Reads `flag` through the creating
// member access, as the service's reply is handed back: a null message turns
// into an object, a missing `flag` is added as null. A message of any other
// kind is left alone and is no success.
bool IsSuccess(Json::Value* message);

// Text form of `data.<name>`: empty when `data` is missing, null or not an
// object, or the member is missing or null. Reaches `data` through the
// creating member access, so a missing `data` is added as null (on an object
// or null message; others are left alone).
std::string GetDataText(Json::Value* message, const std::string& name);

}  // namespace message
}  // namespace qem

#endif  // CERTIFICATE_SOURCE_ECMESSAGE_H_
