// The code page rules every system keeps alike: which names a setting may
// give, and what becomes of bytes and characters a set cannot convert. Runs
// on Linux (iconv) and on Windows (the system's conversions).

#include <gtest/gtest.h>

#include <string>

#include "common/platform/codepage.h"

namespace comm {
namespace platform {
namespace {

// "医保" in each form.
const char kUtf8[] = "\xE5\x8C\xBB\xE4\xBF\x9D";
const char kGbk[] = "\xD2\xBD\xB1\xA3";

TEST(ChooseCodePage, SettingNamesTheSet) {
  const struct {
    const char* setting;
    const char* charset;
  } cases[] = {
      {"GBK", "GBK"},           {"gbk", "GBK"},
      {" GBK\t", "GBK"},        {"CP936", "GBK"},
      {"cp936", "GBK"},         {"windows-936", "GBK"},
      {"UTF-8", "UTF-8"},       {"utf8", "UTF-8"},
      {"big5", "BIG5"},
      {"ISO-8859-1", "ISO-8859-1"},
  };
  for (const auto& c : cases) {
    CodePageChoice choice;
    EXPECT_TRUE(ChooseCodePage(c.setting, &choice)) << c.setting;
    EXPECT_EQ(c.charset, choice.charset) << c.setting;
    EXPECT_EQ(CodePageSource::kSetting, choice.source) << c.setting;
  }
}

TEST(ChooseCodePage, UnknownSetIsRefusedByName) {
  for (const char* setting : {"GBKK", "UTF-9", "zh_CN.GBK", "936"}) {
    CodePageChoice choice;
    EXPECT_FALSE(ChooseCodePage(setting, &choice)) << setting;
    EXPECT_EQ(CodePageSource::kSetting, choice.source) << setting;
    EXPECT_FALSE(choice.charset.empty()) << setting;
  }
}

TEST(CodePageRules, UndecodableBytesBecomeOneReplacementEach) {
  const struct {
    const char* charset;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"GBK", std::string("a") + kGbk + "b", u"a\u533B\u4FDDb"},
      {"GBK", "\xD2", u"\uFFFD"},              // cut short at the end
      {"GBK", "\xD2 x", u"\uFFFD x"},          // a lead byte without its trail
      {"UTF-8", "a\xFF" "b", u"a\uFFFDb"},
      {"UTF-8", "\xE5\x8C", u"\uFFFD\uFFFD"},  // cut short
      {"UTF-8", "\xC0\xAF", u"\uFFFD\uFFFD"},  // overlong
      {"UTF-8", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"no-such-set", kUtf8, u"\u533B\u4FDD"},  // read as UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.charset) + " " + c.bytes);
    EXPECT_EQ(c.text, DecodeToUtf16(c.charset, c.bytes));
  }
}

TEST(CodePageRules, UnencodableCharactersBecomeOneQuestionMarkEach) {
  const struct {
    const char* charset;
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {"GBK", u"\u533B\u4FDD", kGbk},
      {"GBK", u"a\U0001F600b", "a?b"},  // one character, however carried
      {"GBK", u"\uAC00", "?"},
      {"GBK", std::u16string(u"x") + char16_t{0xD800} + u"y", "x?y"},
      {"UTF-8", std::u16string(u"x") + char16_t{0xDC00} + u"y", "x?y"},
      {"no-such-set", u"\u533B\u4FDD", kUtf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    EXPECT_EQ(c.bytes, EncodeFromUtf16(c.charset, c.text));
  }
}

// GB18030 holds every character, some in four bytes. wine 8 has no such
// code page, which the test then says rather than passing.
TEST(CodePageRules, Gb18030FourByteCharacters) {
  CodePageChoice choice;
  if (!ChooseCodePage("GB18030", &choice)) {
    GTEST_SKIP() << "this system cannot convert GB18030";
  }
  EXPECT_EQ("GB18030", choice.charset);
  const struct {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"\x81\x30\x81\x30", u"\u0080"},
      {"\x94\x39\xFC\x36", u"\U0001F600"},
      {"\xD2\xBD", u"\u533B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, DecodeToUtf16("GB18030", c.bytes));
    EXPECT_EQ(c.bytes, EncodeFromUtf16("GB18030", c.text));
  }
  // Cut short: the lead byte is bad, the next one a character of its own.
  EXPECT_EQ(u"a\uFFFD0", DecodeToUtf16("GB18030", "a\x81\x30"));
}

// UTF-8 input gives what its UTF-16 form gives; a byte that starts no
// character is one character the set lacks.
TEST(CodePageRules, Utf8ToTheCodePage) {
  const struct {
    std::string utf8;
    std::string gbk;
  } cases[] = {
      {kUtf8, kGbk},
      {"a\xF0\x9F\x98\x80" "b", "a?b"},
      {"a\xFF" "b", "a?b"},
      {"\xE5\x8C", "??"},
      {"\xC0\xAF", "??"},
      {"\xED\xA0\x80", "???"},
      {"\xE5\x8C\xBB\x80\xE5\x8C\xBB", "\xD2\xBD?\xD2\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.gbk, EncodeFromUtf8("GBK", c.utf8)) << c.utf8;
  }
  // Long texts are converted a stretch at a time; the rules hold across
  // the stretches' ends.
  std::string long_text(5000, 'x');
  long_text[4096] = '\xFF';
  std::string expected(5000, 'x');
  expected[4096] = '?';
  EXPECT_EQ(expected, EncodeFromUtf8("GBK", long_text));
}

// Large texts are decoded a window at a time: a character cut by a window's
// end and a bad byte anywhere come out as in a short text.
TEST(CodePageRules, LongTextsDecodeAsShortOnes) {
  std::string bytes = "a";
  std::u16string text = u"a";
  for (int i = 0; i < 9000; ++i) {
    bytes += "\xD2\xBD";
    text += u"\u533B";
    if (i % 1000 == 999) {
      bytes += "\xD2 ";
      text += u"\uFFFD ";
    }
  }
  EXPECT_EQ(text, DecodeToUtf16("GBK", bytes));
  std::u32string pieces;
  DecodeInPieces("GBK", bytes, [&](const char32_t* codes, size_t count) {
    pieces.append(codes, count);
  });
  EXPECT_EQ(std::u32string(text.begin(), text.end()), pieces);
}

}  // namespace
}  // namespace platform
}  // namespace comm
