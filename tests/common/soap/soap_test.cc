/*
 * Checks the two conversions of the SOAP module: JsonToSoap, which turns a JSON object into a
 * request envelope, and SoapToJson, which turns a reply envelope into one line of JSON. Envelope,
 * Reply and Business build the fixed outer text, so each table case states only the inner parts it
 * cares about. The table-driven tests loop over their cases and tag each failure with the case's
 * `what` text. The remaining tests cover raw bytes passing through unchanged, fixed outputs for
 * unreadable input, sample reply files, and bounds on nesting depth and width.
 */
#include "common/soap/soap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace comm {
namespace {

// The whole request envelope around the given inner texts of `in:system` and
// `in:business`.
std::string Envelope(const std::string& system, const std::string& business) {
  // The declaration, the encodingStyle attribute and the namespace taken from
  // kSoapInterfaceNamespace are all part of the expected bytes, so JsonToSoap must emit every one
  // of them exactly as written here.
  return std::string("<?xml version=\"1.0\" encoding=\"GB2312\"?>") +
         "<soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
         "<soap:Header><in:system xmlns:in=\"" +
         kSoapInterfaceNamespace + "\">" + system +
         "</in:system></soap:Header><soap:Body><in:business xmlns:in=\"" +
         kSoapInterfaceNamespace + "\">" + business +
         "</in:business></soap:Body></soap:Envelope>";
}

// A reply whose `soap:Body` holds `body`.
std::string Reply(const std::string& body) {
  // Every reply built here carries a header element just before the body, because SoapToJson gives
  // empty text when the header is missing (see the "no header" case).
  return std::string("<?xml version=\"1.0\" encoding=\"GB2312\"?>") +
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/"
         "envelope/\"><soap:Header/><soap:Body>" +
         body + "</soap:Body></soap:Envelope>";
}

// The namespace here differs from kSoapInterfaceNamespace and the cases still read. The reader
// takes the body's first element as the container whatever its name, as the case without a
// container shows.
std::string Business(const std::string& items) {
  return "<in:business xmlns:in=\"urn:x\">" + items + "</in:business>";
}

// The file is opened in binary mode so GB2312 bytes and line ends arrive unchanged.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(VARNO_FIXTURE_DIR) + "/soap/" + name,
                   std::ios::binary);
  // EXPECT rather than ASSERT, since gtest's ASSERT macros need a void function. A missing file
  // yields an empty string, which then fails the comparison as well.
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// `what` names the case in failure messages; `system` and `business` are the inner texts expected
// inside `in:system` and `in:business`.
struct RequestCase {
  const char* what;
  std::string json;
  std::string system;
  std::string business;
};

