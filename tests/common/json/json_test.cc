#include "common/json/json.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace comm {
namespace {

Json::Value Parsed(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJson(text, &value)) << text;
  return value;
}

TEST(CompactJson, MembersInByteOrderOfNamesWhateverTheInsertionOrder) {
  Json::Value value;
  value["z"] = "1";
  value["B"] = "2";
  value["a"] = "3";
  value["\xb0\xa1"] = "4";  // a GBK name sorts after every ASCII name
  value["_x"] = "5";
  EXPECT_EQ(
      "{\"B\":\"2\",\"_x\":\"5\",\"a\":\"3\",\"z\":\"1\",\"\xb0\xa1\":\"4\"}\n",
      WriteCompactJson(value));
}

TEST(CompactJson, OneLineNoBlanksOneLineFeed) {
  Json::Value value = Parsed(
      "{ \"data\" : { \"list\" : [ 1 , \"x\" , { \"k\" : true } , [ ] ] ,\n"
      "  \"empty\" : { } } , \"n\" : null , \"neg\" : -7 }");
  EXPECT_EQ(
      "{\"data\":{\"empty\":{},\"list\":[1,\"x\",{\"k\":true},[]]},\"n\":null,"
      "\"neg\":-7}\n",
      WriteCompactJson(value));
}

TEST(CompactJson, NonAsciiBytesPassUnchanged) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"GBK", "\xc4\xe3\xba\xc3"},
      {"UTF-8", "\xe4\xbd\xa0\xe5\xa5\xbd"},
      {"invalid UTF-8", "\xff\xfe\x80"},
      {"slash and DEL", "a/b\x7f"},
  };
  for (const Case& c : cases) {
    Json::Value value;
    value["v"] = c.bytes;
    EXPECT_EQ("{\"v\":\"" + c.bytes + "\"}\n", WriteCompactJson(value))
        << c.what;
  }
}

TEST(CompactJson, QuoteBackslashAndControlCharactersEscaped) {
  Json::Value value;
  value["v"] = std::string("q\"b\\n\nt\tc\x01z\0e", 13);
  EXPECT_EQ("{\"v\":\"q\\\"b\\\\n\\nt\\tc\\u0001z\\u0000e\"}\n",
            WriteCompactJson(value));
}

TEST(CompactJson, ParsedBytesComeBackUnchanged) {
  const std::string text =
      "{\"aac003\":\"\xd5\xc5\xc8\xfd\",\"u\":\"\xe5\xbc\xa0\",\"x\":"
      "\"\\u4e2d\"}";
  // The \u escape is decoded to UTF-8 on the way in and written raw.
  EXPECT_EQ(
      "{\"aac003\":\"\xd5\xc5\xc8\xfd\",\"u\":\"\xe5\xbc\xa0\",\"x\":"
      "\"\xe4\xb8\xad\"}\n",
      WriteCompactJson(Parsed(text)));
}

TEST(CompactJson, CommentsAreNotWrittenBack) {
  Json::Value value =
      Parsed("// head\n{\"a\" : 1 /* one */, \"b\": 2} // tail");
  EXPECT_EQ("{\"a\":1,\"b\":2}\n", WriteCompactJson(value));
}

TEST(ParseJson, AcceptsCommentsOfBothKinds) {
  Json::Value value = Parsed(
      "/* manifest */\n{\n  // the service\n  \"main_url\": \"http://h/\",\n"
      "  \"timeout\": \"30\" /* seconds */\n}\n");
  EXPECT_EQ("http://h/", value["main_url"].asString());
  EXPECT_EQ("30", value["timeout"].asString());
}

TEST(ParseJson, FailureLeavesNull) {
  const char* const bad[] = {"", "{", "{\"a\":}", "not json", "{\"a\" 1}"};
  for (const char* text : bad) {
    Json::Value value = "previous";
    EXPECT_FALSE(ParseJson(text, &value)) << text;
    EXPECT_TRUE(value.isNull()) << text;
  }
}

TEST(ParseJson, DeepNestingFailsInsteadOfOverflowing) {
  for (const char* open : {"[", "{\"a\":"}) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += open;
    Json::Value value;
    EXPECT_FALSE(ParseJson(text, &value)) << open;
    EXPECT_TRUE(value.isNull());
  }
}

TEST(ParseJson, ModerateNestingParses) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "[";
  for (int i = 0; i < 200; ++i) text += "]";
  Json::Value value;
  EXPECT_TRUE(ParseJson(text, &value));
  EXPECT_EQ(text + "\n", WriteCompactJson(value));
}

TEST(JsonText, FormOfEachKind) {
  struct Case {
    const char* json;  // the member "v" of this object
    const char* text;
  };
  const Case cases[] = {
      {"{}", ""},
      {"{\"v\":null}", ""},
      {"{\"v\":\"\"}", ""},
      {"{\"v\":\"F04.10.04.01\"}", "F04.10.04.01"},
      {"{\"v\":\"\xc4\xe3\"}", "\xc4\xe3"},
      {"{\"v\":1}", "1"},
      {"{\"v\":-42}", "-42"},
      {"{\"v\":0}", "0"},
      {"{\"v\":9223372036854775807}", "9223372036854775807"},
      {"{\"v\":-9223372036854775808}", "-9223372036854775808"},
      {"{\"v\":18446744073709551615}", "18446744073709551615"},
      {"{\"v\":true}", "true"},
      {"{\"v\":false}", "false"},
      {"{\"v\":[]}", "array object"},
      {"{\"v\":[1,2]}", "array object"},
      {"{\"v\":{}}", "object"},
      {"{\"v\":{\"a\":1}}", "object"},
      {"{\"v\":0.1}", "0.1"},
      {"{\"v\":1.5}", "1.5"},
      {"{\"v\":-2.25}", "-2.25"},
      {"{\"v\":1.0}", "1"},
      {"{\"v\":1e300}", "1e+300"},
      {"{\"v\":123456.789}", "123456.789"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, JsonText(Parsed(c.json)["v"])) << c.json;
  }
}

TEST(JsonText, StringWithZeroByteKeepsItsLength) {
  EXPECT_EQ(std::string("a\0b", 3),
            JsonText(Json::Value(std::string("a\0b", 3))));
}

TEST(JsonText, RealNumbersReadBack) {
  for (double number : {0.1, 1.0 / 3.0, 2.5e-8, 12345678.9,
                        std::numeric_limits<double>::max()}) {
    EXPECT_EQ(number,
              std::strtod(JsonText(Json::Value(number)).c_str(), nullptr));
  }
}

}  // namespace
}  // namespace comm
