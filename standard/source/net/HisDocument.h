#ifndef STANDARD_SOURCE_NET_HISDOCUMENT_H_
#define STANDARD_SOURCE_NET_HISDOCUMENT_H_

#include <map>
#include <string>

#include "standard/source/net/ServiceDocument.h"

namespace varno {

// The rules of the HIS request document: its validation and the members that
// the library itself reads and writes. Every other member passes through
// untouched.
namespace his {

// Checks, in this order, that the text parsed, that `funid` is a text, that
// `data` is an object, missing or null, and that `usr` and `pwd` are texts;
// the first failure sets `error` to its message ("Invalid Json Format!",
// "Param require funid", "Param require data node!", "param require
// orgname", "param require orgpwd"; the last two followed by the member,
// what it is for and what it holds instead). Only kinds are checked: empty
// texts pass. Each member looked at is added as null when missing, so a
// document without `data` goes on with `"data":null`.
bool Validate(ServiceDocument* document, std::string* error);

// `funid` when it is a text, else empty.
std::string Funid(const ServiceDocument& document);
// Text forms of the organisation's account and password.
std::string Usr(const ServiceDocument& document);
std::string Pwd(const ServiceDocument& document);
// The same, removing the member from the document, so the credentials do not
// travel on with the business request.
std::string TakeUsr(ServiceDocument* document);
std::string TakePwd(ServiceDocument* document);

// Text form of `data.<name>` read from a copy; never adds anything.
std::string DataMember(const ServiceDocument& document,
                       const std::string& name);
// `data._Multiple_Falg` reads as "1": the request skips the per-request check.
bool IsMultipleFlag(const ServiceDocument& document);
// Sets `data.<name>` to `text`, creating `data` as an object when it is
// missing or null. False, with nothing changed, when `data` (or the document)
// is another kind of value, which validation rules out.
bool SetDataMember(ServiceDocument* document, const std::string& name,
                   const std::string& text);
// Adds every member of `data.extra`, when that is an object, to `extra` as
// name and text form, in byte order of the names; a name already in `extra`
// keeps its value.
void ReadExtra(const ServiceDocument& document,
               std::map<std::string, std::string>* extra);

}  // namespace his
}  // namespace varno

#endif  // STANDARD_SOURCE_NET_HISDOCUMENT_H_