// Top-level members other than "data" become header paras, and data's members become business
// paras or paralists. Within each element they are sorted by name bytes, so {"z","a","B"} comes
// out as B, a, z because 'B' (0x42) sorts before 'a' (0x61). Numbers and booleans appear as their
// text, null as "", an object as "object" and an array at para level as "array object". Null or
// array members of data become paralists, and rows drop anything that is not an object or null.
TEST(JsonToSoap, LaysOutTheEnvelopeMemberByMember) {
  const RequestCase cases[] = {
      {"header members in byte order, data left out",
       R"({"funid":"F04.02.01.20","bkeb20":"","data":{"aaz500":"1"}})",
       R"(<para bkeb20=""/><para funid="F04.02.01.20"/>)",
       R"(<para aaz500="1"/>)"},
      {"no data gives an empty business element", R"({"funid":"F"})",
       R"(<para funid="F"/>)", ""},
      {"byte order puts capitals first", R"({"z":"1","a":"2","B":"3"})",
       R"(<para B="3"/><para a="2"/><para z="1"/>)", ""},
      {"text forms of the other kinds",
       R"({"data":{"i":-12,"u":18446744073709551615,"t":true,"f":false,)"
       R"("o":{"x":1},"s":"v","e":""},"top":[1],"obj":{},"nul":null,"n":7})",
       R"(<para n="7"/><para nul=""/><para obj="object"/>)"
       R"(<para top="array object"/>)",
       R"(<para e=""/><para f="false"/><para i="-12"/><para o="object"/>)"
       R"(<para s="v"/><para t="true"/><para u="18446744073709551615"/>)"},
      {"a null data member is an empty list", R"({"data":{"list":null}})", "",
       R"(<paralist name="list"></paralist>)"},
      {"an empty array is an empty list", R"({"data":{"list":[]}})", "",
       R"(<paralist name="list"></paralist>)"},
      {"rows: members sorted, each followed by a blank; null is an empty row; "
       "non-objects dropped",
       R"({"data":{"rows":[{"b":"2","a":"1"},null,5,"x",[1],{},)"
       R"({"k":[1],"m":{}}]}})",
       "",
       R"(<paralist name="rows"><row a="1" b="2" /><row /><row />)"
       R"(<row k="array object" m="object" /></paralist>)"},
      {"lists and paras keep one byte order",
       R"({"data":{"b":[{"x":"1"}],"a":"t","c":null}})", "",
       R"(<para a="t"/><paralist name="b"><row x="1" /></paralist>)"
       R"(<paralist name="c"></paralist>)"},
      {"attribute values escaped, names unchanged",
       R"({"funid":"a&b\"<c>'","data":{"l\"x":[{"k":"&amp;"}]}})",
       R"(<para funid="a&amp;b&quot;&lt;c&gt;'"/>)",
       R"(<paralist name="l&quot;x"><row k="&amp;amp;" /></paralist>)"},
      {"data that is not an object has no members",
       R"({"data":"x","funid":"f"})", R"(<para funid="f"/>)", ""},
      {"data as an array has no members either", R"({"data":[{"a":"1"}]})", "",
       ""},
      {"a root that is not an object has no members", R"([1,2])", "", ""},
      {"comments are accepted", "/* head */ {\"funid\":\"f\"} // tail\n",
       R"(<para funid="f"/>)", ""},
      {"the lenient reader stops after the first value", R"({"a":1}})",
       R"(<para a="1"/>)", ""},
  };
  // The expected text is built first, so a failure prints the wanted envelope before the actual
  // one.
  for (const RequestCase& c : cases) {
    EXPECT_EQ(Envelope(c.system, c.business), JsonToSoap(c.json)) << c.what;
  }
}

// Names and values are copied as raw bytes, with no check that they are UTF-8 or GBK, and the
// GB2312 declaration is written regardless of their encoding.
TEST(JsonToSoap, BytesOfNamesAndValuesAreCopiedWithoutConversion) {
  // GBK for "中文" in a name and a value, and UTF-8 for "中" in another.
  const std::string json =
      "{\"\xd6\xd0\":\"\xce\xc4\",\"data\":{\"n\":\"\xe4\xb8\xad\"}}";
  EXPECT_EQ(
      Envelope("<para \xd6\xd0=\"\xce\xc4\"/>", "<para n=\"\xe4\xb8\xad\"/>"),
      JsonToSoap(json));
}

// Input the reader cannot take gives the declaration followed by a lone "</xml>", not an empty
// string or an error. This covers empty text, truncated objects and missing values, whereas
// trailing text after a complete first value is still accepted (see the last table case).
TEST(JsonToSoap, TextThatIsNotJsonGivesTheLoneEndTag) {
  for (const char* text : {"", "{", "not json", "{\"a\":}", "{\"a\" 1}"}) {
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"GB2312\"?></xml>",
              JsonToSoap(text))
        << text;
  }
}

// `json` is the expected output without its trailing newline; the loop below adds it.
struct ReplyCase {
  const char* what;
  std::string xml;
  std::string json;
};

