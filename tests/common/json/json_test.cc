/*
 * Tests for the compact JSON writer, the parser and the text form of single values.
 * WriteCompactJson is checked two ways: against hand-written expected texts, and byte for byte
 * against jsoncpp's own writer over every byte value, parsed documents, built values and random
 * documents. ParseJson is checked for the kinds and bytes it keeps, last-wins repeated names,
 * comments, a nesting bound near a thousand levels, and a null result on any failure. JsonText is
 * checked for the string each kind of value turns into.
 */
#include "common/json/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace comm {
namespace {

// Parses through ParseJson and marks the test failed, showing the text, if it refuses; the value
// is returned either way, so a refused text yields whatever ParseJson left, which the failure
// tests show is null.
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
  // Names compare as unsigned bytes, not by insertion: 'B' (0x42) < '_' (0x5f) < 'a' (0x61) < 'z'
  // (0x7a) < 0xb0. The written text always ends in exactly one line feed.
  EXPECT_EQ(
      "{\"B\":\"2\",\"_x\":\"5\",\"a\":\"3\",\"z\":\"1\",\"\xb0\xa1\":\"4\"}\n",
      WriteCompactJson(value));
}

TEST(CompactJson, OneLineNoBlanksOneLineFeed) {
  // Blanks and line breaks between tokens in the input do not survive; nested members are
  // reordered too, so "empty" comes out before "list".
  Json::Value value = Parsed(
      "{ \"data\" : { \"list\" : [ 1 , \"x\" , { \"k\" : true } , [ ] ] ,\n"
      "  \"empty\" : { } } , \"n\" : null , \"neg\" : -7 }");
  EXPECT_EQ(
      "{\"data\":{\"empty\":{},\"list\":[1,\"x\",{\"k\":true},[]]},\"n\":null,"
      "\"neg\":-7}\n",
      WriteCompactJson(value));
}

// No byte is escaped merely for being non-ASCII or invalid UTF-8, and neither '/' nor DEL (0x7f)
// is escaped.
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
  // The explicit length 13 keeps the embedded zero byte and the 'e' after it; without it the
  // string would stop at the zero.
  value["v"] = std::string("q\"b\\n\nt\tc\x01z\0e", 13);
  EXPECT_EQ("{\"v\":\"q\\\"b\\\\n\\nt\\tc\\u0001z\\u0000e\"}\n",
            WriteCompactJson(value));
}

TEST(CompactJson, ParsedBytesComeBackUnchanged) {
  // One value holds non-UTF-8 bytes and one holds UTF-8; both must be written exactly as read.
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
  // Both comment kinds, before, inside and after the root, are accepted on reading and dropped on
  // writing.
  Json::Value value =
      Parsed("// head\n{\"a\" : 1 /* one */, \"b\": 2} // tail");
  EXPECT_EQ("{\"a\":1,\"b\":2}\n", WriteCompactJson(value));
}

// jsoncpp's own compact writer with the settings the system's text is
// defined by; the writer under test must match it byte for byte.
std::string JsoncppCompact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  builder["commentStyle"] = "None";
  // writeString adds no line feed, so one is appended to match WriteCompactJson's output.
  return Json::writeString(builder, value) + "\n";
}

TEST(CompactJson, EveryByteInValuesAndNamesAsJsoncppWritesIt) {
  // Each of the 256 byte values is placed inside a value, inside a name and as a whole root
  // string, since each of these may take a different writing path.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text = std::string("a") + static_cast<char>(byte) + "b";
    Json::Value in_value;
    in_value["v"] = text;
    EXPECT_EQ(JsoncppCompact(in_value), WriteCompactJson(in_value)) << byte;
    Json::Value in_name;
    in_name[text] = 1;
    EXPECT_EQ(JsoncppCompact(in_name), WriteCompactJson(in_name)) << byte;
    Json::Value alone(std::string(1, static_cast<char>(byte)));
    EXPECT_EQ(JsoncppCompact(alone), WriteCompactJson(alone)) << byte;
    // Long texts are scanned a word at a time: the byte at each place in
    // and around a word.
    for (size_t at : {0, 1, 7, 8, 9, 15, 16}) {
      // Seventeen bytes are two 8-byte blocks plus one; the chosen places are the first and last
      // byte of each block and the lone byte after them.
      std::string long_text(17, 'a');
      long_text[at] = static_cast<char>(byte);
      Json::Value in_long(long_text);
      EXPECT_EQ(JsoncppCompact(in_long), WriteCompactJson(in_long))
          << byte << " at " << at;
    }
  }
}

