/*
 * Tests ServiceDocument, the JSON wrapper used for requests and replies. The tests cover parsing,
 * including comments and the parsed flag, and the compact, sorted written form. They also cover
 * text access to top-level and data members, creating data when setting, and reading the flag and
 * cause of a reply.
 */
#include "standard/source/net/ServiceDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace varno {
namespace {

// Expecting success here makes a mistyped case fail at its own text.
ServiceDocument Parsed(const std::string& text) {
  ServiceDocument document;
  EXPECT_TRUE(document.Parse(text)) << text;
  return document;
}

TEST(ServiceDocument, ParseAcceptsCommentsAndRecordsTheResult) {
  ServiceDocument document;
  EXPECT_FALSE(document.parsed());
  // Comments of both styles are accepted, and parsed() records the success.
  EXPECT_TRUE(document.Parse("// from the HIS\n{\"funid\":\"F1\" /* id */}"));
  EXPECT_TRUE(document.parsed());
  EXPECT_EQ("F1", document.MemberText("funid"));

  // A failed parse clears parsed() and leaves a null root, so content from the earlier success is
  // not kept.
  EXPECT_FALSE(document.Parse("{\"funid\":"));
  EXPECT_FALSE(document.parsed());
  EXPECT_TRUE(document.root().isNull());
}

TEST(ServiceDocument, WriteIsCompactSortedWithOneLineFeed) {
  ServiceDocument document;
  document.root()["funid"] = "F04.10.04.01";
  document.root()["bkeb20"] = "";
  document.root()["data"]["usr"] = "\xd5\xc5\xc8\xfd";
  document.root()["data"]["bke728"] = "xxxx";
  // Members are sorted by key with no spaces, bytes pass through unchanged, and exactly one line
  // feed ends the text.
  EXPECT_EQ(
      "{\"bkeb20\":\"\",\"data\":{\"bke728\":\"xxxx\",\"usr\":"
      "\"\xd5\xc5\xc8\xfd\"},"
      "\"funid\":\"F04.10.04.01\"}\n",
      document.Write());
}

TEST(ServiceDocument, MemberAndDataTextForms) {
  const ServiceDocument document = Parsed(
      "{\"s\":\"t\",\"i\":12,\"b\":false,\"a\":[],\"o\":{},\"n\":null,"
      "\"data\":{\"s\":\"ds\",\"i\":-3,\"b\":true,\"a\":[1],\"o\":{\"k\":1}}}");
  struct Case {
    const char* name;
    const char* top;
    const char* data;
  };
  // Both accessors give the same forms: digits, true or false, "array object", "object", and empty
  // for null or missing. data itself reads as "object".
  const Case cases[] = {
      {"s", "t", "ds"},          {"i", "12", "-3"},
      {"b", "false", "true"},    {"a", "array object", "array object"},
      {"o", "object", "object"}, {"n", "", ""},
      {"missing", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.top, document.MemberText(c.name)) << c.name;
    EXPECT_EQ(c.data, document.DataText(c.name)) << c.name;
  }
  EXPECT_EQ("object", document.MemberText("data"));
}

TEST(ServiceDocument, DataTextWhenDataIsNotAnObject) {
  // Any data or root that is not an object gives empty. The root comparison shows that reading
  // added no data member.
  for (const char* text :
       {"{\"data\":\"v\"}", "{\"data\":[{\"v\":\"1\"}]}", "{\"data\":5}",
        "{\"data\":null}", "{}", "[]", "\"text\"", "null"}) {
    const ServiceDocument document = Parsed(text);
    EXPECT_EQ("", document.DataText("v")) << text;
    EXPECT_EQ(document.root(), Parsed(text).root())
        << "reading added to " << text;
  }
}

TEST(ServiceDocument, SetDataTextCreatesData) {
  struct Case {
    const char* before;
    const char* after;  // written form
  };
  // Missing data, null data and a null root all become an object holding k. An existing number
  // value of k becomes text, and other members stay.
  const Case cases[] = {
      {"{\"funid\":\"F\"}", "{\"data\":{\"k\":\"v\"},\"funid\":\"F\"}\n"},
      {"{\"data\":null}", "{\"data\":{\"k\":\"v\"}}\n"},
      {"{\"data\":{\"k\":1,\"z\":\"2\"}}",
       "{\"data\":{\"k\":\"v\",\"z\":\"2\"}}\n"},
      {"null", "{\"data\":{\"k\":\"v\"}}\n"},
  };
  for (const Case& c : cases) {
    ServiceDocument document = Parsed(c.before);
    EXPECT_TRUE(document.SetDataText("k", "v")) << c.before;
    EXPECT_EQ(c.after, document.Write()) << c.before;
  }
}

TEST(ServiceDocument, SetDataTextRefusesOtherKindsWithoutThrowing) {
  // Every other kind makes SetDataText return false without throwing, and the written form stays
  // the same.
  for (const char* text :
       {"{\"data\":\"v\"}", "{\"data\":[]}", "{\"data\":7}", "[]", "\"x\""}) {
    ServiceDocument document = Parsed(text);
    const std::string before = document.Write();
    EXPECT_FALSE(document.SetDataText("k", "v")) << text;
    EXPECT_EQ(before, document.Write()) << text;
  }
}

TEST(ServiceDocument, SuccessAndCause) {
  struct Case {
    const char* reply;
    bool success;
    const char* cause;
  };
  // Success needs flag to be exactly the text "1". Cause is read as a text form whatever the flag
  // is, so 5 reads as "5". A non-object root gives neither.
  const Case cases[] = {
      {"{\"flag\":\"1\",\"cause\":\"\",\"data\":{}}", true, ""},
      {"{\"flag\":\"0\",\"cause\":\"\xb4\xed\xce\xf3\"}", false,
       "\xb4\xed\xce\xf3"},
      {"{\"cause\":\"no flag\"}", false, "no flag"},
      {"{\"flag\":1}", false, ""},
      {"{\"flag\":true}", false, ""},
      {"{\"flag\":\"1 \"}", false, ""},
      {"{\"flag\":\"1\",\"cause\":5}", true, "5"},
      {"[\"flag\"]", false, ""},
  };
  for (const Case& c : cases) {
    const ServiceDocument document = Parsed(c.reply);
    EXPECT_EQ(c.success, document.IsSuccess()) << c.reply;
    EXPECT_EQ(c.cause, document.Cause()) << c.reply;
  }
  EXPECT_FALSE(ServiceDocument().IsSuccess());
}

}  // namespace
}  // namespace varno
