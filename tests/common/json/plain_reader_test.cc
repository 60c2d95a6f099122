// The plain reader against jsoncpp itself: over the fixtures of the project,
// a table of edge cases and a generated corpus with its mangled copies,
// ParseJson must succeed or fail exactly as a jsoncpp reader with the same
// settings does, with the same account of the fault and, on success, the same
// value (every kind and byte) and the same compact text.

#include "common/json/plain_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/json/json.h"

namespace comm {
namespace {

struct Reading {
  bool ok = false;
  Json::Value value;
  std::string errors;
};

// What jsoncpp alone makes of `text`, read with the settings the system uses.
Reading Jsoncpp(const std::string& text) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = false;
  builder["stackLimit"] = 1000;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Reading reading;
  try {
    reading.ok = reader->parse(text.data(), text.data() + text.size(),
                               &reading.value, &reading.errors);
  } catch (const std::exception& failure) {
    reading.ok = false;
    reading.errors = failure.what();
  }
  if (!reading.ok) reading.value = Json::Value();
  return reading;
}

// Shown with a failure: the text with its odd bytes escaped.
std::string Shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text.substr(0, 300)) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char code[8];
      std::snprintf(code, sizeof(code), "\\x%02x", c);
      out += code;
    }
  }
  return out;
}

// Fails the test unless ParseJson reads `text` as jsoncpp does, and the plain
// reader, where it takes the text on, gives the same value. Returns whether
// the plain reader took it on.
bool ExpectSameAsJsoncpp(const std::string& text) {
  const Reading expected = Jsoncpp(text);
  Json::Value value = "previous";
  std::string errors;
  const bool ok = ParseJson(text, &value, &errors);
  EXPECT_EQ(expected.ok, ok) << Shown(text);
  if (ok && expected.ok) {
    // operator== compares kinds too: an integer is never equal to a real,
    // nor a signed integer to an unsigned one.
    EXPECT_TRUE(expected.value == value) << Shown(text);
    EXPECT_EQ(WriteCompactJson(expected.value), WriteCompactJson(value))
        << Shown(text);
  } else if (!ok && !expected.ok) {
    EXPECT_EQ(expected.errors, errors) << Shown(text);
    EXPECT_TRUE(value.isNull()) << Shown(text);
  }

  Json::Value plain;
  const bool taken =
      ReadPlainJson(text.data(), text.data() + text.size(), &plain);
  if (taken) {
    EXPECT_TRUE(expected.ok) << "taken, but jsoncpp refuses: " << Shown(text);
    EXPECT_TRUE(expected.value == plain) << Shown(text);
  }
  return taken;
}

TEST(PlainReader, FixturesReadAsJsoncppReadsThem) {
  int files = 0;
  for (const char* root : {VARNO_FIXTURE_DIR, VARNO_SOURCE_DIR "/sim",
                           VARNO_SOURCE_DIR "/fuzz/corpus"}) {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream file(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << file.rdbuf();
      const std::string text = bytes.str();
      const size_t first = text.find_first_not_of(" \t\r\n");
      if (first == std::string::npos ||
          (text[first] != '{' && text[first] != '[')) {
        continue;
      }
      SCOPED_TRACE(entry.path().string());
      ExpectSameAsJsoncpp(text);
      ++files;
    }
  }
  EXPECT_GT(files, 20) << "the fixtures were not found";
}

