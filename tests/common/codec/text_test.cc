#include "common/codec/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/platform/codepage.h"

namespace comm {
namespace {

// "医保提示" in each form.
const char kNoticeUtf8[] = "\xE5\x8C\xBB\xE4\xBF\x9D\xE6\x8F\x90\xE7\xA4\xBA";
const char kNoticeGbk[] = "\xD2\xBD\xB1\xA3\xCC\xE1\xCA\xBE";
const char16_t kNoticeWide[] = u"\u533B\u4FDD\u63D0\u793A";

bool LocaleIsGbk() { return platform::HisCharset() == "GBK"; }

// The narrow form of a text in the locale the test runs under.
std::string Narrow(const std::string& gbk, const std::string& utf8) {
  return LocaleIsGbk() ? gbk : utf8;
}

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(VARNO_FIXTURE_DIR) + "/codec/" + name,
                   std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(EnvironmentCharset, MatchesTheLocaleTheTestRunsUnder) {
#ifdef _WIN32
  // The system's ANSI code page, whatever the environment says; the suite
  // runs where it is the Chinese one, 936.
  EXPECT_EQ(platform::EnvironmentCharset(), "GBK");
#else
  const char* name = std::getenv("LC_ALL");
  ASSERT_NE(name, nullptr) << "the codec tests run under LC_ALL";
  EXPECT_EQ(platform::EnvironmentCharset(), platform::CharsetFromLocaleName(name));
  EXPECT_TRUE(platform::EnvironmentCharset() == "GBK" ||
              platform::EnvironmentCharset() == "UTF-8")
      << platform::EnvironmentCharset();
#endif
}

TEST(EnvironmentCharset, CharsetFromLocaleName) {
  const struct {
    const char* name;
    const char* charset;
  } cases[] = {
      {"zh_CN.GBK", "GBK"},
      {"zh_CN.gbk", "GBK"},
      {"zh_CN.GBK@stroke", "GBK"},
      {"zh_CN.GB18030", "GB18030"},
      {"en_US.UTF-8", "UTF-8"},
      {"en_US.utf8", "UTF-8"},
      {"de_DE.ISO-8859-1@euro", "ISO-8859-1"},
      {"C.UTF-8", "UTF-8"},
      {"C", "UTF-8"},
      {"POSIX", "UTF-8"},
      {"", "UTF-8"},
      {"zh_CN", "UTF-8"},
      {"zh_CN@stroke", "UTF-8"},
      {"zh_CN.", "UTF-8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::CharsetFromLocaleName(c.name), c.charset) << c.name;
  }
}

TEST(GbkCodec, RoundTripsChineseText) {
  EXPECT_EQ(GbkToUtf8(kNoticeGbk), kNoticeUtf8);
  EXPECT_EQ(Utf8ToGbk(kNoticeUtf8), kNoticeGbk);
  // A longer text made by the system's own iconv tool.
  const std::string gbk = ReadFixture("notice.gbk.txt");
  const std::string utf8 = ReadFixture("notice.utf8.txt");
  ASSERT_FALSE(gbk.empty());
  ASSERT_FALSE(utf8.empty());
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
  EXPECT_EQ(Utf8ToGbk(utf8), gbk);
}

TEST(GbkCodec, ReplacesWhatCannotCross) {
  const struct {
    const char* from;
    const char* to;
  } to_utf8[] = {
      {"\x81", "\xEF\xBF\xBD"},  // lead byte cut off
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},  // never a GBK byte
      {"a\x81\x20"
       "b",
       "a\xEF\xBF\xBD b"},  // lead byte, bad trail
      {"\xD2\xBD\x81", "\xE5\x8C\xBB\xEF\xBF\xBD"},
  };
  for (const auto& c : to_utf8) EXPECT_EQ(GbkToUtf8(c.from), c.to) << c.from;

  const struct {
    const char* from;
    const char* to;
  } to_gbk[] = {
      {"a\xF0\x9F\x98\x80"
       "b",
       "a?b"},                // U+1F600, one "?"
      {"\xEA\xB0\x80", "?"},  // U+AC00, no Hangul in GBK
      {"\xE5\x8C\xBB\xEA\xB0\x80\xE4\xBF\x9D", "\xD2\xBD?\xB1\xA3"},
  };
  for (const auto& c : to_gbk) EXPECT_EQ(Utf8ToGbk(c.from), c.to) << c.from;
}

// Long texts are converted a stretch at a time; characters must survive
// being cut at any stretch boundary.
TEST(GbkCodec, LongTextKeepsEveryCharacter) {
  for (const std::string head : {"", "a", "ab"}) {
    std::string gbk = head;
    std::string utf8 = head;
    for (int i = 0; i < 20000; ++i) {
      gbk += kNoticeGbk;
      utf8 += kNoticeUtf8;
    }
    EXPECT_EQ(GbkToUtf8(gbk), utf8) << '"' << head << '"';
    EXPECT_EQ(Utf8ToGbk(utf8), gbk) << '"' << head << '"';
    // Cut off in the middle of the last character.
    EXPECT_EQ(GbkToUtf8(gbk.substr(0, gbk.size() - 1)),
              utf8.substr(0, utf8.size() - 3) + "\xEF\xBF\xBD");
  }
  std::string gbk = ReadFixture("notice.gbk.txt");
  std::string utf8 = ReadFixture("notice.utf8.txt");
  for (int i = 0; i < 10; ++i) {
    gbk += gbk;
    utf8 += utf8;
  }
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
}

TEST(AnsiCodec, FollowsTheLocale) {
  const std::string narrow = Narrow(kNoticeGbk, kNoticeUtf8);
  EXPECT_EQ(AnsiToUtf8(narrow), kNoticeUtf8);
  EXPECT_EQ(Utf8ToAnsi(kNoticeUtf8), narrow);
  EXPECT_EQ(AnsiToWide(narrow), kNoticeWide);
  EXPECT_EQ(WideToAnsi(kNoticeWide), narrow);
  EXPECT_EQ(AnsiToUtf8("plain ASCII"), "plain ASCII");
  EXPECT_EQ(AnsiToUtf8(""), "");
  EXPECT_EQ(WideToAnsi(u""), "");
}

TEST(AnsiCodec, UnmappableCharacterBecomesQuestionMark) {
  // U+1F600 is one character however it is carried.
  EXPECT_EQ(WideToAnsi(u"a\U0001F600b"), Narrow("a?b",
                                                "a\xF0\x9F\x98\x80"
                                                "b"));
  EXPECT_EQ(WideToAnsi(u"\uAC00"), Narrow("?", "\xEA\xB0\x80"));
  EXPECT_EQ(Utf8ToAnsi("\xEA\xB0\x80"), Narrow("?", "\xEA\xB0\x80"));
  // Half a pair is not a character anywhere.
  EXPECT_EQ(WideToAnsi(std::u16string(u"x") + char16_t{0xD800} + u"y"), "x?y");
}

TEST(AnsiCodec, InvalidBytesBecomeReplacementCharacter) {
  EXPECT_EQ(AnsiToWide("a\xFF"
                       "b"),
            u"a\uFFFD"
            u"b");
  EXPECT_EQ(AnsiToUtf8("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  // Valid in one locale, cut short in the other.
  EXPECT_EQ(AnsiToUtf8("\xD2"), "\xEF\xBF\xBD");
}

TEST(AnsiCodec, TextEndsAtFirstZero) {
  EXPECT_EQ(AnsiToWide(std::string("ab\0cd", 5)), u"ab");
  EXPECT_EQ(AnsiToUtf8(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(WideToAnsi(std::u16string(u"ab\0cd", 5)), "ab");
  EXPECT_EQ(Utf8ToAnsi(std::string("ab\0cd", 5)), "ab");
}

// The direct conversions must give what the way through wide text gives.
TEST(AnsiCodec, DirectWayMatchesWayThroughWideText) {
  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> byte(1, 255);
  for (int round = 0; round < 200; ++round) {
    // Now and then long enough to be converted in several stretches.
    std::string bytes(random() % (round % 10 == 0 ? 40000 : 64), '\0');
    for (char& c : bytes) c = static_cast<char>(byte(random));
    EXPECT_EQ(AnsiToUtf8(bytes), WideToUtf8(AnsiToWide(bytes)));
    EXPECT_EQ(GbkToUtf8(bytes),
              WideToUtf8(platform::DecodeToUtf16("GBK", bytes)));
  }
  const std::u16string pool[] = {u"a",          u" ",      u"\u00E9", u"\u533B",
                                 u"\u4FDD",     u"\uAC00", u"\u20AC", u"\uFEFF",
                                 u"\U0001F600", u"\uFFFD", u"\u3000"};
  for (int round = 0; round < 200; ++round) {
    std::u16string wide;
    for (size_t n = random() % 32; n > 0; --n) {
      wide += pool[random() % (sizeof(pool) / sizeof(pool[0]))];
    }
    const std::string utf8 = WideToUtf8(wide);
    EXPECT_EQ(Utf8ToAnsi(utf8), WideToAnsi(Utf8ToWide(utf8)));
    EXPECT_EQ(Utf8ToGbk(utf8),
              platform::EncodeFromUtf16("GBK", Utf8ToWide(utf8)));
  }
}

// Long texts go to the code page a stretch of characters at a time: a
// character the set lacks, a character beyond U+FFFF or a multi-byte one
// must come out the same wherever a stretch ends, in any set, stateful ones
// (which owe a shift sequence at the end) included.
TEST(AnsiCodec, LongTextToTheCodePageMatchesWayThroughWideText) {
  const std::u16string pool[] = {u"a",      u"\u533B",     u"\uAC00",
                                 u"\u00E9", u"\U0001F600", u"\u3042"};
  std::mt19937 random(7);
  for (const char* charset : {"GBK", "GB18030", "UTF-8", "ISO-8859-1",
                              "ISO-2022-JP", "EUC-JP", "no-such-set"}) {
    SCOPED_TRACE(charset);
    for (size_t length : {4095u, 4096u, 4097u, 12289u}) {
      std::u16string wide;
      while (wide.size() < length) {
        wide += pool[random() % (sizeof(pool) / sizeof(pool[0]))];
      }
      // Runs of one kind, so that each kind also meets a stretch end.
      for (const char16_t* run : {u"a", u"\uAC00", u"\u3042"}) {
        std::u16string same;
        while (same.size() < length) same += run;
        const std::string utf8 = WideToUtf8(same);
        EXPECT_EQ(platform::EncodeFromUtf8(charset, utf8),
                  platform::EncodeFromUtf16(charset, same))
            << length;
      }
      const std::string utf8 = WideToUtf8(wide);
      EXPECT_EQ(platform::EncodeFromUtf8(charset, utf8),
                platform::EncodeFromUtf16(charset, wide))
          << length;
    }
  }
  std::u16string wide;
  for (int i = 0; i < 3000; ++i) wide += u"\u533B\uAC00a";
  EXPECT_EQ(Utf8ToAnsi(WideToUtf8(wide)), WideToAnsi(wide));
}

// The platform's encoder takes what the codec has checked, but a sequence
// that is not UTF-8 still does no harm: each byte that starts no character
// is one character the set lacks.
TEST(AnsiCodec, InvalidUtf8ToTheCodePageIsOneUnknownCharacterPerByte) {
  const struct {
    std::string utf8;
    std::string gbk;
  } cases[] = {
      {"a\xFF"
       "b",
       "a?b"},
      {"\xE5\x8C", "??"},       // cut short: two bytes that start nothing whole
      {"\xC0\xAF", "??"},       // overlong
      {"\xED\xA0\x80", "???"},  // an encoded surrogate
      {"\xE5\x8C\xBB\x80\xE5\x8C\xBB", "\xD2\xBD?\xD2\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.gbk, platform::EncodeFromUtf8("GBK", c.utf8)) << c.utf8;
  }
  std::string long_text(5000, 'x');
  long_text[4096] = '\xFF';
  std::string expected(5000, 'x');
  expected[4096] = '?';
  EXPECT_EQ(expected, platform::EncodeFromUtf8("GBK", long_text));
}

TEST(AnsiCodec, ConvertsOnManyThreadsAtOnce) {
  const std::string narrow = Narrow(kNoticeGbk, kNoticeUtf8);
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (AnsiToUtf8(narrow) != kNoticeUtf8 ||
            Utf8ToGbk(kNoticeUtf8) != kNoticeGbk) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(Utf8Codec, EncodesEachUnit) {
  const struct {
    std::u16string wide;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"A", "A"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u0800", "\xE0\xA0\x80"},
      {u"\u533B", "\xE5\x8C\xBB"},
      {u"\uFEFFx", "\xEF\xBB\xBFx"},  // a mark is a character like any other
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {std::u16string(1, char16_t{0xD800}), "\xED\xA0\x80"},
      {std::u16string(1, char16_t{0xDC00}) + u"a",
       "\xED\xB0\x80"
       "a"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8) << c.utf8;
  }
  for (size_t i = 0; i < 8; ++i) {  // the well-formed ones come back
    EXPECT_EQ(Utf8ToWide(cases[i].utf8), cases[i].wide) << cases[i].utf8;
  }
}

TEST(Utf8Codec, InvalidInputIsBadConversion) {
  const char* const cases[] = {
      "\xE5\x8C",          // truncated sequence
      "a\x80",             // lone continuation byte
      "\xC0\xAF",          // overlong "/"
      "\xE0\x80\xAF",      // overlong, three bytes
      "\xF0\x80\x80\xAF",  // overlong, four bytes
      "\xFF",
      "\xFE",
      "\xED\xA0\x80",      // an encoded surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xE5\x41\x41",      // lead byte without its continuation
  };
  for (const char* text : cases) {
    try {
      Utf8ToWide(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const ConversionError& error) {
      EXPECT_STREQ(error.what(), "bad conversion");
    }
    EXPECT_THROW(Utf8ToAnsi(text), ConversionError) << text;
    EXPECT_THROW(Utf8ToGbk(text), ConversionError) << text;
  }
  // Even after a zero byte, which ends the narrow text but not the UTF-8.
  EXPECT_THROW(Utf8ToAnsi(std::string("a\0\xFF", 3)), ConversionError);
}

TEST(SplitText, NeverGivesEmptyPieces) {
  const struct {
    const char* text;
    const char* delimiters;
    std::vector<std::string> pieces;
  } cases[] = {
      {"1.2.3", ".", {"1", "2", "3"}},
      {"1..2.", ".", {"1", "2"}},
      {".1.", ".", {"1"}},
      {"...", ".", {}},
      {"", ".", {}},
      {"a, b;c", ", ;", {"a", "b", "c"}},
      {"abc", "", {"abc"}},
      {"\xD2\xBD.\xB1\xA3", ".", {"\xD2\xBD", "\xB1\xA3"}},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    EXPECT_EQ(SplitText(text, c.delimiters), c.pieces) << c.text;
    EXPECT_EQ(text, c.text);
  }
}

TEST(Trim, RemovesAsciiWhiteSpaceOnly) {
  const struct {
    const char* text;
    const char* left;
    const char* right;
  } cases[] = {
      {"  a b  ", "a b  ", "  a b"},
      {" \t\n\v\f\rx\r\n", "x\r\n", " \t\n\v\f\rx"},
      {" \t\r\n", "", ""},
      {"", "", ""},
      {"x", "x", "x"},
      // GBK bytes are never white space, even where a lead byte is 0xA0.
      {"\xD2\xBD ", "\xD2\xBD ", "\xD2\xBD"},
      {"\xA0\xA1 ", "\xA0\xA1 ", "\xA0\xA1"},
      {" \x85", "\x85", " \x85"},
  };
  for (const auto& c : cases) {
    std::string left = c.text;
    std::string right = c.text;
    EXPECT_EQ(&TrimLeft(left), &left);
    EXPECT_EQ(&TrimRight(right), &right);
    EXPECT_EQ(left, c.left) << '"' << c.text << '"';
    EXPECT_EQ(right, c.right) << '"' << c.text << '"';
  }
}

TEST(ReplaceAll, ReplacesWithoutSearchingInsertedText) {
  const struct {
    const char* text;
    const char* from;
    const char* to;
    const char* result;
  } cases[] = {
      {"a\r\nb\r\n", "\r\n", "", "ab"},
      {"aaa", "a", "aa", "aaaaaa"},
      {"abab", "ab", "b", "bb"},
      {"xyz", "", "q", "xyz"},
      {"xyz", "w", "q", "xyz"},
      {"", "a", "b", ""},
      {"aaaa", "aa", "a", "aa"},
      {"SerialNumber  \r\r\n", "\r", "", "SerialNumber  \n"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(&ReplaceAll(text, c.from, c.to), &text);
    EXPECT_EQ(text, c.result) << c.text << " / " << c.from;
  }
}

TEST(CutAtCharacter, NeverEndsInsideACharacter) {
  // "医保" + "a" in GBK; 0xB1 0x40 is a GBK character whose trail byte is '@'.
  const std::string gbk = "\xD2\xBD\xB1\xA3" "a";
  const std::string gbk_ascii_trail = "x\xB1\x40\xB1\x40";
  // "医" (3 bytes), "é" (2 bytes), U+1F600 (4 bytes) in UTF-8.
  const std::string utf8 = "\xE5\x8C\xBB\xC3\xA9\xF0\x9F\x98\x80z";
  const std::string gb18030_four = "a\x81\x30\x81\x30" "b";
  const struct {
    const std::string& text;
    size_t max;
    const char* charset;
    std::string expected;
  } cases[] = {
      {gbk, 99, "GBK", gbk},
      {gbk, 5, "GBK", gbk},
      {gbk, 4, "GBK", "\xD2\xBD\xB1\xA3"},
      {gbk, 3, "GBK", "\xD2\xBD"},
      {gbk, 1, "GBK", ""},
      {gbk, 0, "GBK", ""},
      {gbk, 3, "gb2312", "\xD2\xBD"},
      {gbk_ascii_trail, 4, "GBK", "x\xB1\x40"},
      {gbk_ascii_trail, 2, "GBK", "x"},
      {gb18030_four, 4, "GB18030", "a"},
      {gb18030_four, 5, "GB18030", "a\x81\x30\x81\x30"},
      {utf8, 99, "UTF-8", utf8},
      {utf8, 2, "UTF-8", ""},
      {utf8, 3, "UTF-8", "\xE5\x8C\xBB"},
      {utf8, 4, "UTF-8", "\xE5\x8C\xBB"},
      {utf8, 5, "UTF-8", "\xE5\x8C\xBB\xC3\xA9"},
      {utf8, 8, "UTF-8", "\xE5\x8C\xBB\xC3\xA9"},
      {utf8, 9, "UTF-8", utf8.substr(0, 9)},
      {utf8, 4, "no-such-set", "\xE5\x8C\xBB"},
      // A text that ends inside a character loses that character.
      {utf8.substr(0, 8), 99, "UTF-8", "\xE5\x8C\xBB\xC3\xA9"},
      {"ab\xE5\x8C", 99, "UTF-8", "ab"},
      {"ab\xD2", 99, "GBK", "ab"},
      {"\xD2\xBD\xB1", 3, "GBK", "\xD2\xBD"},
      // Not UTF-8 at all: cut where asked rather than lose everything.
      {std::string(8, '\x80'), 5, "UTF-8", std::string(5, '\x80')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, CutAtCharacter(c.text, c.max, c.charset))
        << c.charset << " " << c.max;
  }
}

}  // namespace
}  // namespace comm

TEST(LeadingInteger, ReadsLeadingDigitsAndStopsAtTheLimitsOfInt) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"", 0},          {"abc", 0},       {"180", 180},
      {"30s", 30},      {" \t-5", -5},    {"+7", 7},
      {"- 5", 0},       {"12.5", 12},     {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},          {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, comm::LeadingInteger(c.text)) << c.text;
  }
}
