#ifndef COMMON_SOAP_SOAP_H_
#define COMMON_SOAP_SOAP_H_

#include <string>

namespace comm {

// Some centres take requests only as an XML envelope declared GB2312. The two
// converters below are the whole of that envelope: requests map member by
// member, replies are read by a fixed vocabulary (`result`, `resultset`,
// `faultstring`). Neither converts a code page: bytes go through as given.

// The declaration every envelope starts with.
inline constexpr char kSoapDeclaration[] =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?>";
inline constexpr char kSoapEnvelopeNamespace[] =
    "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char kSoapEncodingNamespace[] =
    "http://schemas.xmlsoap.org/soap/encoding/";
// The namespace of `in:system` and `in:business`. The service simulator
// answers under the same one, so it lives here and nowhere else.
inline constexpr char kSoapInterfaceNamespace[] =
    "urn:varno:insurance:interface";

// The one-line envelope for a JSON request: top-level members other than
// `data` as `para` elements of the header, members of `data` as `para` or
// `paralist` elements of the body, both in ascending byte order of the names.
// A text that is not JSON gives the declaration followed by "</xml>"; a JSON
// text that is not an object gives an envelope with no members.
std::string JsonToSoap(const std::string& json);

// The compact JSON text (members `flag`, `cause`, `data`; `data.xxx` always
// "xxx") read from an XML reply. Empty text when the reply is not well-formed
// XML, has no `soap:Envelope`, or the envelope lacks `soap:Header` or
// `soap:Body`. Nesting deeper than the XML parser's bound counts as not
// well-formed, so no input can exhaust the stack.
std::string SoapToJson(const std::string& xml);

}  // namespace comm

#endif  // COMMON_SOAP_SOAP_H_