// Each `result` contributes only its first attribute: "flag" and "cause" go to the top level, and
// any other name goes into "data". A named `resultset` becomes an array of row objects, rows
// without attributes become null, and a later item of the same name overwrites an earlier one. A
// fault's `error` sets flag "0" and cause from msg. "data" always ends with "xxx":"xxx", written
// after every other member, so a reply cannot change it.
TEST(SoapToJson, ReadsTheReplyVocabulary) {
  const ReplyCase cases[] = {
      {"flag, cause and a data member from three results",
       Reply(Business(R"(<result flag="1"/><result cause="done"/>)"
                      R"(<result aac003="name"/>)")),
       R"({"cause":"done","data":{"aac003":"name","xxx":"xxx"},"flag":"1"})"},
      {"only the first attribute of a result counts",
       Reply(Business(R"(<result flag="1" cause="ignored" x="y"/>)")),
       R"({"data":{"xxx":"xxx"},"flag":"1"})"},
      {"a result without attributes is nothing",
       Reply(Business(R"(<result/><result>text</result>)")),
       R"({"data":{"xxx":"xxx"}})"},
      {"a later result overwrites an earlier one",
       Reply(Business(R"(<result a="1"/><result a="2"/><result flag="0"/>)"
                      R"(<result flag="1"/>)")),
       R"({"data":{"a":"2","xxx":"xxx"},"flag":"1"})"},
      {"xxx is always set last", Reply(Business(R"(<result xxx="mine"/>)")),
       R"({"data":{"xxx":"xxx"}})"},
      {"resultset rows become objects, rows without attributes null",
       Reply(Business(R"(<resultset name="list"><row b="2" a="1"/><row/>)"
                      R"(<row c="3"></row></resultset>)")),
       R"({"data":{"list":[{"a":"1","b":"2"},null,{"c":"3"}],"xxx":"xxx"}})"},
      {"rows start at the first row; every later element is a row",
       Reply(Business(R"(<resultset name="l"><head h="0"/><row a="1"/>)"
                      R"(<other o="2"/></resultset>)")),
       R"({"data":{"l":[{"a":"1"},{"o":"2"}],"xxx":"xxx"}})"},
      {"a resultset without rows leaves null",
       Reply(Business(R"(<resultset name="l"><head h="0"/></resultset>)")),
       R"({"data":{"l":null,"xxx":"xxx"}})"},
      {"a resultset without a name or with an empty one is skipped",
       Reply(Business(R"(<resultset><row a="1"/></resultset>)"
                      R"(<resultset name=""><row a="1"/></resultset>)")),
       R"({"data":{"xxx":"xxx"}})"},
      {"two resultsets of one name add up",
       Reply(Business(R"(<resultset name="l"><row a="1"/></resultset>)"
                      R"(<resultset name="l"><row a="2"/></resultset>)")),
       R"({"data":{"l":[{"a":"1"},{"a":"2"}],"xxx":"xxx"}})"},
      {"a resultset replaces a result of the same name",
       Reply(Business(R"(<result l="text"/>)"
                      R"(<resultset name="l"><row a="1"/></resultset>)")),
       R"({"data":{"l":[{"a":"1"}],"xxx":"xxx"}})"},
      {"a result replaces a resultset of the same name",
       Reply(Business(R"(<resultset name="l"><row a="1"/></resultset>)"
                      R"(<result l="text"/>)")),
       R"({"data":{"l":"text","xxx":"xxx"}})"},
      {"a fault's error becomes flag 0 with its message",
       Reply(R"(<soap:Fault><faultcode>x</faultcode><faultstring>)"
             R"(<error msg="refused"/></faultstring></soap:Fault>)"),
       R"({"cause":"refused","data":{"xxx":"xxx"},"flag":"0"})"},
      {"an error without msg gives an empty cause",
       Reply(R"(<soap:Fault><faultstring><error/></faultstring></soap:Fault>)"),
       R"({"cause":"","data":{"xxx":"xxx"},"flag":"0"})"},
      {"a faultstring without error sets nothing",
       Reply(R"(<soap:Fault><faultstring>plain text<other/></faultstring>)"
             R"(</soap:Fault>)"),
       R"({"data":{"xxx":"xxx"}})"},
      {"a container without children is itself the first item",
       Reply(R"(<result flag="1"/><result cause="c"/><x/><result d="4"/>)"),
       R"({"cause":"c","data":{"d":"4","xxx":"xxx"},"flag":"1"})"},
      {"names are case-sensitive; unknown items are ignored",
       Reply(Business(R"(<Result flag="1"/><results a="1"/><para b="2"/>)")),
       R"({"data":{"xxx":"xxx"}})"},
      {"escaped values come back plain",
       Reply(Business(R"(<result cause="a&amp;b &quot;q&quot; &lt;&gt;"/>)")),
       R"({"cause":"a&b \"q\" <>","data":{"xxx":"xxx"}})"},
      {"members in byte order of their names, texts escaped as JSON",
       Reply(Business(R"(<result z="1"/><result B="&#9;\"/><result a="2"/>)"
                      R"(<resultset name="A"><row z="3" B="4"/></resultset>)")),
       R"({"data":{"A":[{"B":"4","z":"3"}],"B":"\t\\","a":"2","xxx":"xxx","z":"1"}})"},
      {"an empty body gives data with xxx only", Reply(""),
       R"({"data":{"xxx":"xxx"}})"},
      {"only the children of the first container are read",
       Reply(Business(R"(<result a="1"/>)") + Business(R"(<result b="2"/>)")),
       R"({"data":{"a":"1","xxx":"xxx"}})"},
      {"the body is the header's next sibling named soap:Body",
       "<soap:Envelope><soap:Header/><x/><soap:Body>" +
           Business(R"(<result flag="1"/>)") + "</soap:Body></soap:Envelope>",
       R"({"data":{"xxx":"xxx"},"flag":"1"})"},
      {"the envelope is found among several top-level elements",
       "<!-- c --><other/><soap:Envelope><soap:Header/><soap:Body>" +
           Business(R"(<result flag="1"/>)") + "</soap:Body></soap:Envelope>",
       R"({"data":{"xxx":"xxx"},"flag":"1"})"},
  };
  // Every reply that reads ends with a newline. The failure cases in the next test expect empty
  // text with no newline.
  for (const ReplyCase& c : cases) {
    EXPECT_EQ(c.json + "\n", SoapToJson(c.xml)) << c.what;
  }
}