TEST(PlainReader, EdgeCasesReadAsJsoncppReadsThem) {
  const std::string cases[] = {
      // Integers: every length the plain reader takes and the first it
      // leaves, signs, zeros and the shapes it leaves to jsoncpp.
      "[0]",
      "[-0]",
      "[00]",
      "[-00]",
      "[01]",
      "[-]",
      "[--1]",
      "[+1]",
      "[123456789012345678]",
      "[-123456789012345678]",
      "[1234567890123456789]",
      "[-1234567890123456789]",
      "[9223372036854775807]",
      "[9223372036854775808]",
      "[-9223372036854775808]",
      "[-9223372036854775809]",
      "[18446744073709551615]",
      "[18446744073709551616]",
      "[1.5]",
      "[1.]",
      "[.5]",
      "[1e3]",
      "[1E3]",
      "[1e+3]",
      "[1e-3]",
      "[-1.5e3]",
      "[1-2]",
      "[1+2]",
      "[12abc]",
      "[1 2]",
      // Words.
      "[true,false,null]",
      "[tru]",
      "[truex]",
      "[nul]",
      "[nulll]",
      "[True]",
      "[NaN]",
      "[Infinity]",
      "[-Infinity]",
      // Strings: each short escape, \u forms, faults, raw bytes.
      "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]",
      "[\"\\u0041\"]",
      "[\"\\u00\"]",
      "[\"\\ud83d\\ude00\"]",
      "[\"\\ud83d\"]",
      "[\"\\ude00\"]",
      "[\"\\x\"]",
      "[\"\\\"]",
      "[\"\\",
      "[\"open",
      "[\"a\\\"b\"]",
      std::string("[\"a\0b\"]", 7),
      "[\"\x01\x1f\x7f\"]",
      "[\"\xd5\xc5\xc8\xfd\"]",
      "[\"\xff\xfe\"]",
      "[\"\t\"]",
      // Names.
      "{\"\":1}",
      "{\"a\":1,\"a\":2}",
      "{\"a\":{\"x\":1},\"a\":[2]}",
      "{\"a\":[1],\"a\":{}}",
      "{\"\\n\":1}",
      "{\"\\u0041\":1,\"A\":2}",
      "{a:1}",
      "{1:2}",
      "{\"a\" 1}",
      "{\"a\":}",
      "{\"a\"}",
      "{,}",
      "{\"a\":1,}",
      "[1,]",
      "[,1]",
      "[1,,2]",
      "{\"a\":1 \"b\":2}",
      // Structure, blanks, roots, text after the root.
      "",
      " ",
      "{",
      "[",
      "}",
      "]",
      "{}",
      "[]",
      " { } ",
      "\t\r\n[\n]\n",
      "[[[]]]",
      "[{}]",
      "{\"a\":[]}",
      "\f[]",
      "[\v1]",
      "\"root\"",
      "1",
      "true",
      "null",
      "{}x",
      "{} {}",
      "[]]",
      "{}}",
      "{}\n\n",
      std::string("{}\0", 3),
      "\xef\xbb\xbf{}",
      "\xef\xbb{}",
      // Comments anywhere.
      "/**/{}",
      "{}/**/",
      "{/*c*/\"a\":1}",
      "{\"a\"://c\n1}",
      "[1/*c*/]",
      "[1,//c\n2]",
      "{\"a\":\"/*not a comment*/\"}",
      "[/]",
      "[1/]",
  };
  for (const std::string& text : cases) ExpectSameAsJsoncpp(text);
}

TEST(PlainReader, NestingAroundBothLimitsReadsAsJsoncppReadsIt) {
  for (const char* kind : {"[]", "{}"}) {
    for (int depth : {199, 200, 201, 202, 999, 1000, 1001}) {
      std::string text;
      for (int i = 0; i < depth; ++i) text += kind[0] == '[' ? "[" : "{\"k\":";
      text += "1";
      for (int i = 0; i < depth; ++i) text += kind[1];
      SCOPED_TRACE(std::string(kind) + " " + std::to_string(depth));
      ExpectSameAsJsoncpp(text);
    }
  }
}

// Generated JSON text: values of every kind with blanks, escapes, raw and
// broken bytes, numbers of every shape, and now and then a comment or a
// trailing comma; a fixed seed keeps a failure reproducible.
class TextMaker {
 public:
  explicit TextMaker(unsigned seed) : random_(seed) {}

  std::string Document() {
    return Blank() + (Pick(10) == 0 ? Value(4) : Container(0)) + Blank();
  }

  // A copy of `text` cut short, or with one byte changed, added or removed.
  std::string Mangled(const std::string& text) {
    static const char kBytes[] = "{}[],:\"\\/*0-.e+tnu \t\n\xff";
    std::string out = text;
    const size_t at = out.empty() ? 0 : Pick(static_cast<int>(out.size()));
    const char byte = kBytes[Pick(sizeof(kBytes) - 1)];
    switch (Pick(4)) {
      case 0:
        out.resize(at);
        break;
      case 1:
        if (!out.empty()) out[at] = byte;
        break;
      case 2:
        out.insert(out.begin() + static_cast<long>(at), byte);
        break;
      default:
        if (!out.empty()) out.erase(at, 1);
        break;
    }
    return out;
  }

