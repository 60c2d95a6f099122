/*
 * Holds the fixed table of every known settings key, with its kind, home file, range, fallback,
 * unit and meaning, plus small readers over that table. Settings() exposes the table as a vector
 * built once, and FindSetting scans it in that order. IsChoice tests a word against a setting's
 * null-ended list of choices. ReadCount reads a count setting's text by the plain-digits rule and
 * tells which case made it unusable.
 */
#include "common/config/settings_table.h"

#include <iterator>
#include <string>
#include <vector>

#include "common/codec/text.h"

namespace comm {
namespace config {
namespace {

using K = SettingKind;
using H = SettingHome;

// Null-ended, because IsChoice walks the list until it meets the null. Only settle_journal points
// at this list, so IsChoice is false for every word of the other kChoice settings (device_type,
// slot, log_target).
constexpr const char* kSettleJournalWords[] = {"full", "outcome", "off",
                                               nullptr};

// docs/settings.md explains each key and packaging/manifest.json.in shows
// each with its fallback; a test holds both to this table. The order is the
// one doctor has always listed known keys in, which decides between two
// equally near keys when it suggests one.
constexpr SettingInfo kSettings[] = {
    {"main_url", K::kAddress, H::kSite, 0, 0, "", nullptr,
     "the service of business requests, logins and certificates"},
    {"settle_url", K::kAddress, H::kSite, 0, 0, "", nullptr,
     "the settlement service"},
    {"ec_url", K::kAddress, H::kSite, 0, 0, "", nullptr,
     "the certificate decoding service; empty means main_url"},
    {"version", K::kVersion, H::kPackage, 0, 0, nullptr, nullptr,
     "the version of this installation, sent at the login"},
    {"3rd_card", K::kFlag, H::kSite, 0, 0, "0", nullptr,
     "\"1\": the alternative card reader"},
    {"device_type", K::kChoice, H::kSite, 0, 0, "YKT-3", nullptr,
     "the card reader model"},
    {"ssc_city", K::kText, H::kSite, 0, 0, "", nullptr,
     "the region code handed to the card reader"},
    {"slot", K::kChoice, H::kSite, 0, 0, "", nullptr,
     "the PSAM slot of the reader; empty is slot 1"},
    {"xml_format", K::kFlag, H::kSite, 0, 0, "0", nullptr,
     "\"1\": business requests travel as XML, else as JSON"},
    {"settle_xml_format", K::kFlag, H::kSite, 0, 0, "1", nullptr,
     "\"1\" or empty: settlement requests travel as XML, else as JSON"},
    {"card_user", K::kText, H::kSite, 0, 0, "", nullptr,
     "the operator the reader's card functions are opened with"},
    {"card_pwd", K::kKey, H::kSite, 0, 0, "", nullptr,
     "the password the reader's card functions are opened with"},
    {"ec_expire", K::kInteger, H::kSite, 1, 1440, "5", "minutes",
     "minutes a decoded certificate is reused; 0 never reuses one"},
    {"hot_hw_collect", K::kFlag, H::kSite, 0, 0, "", nullptr,
     "\"2\": every business request carries the reader's numbers"},
    {"env", K::kFlag, H::kSite, 0, 0, "", nullptr,
     "\"test\": the service's test environment; empty is production"},
    {"timeout", K::kCount, H::kSite, 1, 3600, "180", "s",
     "seconds one service exchange may take"},
    {"deptid", K::kText, H::kSite, 0, 0, "", nullptr,
     "the department the reader's card functions are opened with"},
    {"ec_cache_exclude", K::kText, H::kSite, 0, 0, "", nullptr,
     "function identifiers that always decode a certificate afresh"},
    {"max_reply_bytes", K::kCount, H::kSite, 1, 1LL << 30, "67108864",
     "bytes", "the largest reply body accepted from the service"},
    // Its fallback is the built-in key of ManagerConfig::GetFieldKey.
    {"field_key", K::kKey, H::kSite, 0, 0, nullptr, nullptr,
     "the key protected request members are enciphered with"},
    {"reader_des_key", K::kKey, H::kSite, 0, 0, "pqvwmxhocsfeg!!!", nullptr,
     "the key of the triple-DES exchange with the reader"},
    {"log_keep_days", K::kCount, H::kSite, 1, 3650, "30", "days",
     "days a log file is kept"},
    {"boardid", K::kText, H::kUser, 0, 0, "", nullptr,
     "the bulletin the operator chose not to be reminded of"},
    // The host's or the environment's locale (platform::ChooseCodePage).
    {"his_code_page", K::kCodePage, H::kSite, 0, 0, nullptr, nullptr,
     "the code page the HIS speaks"},
    // platform::DefaultReaderDirectory().
    {"reader_dir", K::kFolder, H::kSite, 0, 0, nullptr, nullptr,
     "the folder searched for card-reader libraries after the library's own"},
    // The package's log folder, chosen when logging starts.
    {"log_dir", K::kFolder, H::kSite, 0, 0, nullptr, nullptr,
     "the folder of the log files"},
    {"log_target", K::kChoice, H::kSite, 0, 0, "files", nullptr,
     "where log lines go: files, journald or both"},
    {"settle_journal", K::kChoice, H::kSite, 0, 0, "full", nullptr,
     "what the settlement journal keeps: full, outcome or off",
     kSettleJournalWords},
    {"settle_journal_days", K::kCount, H::kSite, 1, 3650, "180", "days",
     "days a settlement stays in the journal"},
};

}  // namespace

// A function-local static, so the vector is built once, on the first call, and C++ makes that
// initialisation thread-safe. Every later call returns the same object, so the pointers
// FindSetting hands out stay valid until the program exits.
const std::vector<SettingInfo>& Settings() {
  static const std::vector<SettingInfo> settings(std::begin(kSettings),
                                                 std::end(kSettings));
  return settings;
}

// A linear search with exact, case-sensitive byte comparison in table order; an unknown key, or
// one written in other letter case, gives null.
const SettingInfo* FindSetting(const std::string& key) {
  for (const SettingInfo& setting : Settings()) {
    if (key == setting.key) return &setting;
  }
  return nullptr;
}

// A setting with no choice list accepts no word, so this cannot be used to check the kChoice
// settings whose getters read the text by rules of their own.
bool IsChoice(const SettingInfo& setting, const std::string& word) {
  if (setting.choices == nullptr) return false;
  for (const char* const* choice = setting.choices; *choice != nullptr;
       ++choice) {
    if (word == *choice) return true;
  }
  return false;
}

// A copy is trimmed at both ends; anything left that is not an ASCII digit gives kNotWholeNumber.
// That includes a sign, a decimal point or a blank inside the number.
CountReading ReadCount(const std::string& text, long long max,
                       long long* value) {
  std::string digits = text;
  comm::TrimRight(comm::TrimLeft(digits));
  if (digits.empty() ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return CountReading::kNotWholeNumber;
  }
  long long number = 0;
  // Checking after each digit stops as soon as the running number passes max. Overflow is
  // therefore impossible while max is below a tenth of the long long limit, as every max in the
  // table is. With max 3600, "3601" gives kTooLarge, "0000" gives kZero and " 180 " reads as 180.
  for (char c : digits) {
    number = number * 10 + (c - '0');
    if (number > max) return CountReading::kTooLarge;
  }
  // Zero is kept apart from too large so that the caller can log why it used the default; `*value`
  // is left untouched on every outcome but kUsable.
  if (number == 0) return CountReading::kZero;
  *value = number;
  return CountReading::kUsable;
}

}  // namespace config
}  // namespace comm
