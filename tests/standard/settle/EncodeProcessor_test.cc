/*
 * Tests a request encoder that enciphers four identity members of a request's data object: aac003,
 * aaz500, baz550 and aac002. In XML mode it also turns the whole body into GBK and turns GBK
 * replies back into UTF-8. The tests cover which members are left alone, that settings are read
 * only at construction, and how RewriteTestFunid rewrites the function identifier.
 * TestEncodeProcessor rewrites first and then enciphers, EncodeDocument must match EncodeRequest
 * on the document's written text, and the settlement processors send requests as written. Parse
 * and Request build the compact request texts and read back what was sent.
 */
#include "standard/source/settle/EncodeProcessor.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <utility>

#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/json/json.h"
#include "tests/standard/framework/test_config.h"

namespace varno {
namespace {

// Every decipher check uses this key, so the default TestConfig is expected to supply it; the
// construction test shows that a configured field_key replaces it.
constexpr char kFieldKey[] = "qmzrtkwp";
// "张三" and "福州" in UTF-8.
const std::string kName = "\xE5\xBC\xA0\xE4\xB8\x89";
const std::string kCity = "\xE7\xA6\x8F\xE5\xB7\x9E";

// A failed parse is recorded as a nonfatal failure and the untouched value is returned, so the
// test goes on and later member lookups simply miss.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(comm::ParseJson(text, &value)) << text;
  return value;
}

// The default funid starts with F, so the test processors have something to rewrite; bkeb20 sits
// beside data and is never one of the enciphered members.
std::string Request(const Json::Value& data,
                    const std::string& funid = "F04.02.01.20") {
  Json::Value request;
  request["funid"] = funid;
  request["bkeb20"] = "code";
  request["data"] = data;
  return comm::WriteCompactJson(request);
}

TEST(EncodeProcessor, EnciphersTheFourSensitiveFieldsInJsonMode) {
  testing::TestConfig config;
  EncodeProcessor processor(config.get()->IsXmlFormat(),
                            config.get()->GetFieldKey());
  Json::Value data;
  data["aac003"] = kName;
  data["aaz500"] = "A1234567";
  data["baz550"] = "baz";
  data["aac002"] = "350102199001011234";
  data["city"] = kCity;
  std::string out = processor.EncodeRequest(Request(data));

  Json::Value sent = Parse(out);
  // The service deciphers identity fields as GBK bytes.
  EXPECT_EQ(comm::Utf8ToGbk(kName),
            comm::DecryptField(sent["data"]["aac003"].asString(), kFieldKey));
  EXPECT_EQ("A1234567",
            comm::DecryptField(sent["data"]["aaz500"].asString(), kFieldKey));
  EXPECT_EQ("baz",
            comm::DecryptField(sent["data"]["baz550"].asString(), kFieldKey));
  EXPECT_EQ("350102199001011234",
            comm::DecryptField(sent["data"]["aac002"].asString(), kFieldKey));
  // The cipher is deterministic: enciphering the same text with the same key gives exactly the
  // text that was sent.
  EXPECT_EQ(comm::EncryptField("A1234567", kFieldKey),
            sent["data"]["aaz500"].asString());
  // Everything else keeps its UTF-8 bytes; the text is the compact form.
  EXPECT_EQ(kCity, sent["data"]["city"].asString());
  EXPECT_EQ("F04.02.01.20", sent["funid"].asString());
  // Rewriting the parsed result changes nothing, so the encoder emits the writer's own compact
  // form with sorted keys.
  EXPECT_EQ(comm::WriteCompactJson(sent), out);
}

TEST(EncodeProcessor, XmlModeSendsGbkAndReadsGbkReplies) {
  testing::TestConfig config({{"xml_format", "1"}});
  EncodeProcessor processor(config.get()->IsXmlFormat(),
                            config.get()->GetFieldKey());
  Json::Value data;
  data["aac003"] = kName;
  data["city"] = kCity;
  std::string out = processor.EncodeRequest(Request(data));

  // The whole body is GBK after the fields were enciphered; the cipher text
  // is ASCII and survives.
  Json::Value sent = Parse(comm::GbkToUtf8(out));
  EXPECT_EQ(kCity, sent["data"]["city"].asString());
  // Only the converted bytes are found in the raw output, which proves the body itself was turned
  // into GBK.
  EXPECT_NE(std::string::npos, out.find(comm::Utf8ToGbk(kCity)));
  EXPECT_EQ(comm::Utf8ToGbk(kName),
            comm::DecryptField(sent["data"]["aac003"].asString(), kFieldKey));

  std::string reply = "{\"cause\":\"" + kCity + "\"}";
  // In XML mode a GBK reply comes back as the same text in UTF-8.
  EXPECT_EQ(reply, processor.DecodeReply(comm::Utf8ToGbk(reply)));
}

TEST(EncodeProcessor, JsonModeLeavesRepliesAlone) {
  testing::TestConfig config;
  EncodeProcessor processor(config.get()->IsXmlFormat(),
                            config.get()->GetFieldKey());
  std::string reply = "{\"cause\":\"" + kCity + "\"}\n";
  // In JSON mode the reply keeps even its trailing newline, and an empty reply stays empty.
  EXPECT_EQ(reply, processor.DecodeReply(reply));
  EXPECT_EQ("", processor.DecodeReply(""));
}

TEST(EncodeProcessor, SettingsAreReadAtConstruction) {
  testing::TestConfig config({{"field_key", "abcdefgh"}});
  EncodeProcessor processor(config.get()->IsXmlFormat(),
                            config.get()->GetFieldKey());
  // Changing the config after construction must have no effect: XML mode stays off and the old key
  // stays in use.
  config.Set("xml_format", "1");
  config.Set("field_key", "zzzzzzzz");
  Json::Value data;
  data["aaz500"] = kName;
  std::string out = processor.EncodeRequest(Request(data));
  Json::Value sent = Parse(out);  // still UTF-8 JSON, no GBK conversion
  // The name is stored under aaz500 here, and it still deciphers to GBK bytes, so every enciphered
  // member is turned into GBK first, even in JSON mode.
  EXPECT_EQ(comm::Utf8ToGbk(kName),
            comm::DecryptField(sent["data"]["aaz500"].asString(), "abcdefgh"));
}

// Members that carry nothing to hide go out exactly as they came.
TEST(EncodeProcessor, LeavesEmptyMissingAndContainerFieldsAlone) {
  testing::TestConfig config;
  EncodeProcessor processor(config.get()->IsXmlFormat(),
                            config.get()->GetFieldKey());
  // The keys in every case are already sorted, which is the form the writer produces.
  struct Case {
    const char* name;
    const char* request;
  } cases[] = {
      {"empty text", R"({"data":{"aac002":"","aac003":""},"funid":"F1"})"},
      {"null", R"({"data":{"aac002":null},"funid":"F1"})"},
      {"array", R"({"data":{"aac002":["1"]},"funid":"F1"})"},
      {"object", R"({"data":{"aaz500":{"a":"1"}},"funid":"F1"})"},
      {"no sensitive member", R"({"data":{"other":"1"},"funid":"F1"})"},
      {"empty data", R"({"data":{},"funid":"F1"})"},
      {"null data", R"({"data":null,"funid":"F1"})"},
      {"no data", R"({"funid":"F1"})"},
      {"text data", R"({"data":"aac002","funid":"F1"})"},
      {"sensitive names at the top", R"({"aac002":"1","funid":"F1"})"},
      {"login request",
       R"({"bkeb20":"","data":{"aaz500":"","baz553":"","bkeb18":"","usr":"x"},"funid":"F04.10.04.01"})"},
  };
  for (const Case& c : cases) {
    // The writer ends its text with a newline, as the RewriteTestFunid expectations show, so with
    // this newline each input already matches the writer's form and must come back byte for byte.
    std::string text = std::string(c.request) + "\n";
    EXPECT_EQ(text, processor.EncodeRequest(text)) << c.name;
  }
}

TEST(EncodeProcessor, EnciphersTheTextFormOfNumbersAndBooleans) {
  testing::TestConfig config;
  EncodeProcessor processor(config.get()->IsXmlFormat(),
                            config.get()->GetFieldKey());
  // aac002 holds an 18-digit integer that a double cannot carry exactly, so the expected text
  // below shows that its written digits are enciphered.
  Json::Value sent = Parse(processor.EncodeRequest(
      R"({"data":{"aac002":350102199001011234,"baz550":true},"funid":"F1"})"));
  // The member must have been replaced by cipher text; without this check asString would throw on
  // a non-string value.
  ASSERT_TRUE(sent["data"]["aac002"].isString());
  EXPECT_EQ("350102199001011234",
            comm::DecryptField(sent["data"]["aac002"].asString(), kFieldKey));
  EXPECT_EQ("true",
            comm::DecryptField(sent["data"]["baz550"].asString(), kFieldKey));
}

// Traced from the cases: "Fpublic_type.yb" has F turned into T and yb into test, and because it
// contains "public_type." it gets ".test" appended, giving "Tpublic_type.test.test". A bare
// "public_type" has no dot and is left unchanged.
TEST(RewriteTestFunid, RewritesTheFunctionIdentifier) {
  struct Case {
    const char* funid;
    const char* expected;
  } cases[] = {
      {"F04.10.04.01", "T04.10.04.01"},
      {"F12.02.01.01", "T12.02.01.01"},
      {"yb04.07.01.04", "test04.07.01.04"},
      {"ybFyb", "testTtest"},
      {"Fpublic_type.yb", "Tpublic_type.test.test"},
      {"a.public_type.", "a.public_type..test"},
      {"public_type", "public_type"},
      {"", ""},
  };
  for (const Case& c : cases) {
    Json::Value request;
    request["funid"] = c.funid;
    request["data"]["aac002"] = "1";
    Json::Value out = Parse(RewriteTestFunid(comm::WriteCompactJson(request)));
    EXPECT_EQ(c.expected, out["funid"].asString()) << c.funid;
    // The rewrite touches only funid; data comes through unenciphered.
    EXPECT_EQ("1", out["data"]["aac002"].asString()) << c.funid;
  }
}

TEST(RewriteTestFunid, LeavesOtherFunidsToTheWriter) {
  // Any text that parses is written again in compact form with sorted keys and a trailing newline,
  // even when there is nothing to rewrite; text that does not parse comes back unchanged.
  EXPECT_EQ("{\"data\":{},\"funid\":5}\n",
            RewriteTestFunid("{ \"funid\" : 5, \"data\" : {} }"));
  EXPECT_EQ("{\"a\":\"F\"}\n", RewriteTestFunid("{\"a\":\"F\"}"));
  EXPECT_EQ("[\"F\"]\n", RewriteTestFunid("[\"F\"]"));
  EXPECT_EQ("not json", RewriteTestFunid("not json"));
}

TEST(TestEncodeProcessor, RewritesThenEnciphers) {
  testing::TestConfig config({{"xml_format", "1"}});
  TestEncodeProcessor processor(config.get()->IsXmlFormat(),
                                config.get()->GetFieldKey());
  Json::Value data;
  data["aaz500"] = "A1234567";
  data["city"] = kCity;
  // The body is GBK because the config turns XML mode on, so it is converted back before parsing.
  std::string out = processor.EncodeRequest(Request(data, "F04.02.01.20"));
  Json::Value sent = Parse(comm::GbkToUtf8(out));
  EXPECT_EQ("T04.02.01.20", sent["funid"].asString());
  EXPECT_EQ("A1234567",
            comm::DecryptField(sent["data"]["aaz500"].asString(), kFieldKey));
  EXPECT_EQ(kCity, sent["data"]["city"].asString());
  std::string reply = "{\"cause\":\"" + kCity + "\"}";
  // Reply decoding follows the XML setting just as the plain processor's does.
  EXPECT_EQ(reply, processor.DecodeReply(comm::Utf8ToGbk(reply)));
}

// A request posted as a document goes out byte for byte as its written text
// would, in either wire form and environment.
TEST(EncodeProcessor, EncodesADocumentAsItsWrittenText) {
  // These cover non-ASCII text, numbers and booleans, a null member, a sensitive name nested in an
  // array, a funid that is not a string, data that is plain text, control-character escapes and an
  // array at the top.
  const char* requests[] = {
      R"({"bkeb20":"c","data":{"aac002":"350102199001011234","aac003":"张三","city":"福州"},"funid":"yb04.F.01"})",
      R"({"data":{"aac002":350102199001011234,"baz550":true,"aaz500":1.5},"funid":"public_type.F"})",
      R"({"data":{"aac002":"","aaz500":null,"list":[{"aac003":"x"}]},"funid":5})",
      R"({"data":"text","funid":"F1"})",
      R"({"funid":"F1","usr":"\u0001\"\\"})",
      R"(["F"])",
  };
  testing::TestConfig json_config;
  testing::TestConfig xml_config({{"xml_format", "1"}});
  EncodeProcessor json(json_config.get()->IsXmlFormat(),
                       json_config.get()->GetFieldKey());
  EncodeProcessor xml(xml_config.get()->IsXmlFormat(),
                      xml_config.get()->GetFieldKey());
  TestEncodeProcessor test_json(json_config.get()->IsXmlFormat(),
                                json_config.get()->GetFieldKey());
  TestEncodeProcessor test_xml(xml_config.get()->IsXmlFormat(),
                               xml_config.get()->GetFieldKey());
  // The test processors are used through the base pointer, so both calls below go through the same
  // interface.
  const std::pair<const char*, EncodeProcessor*> processors[] = {
      {"json", &json},
      {"xml", &xml},
      {"test json", &test_json},
      {"test xml", &test_xml}};
  for (const char* request : requests) {
    for (const auto& [name, processor] : processors) {
      // The document is parsed again for each processor because EncodeDocument takes it by pointer
      // and is free to change it.
      Json::Value document = Parse(request);
      const std::string expected =
          processor->EncodeRequest(comm::WriteCompactJson(document));
      EXPECT_EQ(expected, processor->EncodeDocument(&document))
          << name << ": " << request;
    }
  }
}

TEST(SettleProcessors, SendSettlementRequestsAsWritten) {
  Json::Value data;
  data["aac002"] = "350102199001011234";
  data["aac003"] = kName;
  std::string request = Request(data, "yb05.public_type.01");

  SettleEncodeProcessor plain;
  // The plain settlement processor needs no settings and passes the request and the reply through
  // unchanged.
  EXPECT_EQ(request, plain.EncodeRequest(request));
  EXPECT_EQ("{\"cause\":\"" + kCity + "\"}",
            plain.DecodeReply("{\"cause\":\"" + kCity + "\"}"));

  SettleTestProcessor test;
  Json::Value sent = Parse(test.EncodeRequest(request));
  // yb becomes test and, since the text contains "public_type.", ".test" is appended.
  EXPECT_EQ("test05.public_type.01.test", sent["funid"].asString());
  // Not enciphered, no code page change.
  EXPECT_EQ("350102199001011234", sent["data"]["aac002"].asString());
  EXPECT_EQ(kName, sent["data"]["aac003"].asString());
  EXPECT_EQ("x", test.DecodeReply("x"));
}

}  // namespace
}  // namespace varno