  // Only what the plain reader promises to take: no comment, no \u, no
  // real number, no long or zero-led integer, no trailing comma.
  std::string PlainDocument(int depth = 0) {
    if (depth > 3 || Pick(3) == 0) {
      switch (Pick(5)) {
        case 0:
          return "null";
        case 1:
          return Pick(2) ? "true" : "false";
        case 2:
          return (Pick(2) ? "-" : "") + std::to_string(random_() % 1000000);
        default:
          return "\"" + StringBody(false) + "\"";
      }
    }
    std::string out;
    const bool object = Pick(2) == 0;
    out += object ? "{" : "[";
    for (int n = Pick(5); n > 0; --n) {
      out += " ";
      if (object) out += "\"" + StringBody(false) + "\" : ";
      out += PlainDocument(depth + 1);
      if (n > 1) out += ",\n";
    }
    out += object ? "}" : "]";
    return out;
  }

 private:
  int Pick(int n) {
    return static_cast<int>(random_() % static_cast<unsigned>(n));
  }

  std::string Blank() {
    static const char* const kBlanks[] = {"",   "",       "",  " ",
                                          "\n", "\r\n  ", "\t"};
    std::string out = kBlanks[Pick(7)];
    if (Pick(60) == 0) out += Pick(2) ? "/* c */" : "// c\n";
    return out;
  }

  std::string StringBody(bool with_unicode_escapes) {
    static const char* const kPieces[] = {
        "a",        "Zz",      " ",     "\\\"",    "\\\\",   "\\/",
        "\\b",      "\\f",     "\\n",   "\\r",     "\\t",    "/",
        "\x01",     "\x1f",    "\x7f",  "\t",      "0",      "\xe4\xb8\xad",
        "\xd5\xc5", "\xff",    "\x80",  "\xc3",    "门诊",   "{}[],:",
        "\\u0041",  "\\u4e2d", "\\u00", "\\ud83d", "\\ude00"};
    const int choices = with_unicode_escapes ? 29 : 24;
    std::string out;
    for (int n = Pick(8); n > 0; --n) out += kPieces[Pick(choices)];
    if (Pick(3) == 0) out += std::string(1, '\0');
    return out;
  }

  std::string Number() {
    std::string out = Pick(3) == 0 ? "-" : "";
    const int digits = 1 + Pick(21);
    for (int i = 0; i < digits; ++i) {
      out += static_cast<char>(
          '0' + (i == 0 && Pick(8) != 0 ? 1 + Pick(9) : Pick(10)));
    }
    switch (Pick(8)) {
      case 0:
        out += "." + std::to_string(Pick(1000));
        break;
      case 1:
        out += (Pick(2) ? "e" : "E") + std::string(Pick(2) ? "-" : "") +
               std::to_string(Pick(400));
        break;
      default:
        break;
    }
    return out;
  }

  std::string Value(int depth) {
    switch (depth > 5 ? Pick(6) : Pick(9)) {
      case 0:
        return "null";
      case 1:
        return Pick(2) ? "true" : "false";
      case 2:
      case 3:
        return Number();
      case 4:
      case 5:
        return "\"" + StringBody(true) + "\"";
      default:
        return Container(depth);
    }
  }

  std::string Container(int depth) {
    const bool object = Pick(2) == 0;
    std::string out = object ? "{" : "[";
    const int count = Pick(6);
    for (int i = 0; i < count; ++i) {
      out += Blank();
      if (object) out += "\"" + StringBody(true) + "\"" + Blank() + ":";
      out += Blank() + Value(depth + 1) + Blank();
      if (i + 1 < count || Pick(40) == 0) out += ",";
    }
    out += Blank() + (object ? "}" : "]");
    return out;
  }

  std::mt19937 random_;
};

TEST(PlainReader, GeneratedAndMangledTextsReadAsJsoncppReadsThem) {
  TextMaker maker(20261213);
  int taken = 0;
  for (int i = 0; i < 4000 && !HasFailure(); ++i) {
    const std::string text = maker.Document();
    SCOPED_TRACE("document " + std::to_string(i));
    taken += ExpectSameAsJsoncpp(text);
    for (int m = 0; m < 3; ++m) ExpectSameAsJsoncpp(maker.Mangled(text));
  }
  // Without this the comparison could pass with every text left to jsoncpp.
  EXPECT_GT(taken, 400);
}

TEST(PlainReader, TakesEveryPlainDocument) {
  TextMaker maker(7);
  for (int i = 0; i < 2000; ++i) {
    const std::string text = "{\"doc\":" + maker.PlainDocument() + "}";
    EXPECT_TRUE(ExpectSameAsJsoncpp(text)) << Shown(text);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace comm
