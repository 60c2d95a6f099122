#include "common/protocol/identity_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json/json.h"

namespace comm {
namespace protocol {
namespace {

// Marks what it enciphers, so that a test sees which members were touched
// and from which text.
std::string Marked(const std::string& plain) { return "<" + plain + ">"; }

std::string Enciphered(const std::string& request) {
  Json::Value document;
  EXPECT_TRUE(ParseJson(request, &document)) << request;
  EncipherIdentityFields(&document, Marked);
  return WriteCompactJson(document);
}

TEST(IdentityFields, EachIdentityMemberWithATextIsEncipheredAndNothingElse) {
  const struct {
    const char* request;
    const char* expected;
  } cases[] = {
      {R"({"data":{"aac003":"张三","aac002":"110","aae001":"x"}})",
       R"({"data":{"aac002":"<110>","aac003":"<张三>","aae001":"x"}})"},
      // Numbers and booleans go in their text form, never in clear.
      {R"({"data":{"aaz500":123456,"baz550":true}})",
       R"({"data":{"aaz500":"<123456>","baz550":"<true>"}})"},
      // Nothing to hide: empty, null, containers.
      {R"({"data":{"aac003":"","aaz500":null,"baz550":[1],"aac002":{"a":1}}})",
       R"({"data":{"aac002":{"a":1},"aac003":"","aaz500":null,"baz550":[1]}})"},
      // Only members of `data`, and only when it is an object.
      {R"({"aac003":"张三","data":"aac003"})",
       R"({"aac003":"张三","data":"aac003"})"},
      {R"({"infno":"1"})", R"({"infno":"1"})"},
      {R"(["aac003"])", R"(["aac003"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(std::string(c.expected) + "\n", Enciphered(c.request));
  }
}

}  // namespace
}  // namespace protocol
}  // namespace comm
