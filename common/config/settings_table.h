#ifndef COMMON_CONFIG_SETTINGS_TABLE_H_
#define COMMON_CONFIG_SETTINGS_TABLE_H_

#include <string>
#include <vector>

namespace comm {
namespace config {

// What a setting's text stands for.
enum class SettingKind {
  kText,
  kAddress,   // an http:// or https:// address
  kVersion,   // "v" and three dot-separated numbers
  kFlag,      // a text compared with one value ("1", "test")
  kChoice,    // one of a few words
  // Whole decimal digits from 1 to `max`; anything else gives `fallback`.
  kCount,
  // A number read from the leading digits; `min` to `max` is the range doctor
  // advises.
  kInteger,
  kFolder,
  kCodePage,  // a character set iconv knows
  kKey,       // a secret doctor never shows
};

// The file a site writes a setting in.
enum class SettingHome {
  kSite,     // manifest.json or a drop-in
  kPackage,  // manifest.package.json, written by the package
  kUser,     // manifest.json.user, written by the library
};

// One key every reader of the settings files knows.
struct SettingInfo {
  const char* key;
  SettingKind kind;
  SettingHome home;
  // For kCount and kInteger: the range of the value.
  long long min;
  long long max;
  // The value a missing key stands for, as a file would write it: the
  // library's fallback. Null when the library decides it elsewhere (the
  // platform, the locale, the package, a built-in key).
  const char* fallback;
  // Said after a count in doctor's lines ("s", "bytes", "days").
  const char* unit;
  const char* meaning;
  // The words a kChoice setting takes, ending with null; null where the
  // getter reads the text by rules of its own.
  const char* const* choices = nullptr;
};

// Every setting, in the order doctor has always suggested nearest keys in.
const std::vector<SettingInfo>& Settings();
// The setting named `key`; null for an unknown key.
const SettingInfo* FindSetting(const std::string& key);

// Whether `word` is one of the choices of `setting`.
bool IsChoice(const SettingInfo& setting, const std::string& word);

// How a count setting's text reads: plain decimal digits, blanks around them
// allowed, from 1 to `max`.
enum class CountReading {
  kUsable,
  kNotWholeNumber,
  kZero,
  kTooLarge,
};
// Sets `*value` when the text is usable.
CountReading ReadCount(const std::string& text, long long max,
                       long long* value);

}  // namespace config
}  // namespace comm

#endif  // COMMON_CONFIG_SETTINGS_TABLE_H_
