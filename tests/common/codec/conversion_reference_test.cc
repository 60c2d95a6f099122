// The code-page conversions against plain iconv run once over the whole
// text with the replacement rules the codec promises: U+FFFD for each byte
// that starts no character on the way in, "?" for each character the set
// lacks (and each byte that starts no well-formed UTF-8 sequence) on the way
// out, narrow UTF-8 read by the strict rules, a set iconv does not know
// treated as UTF-8. The conversions take shortcuts (ASCII past iconv,
// stretches at a time); whatever they take, not one byte may differ.

#include <errno.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/codec/text.h"
#include "common/platform/codepage.h"

namespace comm {
namespace {

// Sets the ASCII shortcut is taken for, sets it must not be taken for
// (shift states, wide units, other letters on ASCII bytes, an encoder that
// holds a character back), names in other cases and a name iconv lacks.
const char* const kCharsets[] = {
    "GBK",         "GB18030",   "GB2312",     "EUC-CN",      "BIG5",
    "EUC-KR",      "EUC-JP",    "UTF-8",      "ISO-8859-1",  "ISO-8859-15",
    "gbk",         "utf8",      "UTF-16",     "EBCDIC-US",   "UTF-7",
    "ISO-2022-JP", "SHIFT_JIS", "BIG5-HKSCS", "no-such-set",
};

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (valid()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Length of the well-formed UTF-8 sequence at `at` by the table of the
// Unicode standard, 0 for a byte that starts none.
size_t StrictUtf8At(const std::string& text, size_t at, char32_t* code) {
  static const struct {
    unsigned char lead_low, lead_high, second_low, second_high;
    size_t length;
  } kForms[] = {
      {0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2},
      {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
      {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4},
      {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  const auto byte = [&](size_t i) {
    return static_cast<unsigned char>(text[at + i]);
  };
  for (const auto& form : kForms) {
    if (byte(0) < form.lead_low || byte(0) > form.lead_high) continue;
    if (at + form.length > text.size()) return 0;
    if (form.length == 1) {
      *code = byte(0);
      return 1;
    }
    if (byte(1) < form.second_low || byte(1) > form.second_high) return 0;
    *code = byte(0) & (0x7F >> form.length);
    for (size_t i = 1; i < form.length; ++i) {
      if ((byte(i) & 0xC0) != 0x80) return 0;
      *code = (*code << 6) | (byte(i) & 0x3F);
    }
    return form.length;
  }
  return 0;
}

std::u32string ReferenceDecode(const std::string& charset,
                               const std::string& bytes) {
  std::u32string codes;
  Iconv cd("WCHAR_T", charset.c_str());
  const bool utf8 = charset == "UTF-8" || charset == "utf8" || !cd.valid();
  if (utf8) {
    for (size_t at = 0; at < bytes.size();) {
      char32_t code = 0;
      const size_t length = StrictUtf8At(bytes, at, &code);
      codes.push_back(length == 0 ? 0xFFFD : code);
      at += length == 0 ? 1 : length;
    }
    return codes;
  }
  std::vector<wchar_t> out(4 * bytes.size() + 16);
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* out_ptr = reinterpret_cast<char*>(out.data());
  size_t out_left = out.size() * sizeof(wchar_t);
  while (iconv(cd.get(), &in, &in_left, &out_ptr, &out_left) ==
         static_cast<size_t>(-1)) {
    EXPECT_TRUE(errno == EILSEQ || errno == EINVAL) << errno;
    if (in_left == 0) break;
    const wchar_t replacement = 0xFFFD;
    std::memcpy(out_ptr, &replacement, sizeof(replacement));
    out_ptr += sizeof(replacement);
    out_left -= sizeof(replacement);
    ++in;
    --in_left;
  }
  iconv(cd.get(), nullptr, nullptr, &out_ptr, &out_left);
  const wchar_t* end = reinterpret_cast<const wchar_t*>(out_ptr);
  for (const wchar_t* w = out.data(); w < end; ++w) {
    const char32_t code = static_cast<char32_t>(*w);
    const bool character =
        code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    codes.push_back(character ? code : 0xFFFD);
  }
  return codes;
}

std::string Utf8Of(const std::u32string& codes) {
  std::u16string wide;
  for (char32_t code : codes) {
    if (code >= 0x10000) {
      wide.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(code));
    }
  }
  return WideToUtf8(wide);
}

// The characters between two bytes that start no well-formed sequence go
// to iconv together, the state carried on in the descriptor; "?" is written
// as it is, for a character iconv refuses and for such a byte.
std::string ReferenceEncode(const std::string& charset,
                            const std::string& utf8, bool* well_formed) {
  Iconv wanted(charset.c_str(), "WCHAR_T");
  Iconv fallback("UTF-8", "WCHAR_T");
  iconv_t cd = wanted.valid() ? wanted.get() : fallback.get();
  std::string out;
  std::vector<wchar_t> codes;
  // Converts `codes`, or flushes the state when there are none.
  auto put = [&](bool flush) {
    std::vector<char> buffer(8 * codes.size() + 64);
    char* in = reinterpret_cast<char*>(codes.data());
    size_t in_left = codes.size() * sizeof(wchar_t);
    for (;;) {
      char* out_ptr = buffer.data();
      size_t out_left = buffer.size();
      const size_t rc = flush
                            ? iconv(cd, nullptr, nullptr, &out_ptr, &out_left)
                            : iconv(cd, &in, &in_left, &out_ptr, &out_left);
      out.append(buffer.data(), static_cast<size_t>(out_ptr - buffer.data()));
      if (rc != static_cast<size_t>(-1)) break;
      EXPECT_EQ(EILSEQ, errno);
      out += '?';
      in += sizeof(wchar_t);
      in_left -= sizeof(wchar_t);
    }
    codes.clear();
  };
  *well_formed = true;
  for (size_t at = 0; at < utf8.size();) {
    char32_t code = 0;
    const size_t length = StrictUtf8At(utf8, at, &code);
    if (length == 0) {
      *well_formed = false;
      put(false);
      out += '?';
      ++at;
      continue;
    }
    codes.push_back(static_cast<wchar_t>(code));
    at += length;
  }
  put(false);
  put(true);
  return out;
}

std::string UpToZero(const std::string& text) {
  return text.substr(0, text.find('\0'));
}

// Pieces of text that meet every road of the conversions: ASCII runs of
// every length class (a lone byte may be a trail byte, two in a row end a
// character in every set the shortcut is taken for), double-byte and
// four-byte forms whole and cut, bytes no set has, zero bytes, UTF-8 whole,
// invalid, overlong, cut or encoding a surrogate, characters GBK lacks, and
// the escapes of the stateful sets.
const std::vector<std::string>& Pieces() {
  static const std::vector<std::string> pieces = {
      "a", "ab", "abc", "0123456789abcdef;", std::string(100, 'x'), " ",
      "\"", "{\"k\":\"", "\xD2\xBD", "\xB1\xA3", "\xB1\x40", "\xB1\x7E",
      "\x81\x30\x81\x30", "\x84\x31\xA4\x39", "\x81\x30", "\x81\x30\x81",
      "\x81", "\x80", "\xFF", "\xFE\xFE", "\xA1\xA1", "\xA4\x40", "\x8F\xB0\xA1",
      "\x8E\xA1", "\x88\x62", std::string("\0", 1), std::string("a\0b", 3),
      "\xE5\x8C\xBB", "\xE4\xBF\x9D", "\xC3\xA9", "\xF0\x9F\x98\x80",
      "\xED\xA0\x80", "\xED\xB0\x80", "\xC0\xAF", "\xE0\x80\xAF",
      "\xF0\x80\x80\xAF", "\xF4\x90\x80\x80", "\xE5\x8C", "\xE5", "\xBF",
      "\xEA\xB0\x80", "\xEF\xBF\xBE", "\xEF\xBF\xBD", "\xC2\x80",
      "\xE3\x80\x80", "\xE2\x82\xAC", "\xE3\x81\x82", "\x1B$B", "\x1B(B",
      "+AGEA-", "+", "\\", "~", "\x0E", "\x0F",
  };
  return pieces;
}

// Of the pieces, those that are well-formed UTF-8.
std::vector<std::string> Utf8Pieces() {
  std::vector<std::string> valid;
  for (const std::string& piece : Pieces()) {
    try {
      Utf8ToWide(piece);
      valid.push_back(piece);
    } catch (const ConversionError&) {
    }
  }
  return valid;
}

// Short texts, texts long enough to be converted in several stretches, and
// long runs of one double-byte character after heads of other lengths, so
// that every kind of character meets the end of a stretch.
std::vector<std::string> Corpus(const std::vector<std::string>& pieces,
                                unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> texts;
  for (int round = 0; round < 300; ++round) {
    const size_t count = round % 30 == 0 ? 3000 : random() % 40;
    std::string text;
    for (size_t i = 0; i < count; ++i) {
      if (random() % 8 == 0) {
        text += static_cast<char>(random() % 256);
      } else {
        text += pieces[random() % pieces.size()];
      }
    }
    texts.push_back(text);
  }
  // Heads that put the characters off the even offsets a window would
  // otherwise end at: a lone ASCII byte inside a window, a three-byte one.
  for (const char* head : {"", "a", "\xD2", "\xD2\xBD" "a", "\x8F\xB0\xA1"}) {
    std::string text = head;
    for (int i = 0; i < 6000; ++i) text += "\xD2\xBD";
    texts.push_back(text + "x");
    std::string utf8 = head;
    for (int i = 0; i < 4000; ++i) utf8 += "\xE5\x8C\xBB";
    texts.push_back(utf8 + "\xE5\x8C");
  }
  return texts;
}

class HisCodePage : public ::testing::Test {
 protected:
  void TearDown() override { platform::UseHisCharset(""); }
};

TEST_F(HisCodePage, TextFromTheCodePageIsWhatIconvReads) {
  const std::vector<std::string> corpus = Corpus(Pieces(), 20261213);
  for (const char* charset : kCharsets) {
    SCOPED_TRACE(charset);
    platform::UseHisCharset(charset);
    int failures = 0;
    for (const std::string& bytes : corpus) {
      const std::u32string expected = ReferenceDecode(charset, bytes);
      const std::string expected_utf8 =
          UpToZero(Utf8Of(ReferenceDecode(charset, UpToZero(bytes))));
      std::u32string pieces;
      std::string mixed;
      platform::DecodeInPieces(
          charset, bytes,
          [&](const char32_t* codes, size_t count) {
            pieces.append(codes, count);
            mixed += Utf8Of(std::u32string(codes, count));
          },
          [&](const char* utf8, size_t size) { mixed.append(utf8, size); });
      const bool same = AnsiToUtf8(bytes) == expected_utf8 &&
                        mixed == Utf8Of(expected) &&
                        WideToUtf8(platform::DecodeToUtf16(charset, bytes)) ==
                            Utf8Of(expected);
      EXPECT_TRUE(same) << "text of " << bytes.size() << " bytes";
      // Stays readable when something is wrong everywhere.
      if (!same && ++failures == 3) break;
    }
  }
}

TEST_F(HisCodePage, TextToTheCodePageIsWhatIconvWrites) {
  const std::vector<std::string> mixed = Corpus(Pieces(), 7);
  const std::vector<std::string> valid = Corpus(Utf8Pieces(), 11);
  for (const char* charset : kCharsets) {
    SCOPED_TRACE(charset);
    platform::UseHisCharset(charset);
    int failures = 0;
    for (const auto* corpus : {&mixed, &valid}) {
      for (const std::string& utf8 : *corpus) {
        bool expected_well_formed = false;
        const std::string expected =
            ReferenceEncode(charset, utf8, &expected_well_formed);
        bool well_formed = !expected_well_formed;
        bool same =
            platform::EncodeFromUtf8(charset, utf8, &well_formed) == expected &&
            platform::EncodeFromUtf8(charset, utf8) == expected &&
            well_formed == expected_well_formed;
        if (expected_well_formed) {
          bool ignored;
          same = same && Utf8ToAnsi(utf8) ==
                             UpToZero(ReferenceEncode(charset, UpToZero(utf8),
                                                      &ignored));
        } else {
          EXPECT_THROW(Utf8ToAnsi(utf8), ConversionError);
        }
        EXPECT_TRUE(same) << "text of " << utf8.size() << " bytes";
        if (!same && ++failures == 3) break;
      }
    }
  }
}

// Every one- and two-byte sequence of the Chinese sets, after an ASCII
// letter and before none, one or two: lead bytes whose trail byte is ASCII,
// and leads cut off by the end of the text.
TEST_F(HisCodePage, EveryDoubleByteSequenceIsWhatIconvReads) {
  for (const char* charset : {"GBK", "GB18030", "BIG5", "EUC-CN"}) {
    SCOPED_TRACE(charset);
    platform::UseHisCharset(charset);
    int failures = 0;
    for (int lead = 1; lead < 256 && failures < 3; ++lead) {
      const std::string alone = std::string("x") + static_cast<char>(lead);
      if (AnsiToUtf8(alone) != Utf8Of(ReferenceDecode(charset, alone))) {
        ADD_FAILURE() << std::hex << lead << " at the end";
        ++failures;
      }
      for (int trail = 1; trail < 256; ++trail) {
        for (const char* tail : {"", "y", "yz"}) {
          const std::string bytes = std::string("x") + static_cast<char>(lead) +
                                    static_cast<char>(trail) + tail;
          if (AnsiToUtf8(bytes) != Utf8Of(ReferenceDecode(charset, bytes))) {
            ADD_FAILURE() << std::hex << lead << " " << trail << " " << tail;
            ++failures;
          }
        }
      }
    }
  }
}

// Every character there is, a block of 256 at a time, into the sets whose
// characters are written from tables.
TEST_F(HisCodePage, EveryCharacterIsWhatIconvWrites) {
  for (const char* charset : {"GBK", "GB18030"}) {
    SCOPED_TRACE(charset);
    platform::UseHisCharset(charset);
    int failures = 0;
    for (char32_t block = 0; block < 0x110000 && failures < 3; block += 256) {
      std::u32string codes;
      for (char32_t code = std::max<char32_t>(block, 1); code < block + 256;
           ++code) {
        if (code < 0xD800 || code > 0xDFFF) codes.push_back(code);
      }
      const std::string utf8 = Utf8Of(codes);
      bool ignored;
      if (Utf8ToAnsi(utf8) != ReferenceEncode(charset, utf8, &ignored)) {
        ADD_FAILURE() << std::hex << "block " << block;
        ++failures;
      }
    }
  }
}

}  // namespace
}  // namespace comm
