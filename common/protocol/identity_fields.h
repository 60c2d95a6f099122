#ifndef COMMON_PROTOCOL_IDENTITY_FIELDS_H_
#define COMMON_PROTOCOL_IDENTITY_FIELDS_H_

#include <json/json.h>

#include <functional>
#include <string>

namespace comm {
namespace protocol {

// Replaces each member of `request`'s `data` named in kEncipheredFields that
// holds a text, a number or a boolean by what `encipher` makes of its text.
// A number is enciphered in its text form, so it never travels in clear;
// empty texts, null and containers carry no identity and stay as they are,
// as does a request without a `data` object.
void EncipherIdentityFields(
    Json::Value* request,
    const std::function<std::string(const std::string& plain)>& encipher);

}  // namespace protocol
}  // namespace comm

#endif  // COMMON_PROTOCOL_IDENTITY_FIELDS_H_
