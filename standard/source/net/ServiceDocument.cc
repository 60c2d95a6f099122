/*
 * Holds a JSON value and reads and writes its members as text. Parse records whether the text
 * parsed. The readers look members up without adding any, and give an empty text when the root or
 * `data` is not an object or the member is missing. SetDataText writes `data.<name>`, making null
 * values into objects first. IsSuccess and Cause read the reply's `flag` and `cause`.
 */
#include "standard/source/net/ServiceDocument.h"

#include <string>
#include <utility>

#include "common/json/json.h"

namespace varno {
namespace {

// `find` is used instead of element access so that a const lookup never adds a null member and
// never throws on a non-object.
const Json::Value* FindMember(const Json::Value& object,
                              const std::string& name) {
  if (!object.isObject()) return nullptr;
  return object.find(name.data(), name.data() + name.size());
}

}  // namespace

ServiceDocument::ServiceDocument() = default;

ServiceDocument::ServiceDocument(Json::Value root) : root_(std::move(root)) {}

bool ServiceDocument::Parse(const std::string& text) {
  parsed_ = comm::ParseJson(text, &root_);
  return parsed_;
}

std::string ServiceDocument::Write() const {
  return comm::WriteCompactJson(root_);
}

std::string ServiceDocument::MemberText(const std::string& name) const {
  const Json::Value* member = FindMember(root_, name);
  return member == nullptr ? std::string() : comm::JsonText(*member);
}

std::string ServiceDocument::DataText(const std::string& name) const {
  const Json::Value* data = FindMember(root_, "data");
  if (data == nullptr) return std::string();
  const Json::Value* member = FindMember(*data, name);
  return member == nullptr ? std::string() : comm::JsonText(*member);
}

bool ServiceDocument::SetDataText(const std::string& name,
                                  const std::string& text) {
  // jsoncpp throws when a member is written into a text, number or array;
  // a HIS document of that shape is refused instead.
  if (root_.isNull()) root_ = Json::Value(Json::objectValue);
  if (!root_.isObject()) return false;
  Json::Value& data = root_["data"];
  // For example, {"funid":"x"} becomes {"funid":"x","data":{"<name>":"<text>"}}.
  if (data.isNull()) data = Json::Value(Json::objectValue);
  if (!data.isObject()) return false;
  data[name] = text;
  return true;
}

bool ServiceDocument::IsSuccess() const {
  const Json::Value* flag = FindMember(root_, "flag");
  // A numeric 1 fails the isString check, so only the text "1" counts as success.
  return flag != nullptr && flag->isString() && comm::JsonText(*flag) == "1";
}

std::string ServiceDocument::Cause() const { return MemberText("cause"); }

}  // namespace varno
