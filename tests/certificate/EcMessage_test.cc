/*
 * Tests the helpers that build and read certificate messages as JSON: the failure text, the
 * success check and reading a data member as text. Both readers index a non-const value, so
 * reading a missing member adds it as null. The tests check this by writing the value back
 * compactly.
 */
#include "certificate/source/EcMessage.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json/json.h"

namespace qem {
namespace {

// The parse result is ignored: text that is not JSON leaves the value null, and the readers then
// treat it like a message without members.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  comm::ParseJson(text, &value);
  return value;
}

TEST(EcMessage, FailureTextIsCompactWithLineFeed) {
  // Members come in name order, with an empty data object and the text "0" as flag, ending in a
  // line feed.
  EXPECT_EQ("{\"cause\":\"no\",\"data\":{},\"flag\":\"0\"}\n",
            message::FailureText("no"));
  EXPECT_EQ("{\"cause\":\"\",\"data\":{},\"flag\":\"0\"}\n",
            message::FailureText(""));
}

struct SuccessCase {
  std::string message;
  bool success;
  std::string after;  // the message afterwards, compact
};

class IsSuccessTest : public ::testing::TestWithParam<SuccessCase> {};

TEST_P(IsSuccessTest, OnlyTheTextOneAndAddsAMissingFlag) {
  const SuccessCase& c = GetParam();
  Json::Value value = Parse(c.message);
  EXPECT_EQ(c.success, message::IsSuccess(&value)) << c.message;
  EXPECT_EQ(c.after + "\n", comm::WriteCompactJson(value)) << c.message;
}

// Only the exact text "1" counts as success; the number 1 and "1 " do not. An array is left
// unchanged, and an empty text becomes an object with a null flag.
INSTANTIATE_TEST_SUITE_P(
    Flags, IsSuccessTest,
    ::testing::Values(
        SuccessCase{R"({"flag":"1"})", true, R"({"flag":"1"})"},
        SuccessCase{R"({"flag":1})", false, R"({"flag":1})"},
        SuccessCase{R"({"flag":"1 "})", false, R"({"flag":"1 "})"},
        SuccessCase{R"({"flag":"0"})", false, R"({"flag":"0"})"},
        SuccessCase{R"({"cause":"x"})", false, R"({"cause":"x","flag":null})"},
        SuccessCase{"", false, R"({"flag":null})"},
        SuccessCase{"[1]", false, "[1]"}));

TEST(EcMessage, DataTextReadsTextsAndAddsAMissingData) {
  Json::Value value = Parse(R"({"data":{"a":"x","n":30,"z":null}})");
  EXPECT_EQ("x", message::GetDataText(&value, "a"));
  // Numbers are read as their text; null and missing members both read as empty.
  EXPECT_EQ("30", message::GetDataText(&value, "n"));
  EXPECT_EQ("", message::GetDataText(&value, "z"));
  EXPECT_EQ("", message::GetDataText(&value, "missing"));

  Json::Value without = Parse(R"({"flag":"1"})");
  EXPECT_EQ("", message::GetDataText(&without, "a"));
  EXPECT_EQ("{\"data\":null,\"flag\":\"1\"}\n",
            comm::WriteCompactJson(without));

  Json::Value not_object = Parse(R"({"data":"text"})");
  // Data that is not an object reads as empty for every member.
  EXPECT_EQ("", message::GetDataText(&not_object, "a"));
}

}  // namespace
}  // namespace qem