TEST(CompactJson, ParsedDocumentsAsJsoncppWritesThem) {
  // Integers past the 64-bit ranges, reals near the double limits, escapes including a surrogate
  // pair, empty names and containers, and a commented document.
  const char* const documents[] = {
      "{}",
      "[]",
      "null",
      "true",
      "\"\"",
      "\"just a text\"",
      "0",
      "-0",
      "{\"a\":{},\"b\":[],\"c\":[{}],\"d\":[[]],\"e\":{\"f\":{}}}",
      "[[[[1]]],[[2,[3,[4]]]],{\"x\":[{\"y\":[]}]}]",
      "{\"z\":1,\"a\":2,\"A\":3,\"_\":4,\"0\":5,\"\":6,\"aa\":7,\"a \":8}",
      "{\"i\":[0,1,-1,2147483647,-2147483648,4294967295,4294967296]}",
      "{\"i\":[9223372036854775807,-9223372036854775808,"
      "18446744073709551615]}",
      "{\"big\":18446744073709551616,\"small\":-9223372036854775809}",
      "{\"r\":[0.1,1.5,-2.25,1.0,3.0,-0.0,1e300,-1e-300,5e-324,"
      "1.7976931348623157e308,123456.789,0.30000000000000004,2.5e-8]}",
      "{\"b\":[true,false,null],\"n\":null}",
      "{\"s\":\"\\u0000\\u0001\\u001f\\u007f\\b\\f\\n\\r\\t\\\"\\\\\\/\"}",
      "{\"u\":\"\\u4e2d\\u6587\\ud83d\\ude00\\u00e9\\uffff\"}",
      "{\"\\u0000key\":\"v\",\"k\\n\":\"\\\"\"}",
      "{\"funid\":\"F04.10.04.01\",\"bkeb20\":\"\",\"data\":{\"aac003\":"
      "\"\xe5\xbc\xa0\xe4\xb8\x89\",\"list\":[{\"a\":\"1\"},{\"b\":2}]}}",
      "{\"gbk\":\"\xd5\xc5\xc8\xfd\",\"bad\":\"\xff\xfe\x80\xc0\xaf\","
      "\"\xb0\xa1\":1}",
      "// comment\n{\"a\" : [ 1 , 2 ] /* c */ , \"b\" : { } }",
  };
  for (const char* text : documents) {
    const Json::Value value = Parsed(text);
    EXPECT_EQ(JsoncppCompact(value), WriteCompactJson(value)) << text;
  }
}

TEST(CompactJson, BuiltValuesAsJsoncppWritesThem) {
  const double inf = std::numeric_limits<double>::infinity();
  // Values built directly rather than parsed: a default of every kind, integer and double limits,
  // infinities and NaN, a zero byte inside a string and a 300000-byte string.
  std::vector<Json::Value> values = {
      Json::Value(Json::nullValue),
      Json::Value(Json::objectValue),
      Json::Value(Json::arrayValue),
      Json::Value(Json::stringValue),
      Json::Value(Json::intValue),
      Json::Value(Json::uintValue),
      Json::Value(Json::realValue),
      Json::Value(Json::booleanValue),
      Json::Value(std::numeric_limits<Json::Int64>::min()),
      Json::Value(std::numeric_limits<Json::Int64>::max()),
      Json::Value(std::numeric_limits<Json::UInt64>::max()),
      Json::Value(std::numeric_limits<Json::Int>::min()),
      Json::Value(std::numeric_limits<Json::UInt>::max()),
      Json::Value(0.1),
      Json::Value(-0.0),
      Json::Value(1e21),
      Json::Value(4.0),
      Json::Value(inf),
      Json::Value(-inf),
      Json::Value(std::numeric_limits<double>::quiet_NaN()),
      Json::Value(std::numeric_limits<double>::denorm_min()),
      Json::Value(std::string("with\0zero", 9)),
      Json::Value(std::string(300000, '\x80')),
  };
  Json::Value mixed;
  mixed["nums"].append(Json::Value(std::numeric_limits<Json::Int64>::min()));
  mixed["nums"].append(Json::Value(std::numeric_limits<Json::UInt64>::max()));
  mixed["nums"].append(Json::Value(-1.5));
  mixed["empty"]["o"] = Json::Value(Json::objectValue);
  mixed["empty"]["a"] = Json::Value(Json::arrayValue);
  // The explicit length 5 keeps the zero byte inside the member name.
  mixed[std::string("n\0ame", 5)] = "zero inside a name";
  values.push_back(mixed);
  Json::Value deep = "bottom";
  // Even steps wrap the value in an array and odd steps in an object member "k", so 300 levels
  // alternate, with an object outermost (step 299 is odd); the depth limit of parsing does not
  // apply to values built this way.
  for (int i = 0; i < 300; ++i) {
    Json::Value outer;
    if (i % 2 == 0) {
      outer.append(deep);
    } else {
      outer["k"] = deep;
    }
    deep = outer;
  }
  values.push_back(deep);
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(JsoncppCompact(values[i]), WriteCompactJson(values[i])) << i;
  }
}

