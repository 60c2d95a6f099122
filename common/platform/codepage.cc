// The parts of the code page choice and conversions that are the same on
// every system; the conversions themselves are in each system's file.

#include "common/platform/codepage.h"

#include <mutex>

#include "common/platform/codepage_rules.h"
#include "common/platform/utf8.h"

namespace comm {
namespace platform {
namespace codepage_rules {

std::string NormaliseCharset(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The C locale reports plain ASCII under its formal name; treat it, and an
  // unnamed set, the way a locale-less service host is treated.
  if (name.empty() || name == "ANSI_X3.4-1968" || name == "UTF8") {
    return "UTF-8";
  }
  // The Windows names of the Chinese code page are the same set to iconv;
  // one name lets every rule that knows GBK (cutting texts between
  // characters) apply.
  if (name == "CP936" || name == "MS936" || name == "WINDOWS-936") {
    return "GBK";
  }
  return name;
}

bool IsUtf8(const std::string& charset) {
  // Asked at every conversion, so without building a normalised copy.
  const char* const forms[] = {"UTF-8", "UTF8"};
  for (const char* form : forms) {
    size_t i = 0;
    while (form[i] != '\0' && i < charset.size() &&
           (charset[i] == form[i] ||
            (charset[i] >= 'a' && charset[i] <= 'z' &&
             charset[i] - 'a' + 'A' == form[i]))) {
      ++i;
    }
    if (form[i] == '\0' && i == charset.size()) return true;
  }
  return false;
}

std::u32string DecodeUtf8Leniently(const std::string& bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  while (p < end) {
    char32_t code = 0;
    const size_t length =
        WellFormedUtf8(p, static_cast<size_t>(end - p), &code);
    if (length == 0) {
      code = 0xFFFD;
      ++p;
    } else {
      p += length;
    }
    out.push_back(code);
  }
  return out;
}

}  // namespace codepage_rules

namespace {

// The code page UseHisCharset chose, empty before its first call.
struct ChosenCharset {
  std::mutex lock;
  std::string charset;
};

ChosenCharset& Chosen() {
  static ChosenCharset chosen;
  return chosen;
}

}  // namespace

std::string CharsetFromLocaleName(const std::string& name) {
  std::string base = name.substr(0, name.find('@'));
  const size_t dot = base.find('.');
  if (dot == std::string::npos) return "UTF-8";
  return codepage_rules::NormaliseCharset(base.substr(dot + 1));
}

bool ChooseCodePage(const std::string& setting, CodePageChoice* choice) {
  constexpr char kBlanks[] = " \t\r\n";
  const size_t first = setting.find_first_not_of(kBlanks);
  if (first != std::string::npos) {
    const size_t last = setting.find_last_not_of(kBlanks);
    choice->charset = codepage_rules::NormaliseCharset(
        setting.substr(first, last - first + 1));
    choice->source = CodePageSource::kSetting;
    return codepage_rules::CharsetKnown(choice->charset);
  }
  choice->charset = HostLocaleCharset();
  choice->source = CodePageSource::kHostLocale;
  if (choice->charset.empty()) {
    choice->charset = EnvironmentCharset();
    choice->source = CodePageSource::kEnvironment;
  }
  return true;
}

std::string HisCharset() {
  {
    ChosenCharset& chosen = Chosen();
    std::lock_guard<std::mutex> hold(chosen.lock);
    if (!chosen.charset.empty()) return chosen.charset;
  }
  CodePageChoice choice;
  ChooseCodePage(std::string(), &choice);
  return choice.charset;
}

void UseHisCharset(const std::string& charset) {
  ChosenCharset& chosen = Chosen();
  std::lock_guard<std::mutex> hold(chosen.lock);
  chosen.charset = charset;
}

std::u16string DecodeToUtf16(const std::string& charset,
                             const std::string& bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  DecodeInPieces(charset, bytes, [&out](const char32_t* codes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      char32_t code = codes[i];
      if (code >= 0x10000) {
        code -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
      } else {
        out.push_back(static_cast<char16_t>(code));
      }
    }
  });
  return out;
}

}  // namespace platform
}  // namespace comm
