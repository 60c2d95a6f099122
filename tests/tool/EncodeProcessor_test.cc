/*
 * Checks how the tool's encode processor turns a request built in the locale's bytes into wire
 * text, and a reply back again. Some members of the data object are DES-enciphered with the key
 * and base64-encoded, while others pass through. The first constructor argument picks the wire
 * code page, UTF-8 for false and GBK for true. Replies are decoded from that page into locale
 * bytes.
 */
#include "tool/source/tool/EncodeProcessor.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/json/json.h"

namespace varno {
namespace tool {
namespace {

// The DES key that enciphers the request and that the tests use to decipher it.
constexpr char kKey[] = "qmzrtkwp";

// A request as the reviewer builds it: locale bytes.
std::string LocaleRequest(const std::string& utf8_json) {
  return comm::Utf8ToAnsi(utf8_json);
}

TEST(ToolEncodeProcessor, PersonalMembersEncipheredWithTheKey) {
  EncodeProcessor processor(false, kKey);
  const std::string out = processor.EncodeRequest(LocaleRequest(
      R"({"data":{"aac002":"350102199001011234","aac003":"王五","aaz500":"",)"
      R"("baz550":7,"bkf235":"门诊楼"},"funid":"F04.13.01.15"})"));
  Json::Value document;
  ASSERT_TRUE(comm::ParseJson(out, &document));
  const Json::Value& data = document["data"];
  // The identity number comes back intact after deciphering with the same key.
  EXPECT_EQ("350102199001011234",
            comm::DesDecryptFromBase64(data["aac002"].asString(), kKey));
  // Enciphered as the locale's bytes, the way the request was built.
  EXPECT_EQ(comm::Utf8ToAnsi("王五"),
            comm::DesDecryptFromBase64(data["aac003"].asString(), kKey));
  // A number is enciphered as its decimal text, here 7.
  EXPECT_EQ("7", comm::DesDecryptFromBase64(data["baz550"].asString(), kKey));
  // An empty value stays empty and is not enciphered.
  EXPECT_EQ("", data["aaz500"].asString());
  // bkf235 passes through as plain text, and funid outside data is untouched.
  EXPECT_EQ("门诊楼", data["bkf235"].asString());
  EXPECT_EQ("F04.13.01.15", document["funid"].asString());
}

TEST(ToolEncodeProcessor, WireCodePages) {
  const std::string request = LocaleRequest(
      R"({"data":{"bkf235":"门诊楼三层东侧"},"funid":"F04.13.01.15"})");
  const std::string compact =
      "{\"data\":{\"bkf235\":\"门诊楼三层东侧\"},\"funid\":\"F04.13.01.15\"}\n";
  EncodeProcessor json(false, kKey);
  EXPECT_EQ(compact, json.EncodeRequest(request));
  EncodeProcessor xml(true, kKey);
  EXPECT_EQ(comm::Utf8ToGbk(compact), xml.EncodeRequest(request));

  const std::string reply = "{\"cause\":\"用户名或密码错误\",\"flag\":\"0\"}";
  // Replies come back as locale bytes, whichever code page they arrived in.
  EXPECT_EQ(comm::Utf8ToAnsi(reply), json.DecodeReply(reply));
  EXPECT_EQ(comm::Utf8ToAnsi(reply), xml.DecodeReply(comm::Utf8ToGbk(reply)));
}

TEST(ToolEncodeProcessor, JsonReplyThatIsNotUtf8Throws) {
  EncodeProcessor processor(false, kKey);
  // With the UTF-8 page, a GBK reply cannot be converted and throws.
  EXPECT_THROW(processor.DecodeReply(comm::Utf8ToGbk("{\"cause\":\"错误\"}")),
               comm::ConversionError);
}

TEST(ToolEncodeProcessor, TextThatIsNotJsonGoesOutAsItCame) {
  EncodeProcessor processor(false, kKey);
  // Text that does not parse is returned unchanged, with no newline added.
  EXPECT_EQ("not json", processor.EncodeRequest("not json"));
  // No `data` member is added where there was none.
  EXPECT_EQ("{\"funid\":\"F00.00.00.00\"}\n",
            processor.EncodeRequest("{\"funid\":\"F00.00.00.00\"}"));
}

}  // namespace
}  // namespace tool
}  // namespace varno