// Random documents mixing every kind of value, escapes, GBK and broken UTF-8
// bytes, in names too; a fixed seed keeps a failure reproducible.
Json::Value RandomValue(std::mt19937* random, int depth) {
  // Uniform-ish choice in 0 to n-1 by taking the generator's output modulo n.
  auto pick = [random](int n) {
    return static_cast<int>((*random)() % static_cast<unsigned>(n));
  };
  auto text = [&] {
    static const std::string pieces[] = {"a",
                                         "Z",
                                         " ",
                                         "\"",
                                         "\\",
                                         "/",
                                         "\n",
                                         std::string(1, '\0'),
                                         "\x1f",
                                         "\x7f",
                                         "\xe4\xb8\xad",
                                         "\xd5\xc5",
                                         "\xff",
                                         "\x80",
                                         "0",
                                         "\t"};
    std::string out;
    // Zero to seven pieces, so empty strings occur too.
    for (int n = pick(8); n > 0; --n) out += pieces[pick(16)];
    return out;
  };
  // Past depth 4 only choices 0 to 6 are drawn, which are all scalars, so nesting never goes
  // deeper than five containers.
  switch (depth > 4 ? pick(7) : pick(9)) {
    case 0:
      return Json::Value();
    case 1:
      return Json::Value(pick(2) == 0);
    case 2:
      // A 32-bit draw minus 0, 2^31 or 2^32, giving integers from -2^32 up to 2^32 - 1, negative
      // ones included.
      return Json::Value(static_cast<Json::Int64>((*random)()) -
                         (static_cast<Json::Int64>(1) << 31) * pick(3));
    case 3:
      // Two 32-bit draws, the first shifted into the high half, fill the whole unsigned 64-bit
      // range.
      return Json::Value(static_cast<Json::UInt64>((*random)()) << 32 |
                         (*random)());
    case 4:
      // A signed 32-bit draw divided by 1 to 1000 gives reals with and without a fraction.
      return Json::Value(static_cast<double>(static_cast<int>((*random)())) /
                         (1 + pick(1000)));
    case 5:
    case 6:
      return Json::Value(text());
    case 7: {
      Json::Value array(Json::arrayValue);
      for (int n = pick(5); n > 0; --n) {
        array.append(RandomValue(random, depth + 1));
      }
      return array;
    }
    default: {
      Json::Value object(Json::objectValue);
      for (int n = pick(5); n > 0; --n) {
        // Random names can repeat; a repeat overwrites the earlier member, so the object may end
        // up with fewer members than were drawn.
        object[text()] = RandomValue(random, depth + 1);
      }
      return object;
    }
  }
}

TEST(CompactJson, RandomDocumentsAsJsoncppWritesThem) {
  std::mt19937 random(20240611);
  for (int i = 0; i < 2000; ++i) {
    const Json::Value value = RandomValue(&random, 0);
    const std::string expected = JsoncppCompact(value);
    // ASSERT stops at the first mismatch, so one fault does not print two thousand failures.
    ASSERT_EQ(expected, WriteCompactJson(value)) << "document " << i;
  }
}

// A literal with every byte it holds, zero bytes included.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N - 1 drops only the literal's terminating zero; zero bytes inside the literal are kept.
  return std::string(literal, N - 1);
}

TEST(ParseJson, ValuesKeepTheirKindsAndBytes) {
  struct Case {
    std::string text;
    std::string written;  // the compact text of what was read
  };
  const Case cases[] = {
      {" { } ", "{}\n"},
      {"\t\r\n[\n]\n", "[]\n"},
      {"\"root text\"", "\"root text\"\n"},
      {"[true,false,null]", "[true,false,null]\n"},
      {"[ 1 , -2 , 0 ]", "[1,-2,0]\n"},
      // Integers stay integers over the whole 64-bit range, signed or not.
      {"[999999999999999999,-999999999999999999,9223372036854775807,"
       "9223372036854775808,-9223372036854775808,18446744073709551615]",
       "[999999999999999999,-999999999999999999,9223372036854775807,"
       "9223372036854775808,-9223372036854775808,18446744073709551615]\n"},
      // Escapes are decoded to UTF-8, a surrogate pair to one character.
      {"{\"s\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}",
       "{\"s\":\"\\\"\\\\/\\b\\f\\n\\r\\t\"}\n"},
      {"{\"s\":\"\\u0041\\u00e9\\u4e2d\\ud83d\\ude00\"}",
       "{\"s\":\"A\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\"}\n"},
      // Raw bytes, GBK and broken UTF-8 and zero bytes too, are kept.
      {"{\"gbk\":\"\xd5\xc5\xc8\xfd\",\"bad\":\"\xff\xfe\x80\",\"\xb0\xa1\":1}",
       "{\"bad\":\"\xff\xfe\x80\",\"gbk\":\"\xd5\xc5\xc8\xfd\",\"\xb0\xa1\":1}"
       "\n"},
      {Bytes("{\"\\u0000k\":\"a\\u0000b\"}"),
       Bytes("{\"\\u0000k\":\"a\\u0000b\"}\n")},
      // A repeated name takes the last value.
      {"{\"a\":1,\"a\":[2]}", "{\"a\":[2]}\n"},
      {"{\"a\":{\"x\":1},\"a\":\"text\"}", "{\"a\":\"text\"}\n"},
      {"{\"\\u0041\":\"escaped name\",\"A\":\"same name\"}",
       "{\"A\":\"same name\"}\n"},
  };
  for (const Case& c : cases) {
    // Starting from a non-null value shows that ParseJson replaces what the value held.
    Json::Value value = "previous";
    ASSERT_TRUE(ParseJson(c.text, &value)) << c.text;
    EXPECT_EQ(c.written, WriteCompactJson(value)) << c.text;
  }
}

