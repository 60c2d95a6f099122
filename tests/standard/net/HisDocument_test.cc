/*
 * Tests the his helpers over ServiceDocument. They validate an incoming request and read funid,
 * usr and pwd as text. They also take the credentials out, read and set data members, test the
 * multiple flag, and copy the extra map. Read parses without checking the result, so invalid text
 * still reaches Validate as a document. Most tests are tables, and several also check that reading
 * leaves the document exactly as parsed.
 */
#include "standard/source/net/HisDocument.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace varno {
namespace {

// The result of Parse is ignored on purpose, so that text which fails to parse can be handed to
// Validate.
ServiceDocument Read(const std::string& text) {
  ServiceDocument document;
  document.Parse(text);
  return document;
}

TEST(HisValidate, MessagesInOrder) {
  struct Case {
    const char* what;
    const char* text;
    const char* error;  // empty: passes
  };
  // The checks run in a fixed order, JSON then funid, data, usr and pwd, and the first failure is
  // the one reported. For example, {"funid":5, fails as JSON, not as funid. Only the kind of a
  // value matters, so empty texts pass. Data that is missing or null passes, and any other
  // non-object fails. The usr and pwd messages name the kind that was found.
  const Case cases[] = {
      {"empty data, empty password",
       "{\"funid\":\"F1\",\"data\":{},\"usr\":\"u\",\"pwd\":\"\"}", ""},
      {"all empty texts", "{\"funid\":\"\",\"usr\":\"\",\"pwd\":\"\"}", ""},
      {"data null",
       "{\"funid\":\"F\",\"data\":null,\"usr\":\"u\",\"pwd\":\"p\"}", ""},
      {"not JSON", "funid=F1", "Invalid Json Format!"},
      {"not JSON before anything else", "{\"funid\":5,",
       "Invalid Json Format!"},
      {"empty text", "", "Invalid Json Format!"},
      {"funid a number", "{\"funid\":5,\"usr\":\"u\",\"pwd\":\"p\"}",
       "Param require funid"},
      {"funid missing", "{\"data\":[],\"usr\":\"u\"}", "Param require funid"},
      {"funid null", "{\"funid\":null}", "Param require funid"},
      {"top is an array", "[{\"funid\":\"F\"}]", "Param require funid"},
      {"top is a text", "\"F\"", "Param require funid"},
      {"top is null", "null", "Param require funid"},
      {"data an array",
       "{\"funid\":\"F\",\"data\":[],\"usr\":\"u\",\"pwd\":\"p\"}",
       "Param require data node!"},
      {"data a text", "{\"funid\":\"F\",\"data\":\"x\"}",
       "Param require data node!"},
      {"data a number", "{\"funid\":\"F\",\"data\":0}",
       "Param require data node!"},
      {"data a boolean", "{\"funid\":\"F\",\"data\":false}",
       "Param require data node!"},
      {"usr and pwd missing", "{\"funid\":\"F\",\"data\":{}}",
       "param require orgname (the request's top-level \"usr\", the "
       "organisation's account, must be a text; it is missing or null)"},
      {"usr a number", "{\"funid\":\"F\",\"usr\":1,\"pwd\":\"p\"}",
       "param require orgname (the request's top-level \"usr\", the "
       "organisation's account, must be a text; it is a number)"},
      {"usr an array", "{\"funid\":\"F\",\"usr\":[],\"pwd\":\"p\"}",
       "param require orgname (the request's top-level \"usr\", the "
       "organisation's account, must be a text; it is an array)"},
      {"pwd missing", "{\"funid\":\"F\",\"usr\":\"u\"}",
       "param require orgpwd (the request's top-level \"pwd\", the "
       "organisation's password, must be a text; it is missing or null)"},
      {"pwd an object", "{\"funid\":\"F\",\"usr\":\"u\",\"pwd\":{}}",
       "param require orgpwd (the request's top-level \"pwd\", the "
       "organisation's password, must be a text; it is an object)"},
      {"pwd a boolean", "{\"funid\":\"F\",\"usr\":\"u\",\"pwd\":true}",
       "param require orgpwd (the request's top-level \"pwd\", the "
       "organisation's password, must be a text; it is true or false)"},
  };
  for (const Case& c : cases) {
    ServiceDocument document = Read(c.text);
    std::string error;
    const bool ok = his::Validate(&document, &error);
    // An empty expected error means success, and the error must then stay empty.
    EXPECT_EQ(c.error[0] == '\0', ok) << c.what;
    EXPECT_EQ(c.error, error) << c.what;
  }
}

TEST(HisValidate, MissingDataGoesOnAsNull) {
  // Validate writes a missing data member as null. SetDataMember then replaces that null with an
  // object.
  ServiceDocument document =
      Read("{\"funid\":\"F\",\"usr\":\"u\",\"pwd\":\"p\"}");
  std::string error;
  ASSERT_TRUE(his::Validate(&document, &error));
  EXPECT_EQ("{\"data\":null,\"funid\":\"F\",\"pwd\":\"p\",\"usr\":\"u\"}\n",
            document.Write());
  // A setter turns it into an object.
  ASSERT_TRUE(his::SetDataMember(&document, "bkeb18", "dev"));
  EXPECT_EQ(
      "{\"data\":{\"bkeb18\":\"dev\"},\"funid\":\"F\",\"pwd\":\"p\",\"usr\":"
      "\"u\"}\n",
      document.Write());
}

TEST(HisDocument, TopLevelGetters) {
  struct Case {
    const char* text;
    const char* funid;
    const char* usr;
    const char* pwd;
  };
  // funid reads as empty unless it is a text. usr and pwd give the text form instead: digits,
  // true, "object", or "array object" for an array. A non-object root gives three empty texts.
  const Case cases[] = {
      {"{\"funid\":\"F04.10.04.01\",\"usr\":\"org\",\"pwd\":\"secret\"}",
       "F04.10.04.01", "org", "secret"},
      {"{\"funid\":5,\"usr\":12,\"pwd\":true}", "", "12", "true"},
      {"{\"funid\":[],\"usr\":{},\"pwd\":[]}", "", "object", "array object"},
      {"{}", "", "", ""},
      {"[1]", "", "", ""},
  };
  for (const Case& c : cases) {
    const ServiceDocument document = Read(c.text);
    EXPECT_EQ(c.funid, his::Funid(document)) << c.text;
    EXPECT_EQ(c.usr, his::Usr(document)) << c.text;
    EXPECT_EQ(c.pwd, his::Pwd(document)) << c.text;
    // Comparing with a fresh parse shows that the getters add no members to the document.
    EXPECT_EQ(Read(c.text).root(), document.root())
        << "reading changed " << c.text;
  }
}

TEST(HisDocument, TakeRemovesTheCredentials) {
  ServiceDocument document =
      Read("{\"funid\":\"F\",\"usr\":\"org\",\"pwd\":\"secret\",\"data\":{}}");
  // Each Take returns the value and removes the member, so the written form drops both. On a
  // non-object root it returns empty and changes nothing.
  EXPECT_EQ("org", his::TakeUsr(&document));
  EXPECT_EQ("secret", his::TakePwd(&document));
  EXPECT_EQ("{\"data\":{},\"funid\":\"F\"}\n", document.Write());
  // Taking again finds nothing and changes nothing.
  EXPECT_EQ("", his::TakeUsr(&document));
  EXPECT_EQ("", his::TakePwd(&document));
  EXPECT_EQ("{\"data\":{},\"funid\":\"F\"}\n", document.Write());

  ServiceDocument not_object = Read("[\"usr\"]");
  EXPECT_EQ("", his::TakeUsr(&not_object));
  EXPECT_EQ("[\"usr\"]\n", not_object.Write());
}

TEST(HisDocument, DataMemberReadsFromACopy) {
  ServiceDocument document = Read("{\"funid\":\"F\",\"data\":null}");
  // Null or missing data reads as empty without creating a data member.
  EXPECT_EQ("", his::DataMember(document, "aaz500"));
  EXPECT_EQ("{\"data\":null,\"funid\":\"F\"}\n", document.Write());

  document = Read("{\"funid\":\"F\"}");
  EXPECT_EQ("", his::DataMember(document, "aaz500"));
  EXPECT_EQ("{\"funid\":\"F\"}\n", document.Write());

  document = Read("{\"data\":{\"aaz500\":\"A1\",\"bke284\":3}}");
  EXPECT_EQ("A1", his::DataMember(document, "aaz500"));
  // A number reads as its digits, and a missing key reads as empty.
  EXPECT_EQ("3", his::DataMember(document, "bke284"));
  EXPECT_EQ("", his::DataMember(document, "aac002"));
  EXPECT_EQ("{\"data\":{\"aaz500\":\"A1\",\"bke284\":3}}\n", document.Write());
}

TEST(HisDocument, MultipleFlag) {
  struct Case {
    const char* data;
    bool skips;
  };
  // The key is matched exactly as spelled here. In these cases the flag holds only for the text
  // "1" or a number equal to one, 1 or 1.0. It does not hold for true, "1 " with a trailing space,
  // "0", the other spelling, or data that is null or not an object.
  const Case cases[] = {
      {"{\"_Multiple_Falg\":\"1\"}", true},
      {"{\"_Multiple_Falg\":1}", true},
      {"{\"_Multiple_Falg\":true}", false},
      {"{\"_Multiple_Falg\":\"1 \"}", false},
      {"{\"_Multiple_Falg\":\"0\"}", false},
      {"{\"_Multiple_Falg\":1.0}", true},
      {"{\"_Multiple_Flag\":\"1\"}", false},
      {"{}", false},
      {"null", false},
      {"[\"1\"]", false},
  };
  for (const Case& c : cases) {
    const ServiceDocument document =
        Read(std::string("{\"funid\":\"F\",\"data\":") + c.data + "}");
    EXPECT_EQ(c.skips, his::IsMultipleFlag(document)) << c.data;
  }
}

TEST(HisDocument, SetDataMember) {
  ServiceDocument document = Read("{\"funid\":\"F\"}");
  // The first set creates data. The third set overwrites bkc616 rather than adding a second
  // member. Bytes pass through unchanged.
  EXPECT_TRUE(his::SetDataMember(&document, "bkc616", "01"));
  EXPECT_TRUE(his::SetDataMember(&document, "aaz501", "\xbf\xa8"));
  EXPECT_TRUE(his::SetDataMember(&document, "bkc616", "02"));
  EXPECT_EQ(
      "{\"data\":{\"aaz501\":\"\xbf\xa8\",\"bkc616\":\"02\"},\"funid\":\"F\"}"
      "\n",
      document.Write());

  ServiceDocument text_data = Read("{\"funid\":\"F\",\"data\":\"x\"}");
  // Data that is a text is refused, and the document is left as it was.
  EXPECT_FALSE(his::SetDataMember(&text_data, "bkc616", "01"));
  EXPECT_EQ("{\"data\":\"x\",\"funid\":\"F\"}\n", text_data.Write());
}

TEST(HisDocument, ReadExtra) {
  const ServiceDocument document = Read(
      "{\"data\":{\"extra\":{\"z\":\"last\",\"a\":1,\"keep\":\"new\",\"o\":{},"
      "\"\xb0\xa1\":\"gbk\",\"n\":null}}}");
  // Members of data.extra are copied as text forms: null becomes empty and an object becomes
  // "object". A key already in the map keeps its value, so "keep" stays "old". Keys are copied
  // byte for byte.
  std::map<std::string, std::string> extra = {{"keep", "old"}};
  his::ReadExtra(document, &extra);
  const std::map<std::string, std::string> expected = {
      {"a", "1"},      {"keep", "old"}, {"n", ""},
      {"o", "object"}, {"z", "last"},   {"\xb0\xa1", "gbk"}};
  EXPECT_EQ(expected, extra);

  // Each of these adds nothing: an extra that is a text or an array, no extra, data that is an
  // array, no data, or a root that is an array.
  for (const char* text : {"{\"data\":{\"extra\":\"a=1\"}}",
                           "{\"data\":{\"extra\":[{\"a\":\"1\"}]}}",
                           "{\"data\":{}}", "{\"data\":[]}", "{}", "[]"}) {
    std::map<std::string, std::string> none;
    his::ReadExtra(Read(text), &none);
    EXPECT_TRUE(none.empty()) << text;
  }
}

}  // namespace
}  // namespace varno
