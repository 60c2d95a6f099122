#ifndef SIM_SERVICE_WIRE_H_
#define SIM_SERVICE_WIRE_H_

#include <json/json.h>

#include <string>

namespace sim {

// How a request travelled; the reply goes back in the same form.
enum class WireForm { kJson, kXml };

// The code page of the XML envelope: the business address speaks GBK, the
// settlement address carries UTF-8 bytes under the same GB2312 declaration.
enum class XmlCodePage { kGbk, kUtf8 };

// Reads a request body. A body whose first non-blank byte is "<" is the XML
// envelope (its top-level `para` attributes become members, its business
// `para` and `paralist` the `data` object); anything else must be a JSON
// object. On success `request` is a UTF-8 JSON object; on failure `form` still
// says which form the body looked like, so the refusal can answer in kind.
bool ParseRequest(const std::string& body, XmlCodePage code_page,
                  WireForm* form, Json::Value* request, std::string* error);

// The reply text for `reply` (an object with `flag`, `cause`, `data`), in the
// given form: compact UTF-8 JSON, or the reply envelope with one `result` per
// value and a `resultset` per array member of `data`.
std::string WriteReply(const Json::Value& reply, WireForm form,
                       XmlCodePage code_page);

// A SOAP fault carrying `message`, which the system reads as flag "0".
std::string WriteFault(const std::string& message, XmlCodePage code_page);

// True when `bytes` is well-formed UTF-8.
bool IsUtf8(const std::string& bytes);

// Text of an enciphered field as UTF-8: the system enciphers either UTF-8 or
// locale (GBK) bytes depending on the caller, so GBK is assumed when the
// deciphered bytes are not UTF-8.
std::string AsUtf8(const std::string& bytes);

}  // namespace sim

#endif  // SIM_SERVICE_WIRE_H_