// The envelope must be a top-level element named exactly soap:Envelope, with soap:Header as its
// direct child and soap:Body as a later sibling of the header. Anything short of that gives empty
// text. This includes the "</xml>" text JsonToSoap returns for a failed request, so a failed
// request and a failed reply both end as empty text.
TEST(SoapToJson, RepliesWithoutAWholeEnvelopeGiveEmptyText) {
  const ReplyCase cases[] = {
      {"empty text", "", ""},
      {"not XML", "{\"flag\":\"1\"}", ""},
      {"malformed XML", "<soap:Envelope><soap:Header/><soap:Body>", ""},
      {"mismatched tags", "<a><b></a></b>", ""},
      {"no envelope", "<?xml version=\"1.0\"?><result flag=\"1\"/>", ""},
      {"wrong case",
       "<soap:envelope><soap:Header/><soap:Body/></soap:envelope>", ""},
      {"no header",
       "<soap:Envelope><soap:Body><result flag=\"1\"/>"
       "</soap:Body></soap:Envelope>",
       ""},
      {"no body", "<soap:Envelope><soap:Header/></soap:Envelope>", ""},
      {"body before header",
       "<soap:Envelope><soap:Body/><soap:Header/></soap:Envelope>", ""},
      {"header nested deeper",
       "<soap:Envelope><x><soap:Header/><soap:Body/></x></soap:Envelope>", ""},
      {"the declaration and lone end tag of a failed request",
       "<?xml version=\"1.0\" encoding=\"GB2312\"?></xml>", ""},
  };
  for (const ReplyCase& c : cases) {
    EXPECT_EQ(c.json, SoapToJson(c.xml)) << c.what;
  }
}

// The row value mixes trail bytes inside and outside the ASCII range. The expected JSON keeps each
// byte as it stands, so the writer must neither escape these bytes nor validate them as UTF-8.
TEST(SoapToJson, Gb2312BytesPassUnchanged) {
  // "成功" and "张三" in GBK; a trail byte may be any of 0x40-0xFE.
  const std::string xml =
      Reply(Business("<result cause=\"\xb3\xc9\xb9\xa6\"/>"
                     "<resultset name=\"l\"><row aac003=\"\xd5\xc5\xc8\xfd\"/>"
                     "<row x=\"\x81\x40\x81\x7e\x81\x80\"/></resultset>"));
  EXPECT_EQ(
      "{\"cause\":\"\xb3\xc9\xb9\xa6\",\"data\":{\"l\":[{\"aac003\":"
      "\"\xd5\xc5\xc8\xfd\"},{\"x\":\"\x81\x40\x81\x7e\x81\x80\"}],"
      "\"xxx\":\"xxx\"}}\n",
      SoapToJson(xml));
}

