#ifndef STANDARD_SOURCE_NET_SERVICEDOCUMENT_H_
#define STANDARD_SOURCE_NET_SERVICEDOCUMENT_H_

#include <json/json.h>

#include <string>

namespace varno {

// One JSON message of the library: a request built for the service, a reply
// from it, or the HIS's request document. Plain value; caller's thread only.
class ServiceDocument {
 public:
  ServiceDocument();
  explicit ServiceDocument(Json::Value root);

  // Lenient parse, comments accepted. On failure `parsed()` is false and the
  // root is null.
  bool Parse(const std::string& text);
  // The compact text: one line, members in byte order of their names, string
  // bytes unchanged, one line feed at the end.
  std::string Write() const;

  bool parsed() const { return parsed_; }
  Json::Value& root() { return root_; }
  const Json::Value& root() const { return root_; }

  // Text form of a top-level member (see comm::JsonText); empty when the
  // member or the root object is missing. Adds nothing.
  std::string MemberText(const std::string& name) const;
  // Text form of a member of `data` when `data` is an object or missing;
  // empty otherwise. Adds nothing.
  std::string DataText(const std::string& name) const;
  // Sets `data.<name>` to `text`, making `data` an object when it is missing
  // or null (and the root an object when it is null). False, with nothing
  // changed, when the root or `data` is some other kind of value.
  bool SetDataText(const std::string& name, const std::string& text);

  // The top-level `flag` is the text "1". A `flag` of any other kind, a
  // number 1 included, is a failure.
  bool IsSuccess() const;
  // The top-level `cause` as text.
  std::string Cause() const;

 private:
  Json::Value root_;
  bool parsed_ = false;
};

}  // namespace varno

#endif  // STANDARD_SOURCE_NET_SERVICEDOCUMENT_H_
