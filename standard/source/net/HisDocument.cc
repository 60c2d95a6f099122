#include "standard/source/net/HisDocument.h"

#include <map>
#include <string>

#include "common/json/json.h"

namespace varno {
namespace his {
namespace {

// Text form of a top-level member, removing it afterwards.
std::string TakeMember(ServiceDocument* document, const char* name) {
  std::string text = document->MemberText(name);
  if (document->root().isObject()) document->root().removeMember(name);
  return text;
}

// What the HIS gets for a credential that is not a text: the words it
// matches on, then the member, what it is for and what it holds instead.
std::string NotACredential(const char* words, const char* member,
                           const char* meaning, const Json::Value& value) {
  const char* held = value.isNull()      ? "missing or null"
                     : value.isBool()    ? "true or false"
                     : value.isNumeric() ? "a number"
                     : value.isArray()   ? "an array"
                                         : "an object";
  return std::string(words) + " (the request's top-level \"" + member + "\", " +
         meaning + ", must be a text; it is " + held + ")";
}

}  // namespace

bool Validate(ServiceDocument* document, std::string* error) {
  if (!document->parsed()) {
    *error = "Invalid Json Format!";
    return false;
  }
  Json::Value& root = document->root();
  // A text, number or array at the top has no members at all; jsoncpp would
  // throw on the member access below.
  if (!root.isObject() && !root.isNull()) {
    *error = "Param require funid";
    return false;
  }
  // Element access on purpose: it adds what is missing as null, which is how
  // a document without `data` carries on.
  if (!root["funid"].isString()) {
    *error = "Param require funid";
    return false;
  }
  const Json::Value& data = root["data"];
  if (!data.isObject() && !data.isNull()) {
    *error = "Param require data node!";
    return false;
  }
  if (!root["usr"].isString()) {
    *error = NotACredential("param require orgname", "usr",
                            "the organisation's account", root["usr"]);
    return false;
  }
  if (!root["pwd"].isString()) {
    *error = NotACredential("param require orgpwd", "pwd",
                            "the organisation's password", root["pwd"]);
    return false;
  }
  return true;
}

std::string Funid(const ServiceDocument& document) {
  const Json::Value& root = document.root();
  if (!root.isObject()) return std::string();
  const Json::Value* funid = root.find("funid", "funid" + 5);
  if (funid == nullptr || !funid->isString()) return std::string();
  return comm::JsonText(*funid);
}

std::string Usr(const ServiceDocument& document) {
  return document.MemberText("usr");
}

std::string Pwd(const ServiceDocument& document) {
  return document.MemberText("pwd");
}

std::string TakeUsr(ServiceDocument* document) {
  return TakeMember(document, "usr");
}

std::string TakePwd(ServiceDocument* document) {
  return TakeMember(document, "pwd");
}

std::string DataMember(const ServiceDocument& document,
                       const std::string& name) {
  return document.DataText(name);
}

bool IsMultipleFlag(const ServiceDocument& document) {
  return DataMember(document, "_Multiple_Falg") == "1";
}

bool SetDataMember(ServiceDocument* document, const std::string& name,
                   const std::string& text) {
  return document->SetDataText(name, text);
}

void ReadExtra(const ServiceDocument& document,
               std::map<std::string, std::string>* extra) {
  const Json::Value& root = document.root();
  if (!root.isObject()) return;
  const Json::Value* data = root.find("data", "data" + 4);
  if (data == nullptr || !data->isObject()) return;
  const Json::Value* members = data->find("extra", "extra" + 5);
  if (members == nullptr || !members->isObject()) return;
  // Member iteration of jsoncpp runs in byte order of the names.
  for (auto it = members->begin(); it != members->end(); ++it) {
    extra->emplace(it.name(), comm::JsonText(*it));
  }
}

}  // namespace his
}  // namespace varno