// The fixture files are indented and hold comments, so this checks that whitespace and comment
// nodes do not change which element counts as the container or as an item. The fault file also
// shows that a msg with quotes and an ampersand comes out as JSON with escaped quotes and a plain
// '&'.
TEST(SoapToJson, ReadsIndentedRepliesWithComments) {
  EXPECT_EQ(
      "{\"cause\":\"settled\",\"data\":{\"akc264\":\"120.50\",\"feelist\":["
      "{\"aka111\":\"01\",\"akc225\":\"20.00\"},"
      "{\"aka111\":\"02\",\"akc225\":\"100.50\"}],\"xxx\":\"xxx\"},"
      "\"flag\":\"1\"}\n",
      SoapToJson(ReadFixture("settle_reply.xml")));
  EXPECT_EQ(
      "{\"cause\":\"card \\\"A&B\\\" is locked\",\"data\":{\"xxx\":\"xxx\"},"
      "\"flag\":\"0\"}\n",
      SoapToJson(ReadFixture("fault_reply.xml")));
}

// Each "<a>" adds three bytes, so the loop stops at 3495254 opening tags (10485762 bytes). A
// reader that recursed per level could overflow the stack here, and the test expects empty text
// instead.
TEST(SoapToJson, DeepNestingIsRejectedWithoutExhaustingTheStack) {
  const size_t kTenMegabytes = 10 * 1024 * 1024;
  std::string opens;
  opens.reserve(kTenMegabytes);
  while (opens.size() < kTenMegabytes) opens.append("<a>");

  EXPECT_EQ("", SoapToJson(opens));
  // The same unbalanced nesting, this time placed inside the body, must also give empty text.
  EXPECT_EQ("", SoapToJson("<soap:Envelope><soap:Header/><soap:Body>" + opens));

  // Balanced, so only the depth is wrong with it.
  std::string balanced;
  // With depth 1310720, each level costs 3 bytes to open and 4 to close, so depth * 7 bytes plus a
  // small margin are reserved.
  const size_t depth = kTenMegabytes / 8;
  balanced.reserve(depth * 7 + 64);
  for (size_t i = 0; i < depth; ++i) balanced.append("<a>");
  for (size_t i = 0; i < depth; ++i) balanced.append("</a>");
  // The text is well formed, so only a limit on depth can make the reader return empty text here.
  EXPECT_EQ("", SoapToJson(Reply(Business(balanced))));
}

// Forty nested `a` elements sit in the container, below the envelope, body and container levels.
// So the depth bound lies above about 43 levels, and unknown elements with children add nothing to
// the output.
TEST(SoapToJson, ShallowNestingWellInsideTheBoundIsRead) {
  std::string nested;
  for (int i = 0; i < 40; ++i) nested.append("<a>");
  for (int i = 0; i < 40; ++i) nested.append("</a>");
  EXPECT_EQ("{\"data\":{\"xxx\":\"xxx\"},\"flag\":\"1\"}\n",
            SoapToJson(Reply(Business("<result flag=\"1\"/>" + nested))));
}

// 5000 flat rows must all come through in order. The checks look at the first pair and at the last
// row, which is followed directly by "xxx", so width is not cut the way depth is.
TEST(SoapToJson, WideRepliesAreReadWhole) {
  std::string rows;
  for (int i = 0; i < 5000; ++i) {
    rows += "<row n=\"" + std::to_string(i) + "\"/>";
  }
  const std::string json = SoapToJson(
      Reply(Business("<resultset name=\"l\">" + rows + "</resultset>")));
  EXPECT_NE(std::string::npos, json.find("{\"n\":\"0\"},{\"n\":\"1\"}"));
  EXPECT_NE(std::string::npos, json.find("{\"n\":\"4999\"}],\"xxx\""));
}

}  // namespace
}  // namespace comm