TEST(ParseJson, IntegersStayIntegersOfTheirSign) {
  // 2^63 - 1 fits a signed integer and stays intValue; 2^63 and 2^64 - 1 only fit unsigned and
  // become uintValue; 1e3 is real despite being integral, because of its exponent.
  const Json::Value value = Parsed(
      "[-9223372036854775808,9223372036854775807,"
      "9223372036854775808,18446744073709551615,1e3]");
  EXPECT_TRUE(value[0].isInt64() && value[0].asInt64() < 0);
  EXPECT_EQ(Json::intValue, value[1].type());
  EXPECT_EQ(Json::uintValue, value[2].type());
  EXPECT_EQ(Json::uintValue, value[3].type());
  EXPECT_EQ(Json::realValue, value[4].type());
}

TEST(ParseJson, NestingIsBoundedNearAThousandLevels) {
  for (const char* kind : {"[]", "{}"}) {
    for (int depth : {990, 1010}) {
      std::string text;
      // The first character of kind picks the opener: "[" per level for arrays, an object member
      // "k" per level for objects; kind[1] then closes each level.
      for (int i = 0; i < depth; ++i) text += kind[0] == '[' ? "[" : "{\"k\":";
      text += "1";
      for (int i = 0; i < depth; ++i) text += kind[1];
      Json::Value value = "previous";
      // 990 levels must parse and 1010 must fail, and a failure must also leave the value null.
      EXPECT_EQ(depth < 1000, ParseJson(text, &value)) << kind << depth;
      EXPECT_EQ(depth < 1000, !value.isNull()) << kind << depth;
    }
  }
}

TEST(ParseJson, AcceptsCommentsOfBothKinds) {
  Json::Value value = Parsed(
      "/* manifest */\n{\n  // the service\n  \"main_url\": \"http://h/\",\n"
      "  \"timeout\": \"30\" /* seconds */\n}\n");
  EXPECT_EQ("http://h/", value["main_url"].asString());
  EXPECT_EQ("30", value["timeout"].asString());
}

TEST(ParseJson, FailureLeavesNull) {
  // Only the first complete value is read; text after it is never looked at,
  // so no such text is listed here.
  const char* const bad[] = {
      "",
      "   ",
      "{",
      "{\"a\":}",
      "not json",
      "{\"a\" 1}",
      "{1:2}",
      "[1 2]",
      "[1x]",
      "[tru]",
      "\"open",
      "[\"open]",
      "{\"s\":\"\\u12G4\"}",
      "{\"s\":\"\\x\"}",
  };
  for (const char* text : bad) {
    Json::Value value = "previous";
    EXPECT_FALSE(ParseJson(text, &value)) << text;
    EXPECT_TRUE(value.isNull()) << text;
  }
}

TEST(ParseJson, DeepNestingFailsInsteadOfOverflowing) {
  for (const char* open : {"[", "{\"a\":"}) {
    std::string text;
    // The text is never closed, so it fails in any case; what is checked is that parsing returns,
    // with a null value, at such a depth.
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
  // At 200 levels, well below the bound, the compact text has no blanks to drop, so it must equal
  // the input plus the line feed.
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
    // Indexing a missing member of the parsed value yields null, which is what the "{}" case
    // relies on.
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
    // Each real's text must parse back to the very same double, the largest finite double
    // included.
    EXPECT_EQ(number,
              std::strtod(JsonText(Json::Value(number)).c_str(), nullptr));
  }
}

}  // namespace
}  // namespace comm
