// docs/settings.md and the sample manifests are written by hand; these
// tests hold them to the library's table of settings, so a key added,
// removed or given another default in one place cannot go unnoticed.

#include "common/config/settings_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/codec/text.h"

namespace comm {
namespace config {
namespace {

// Builds the path from VARNO_SOURCE_DIR and reads in binary mode, so line endings reach the
// parsers unchanged. A file that cannot be opened records a non-fatal failure naming the path and
// yields an empty string. The checks then report every key as missing.
std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(VARNO_SOURCE_DIR) + "/" + path,
                   std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each byte goes through unsigned char before tolower, so bytes above 0x7F never reach it as
// negative values.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The text under each "### key" heading of the reference, by key; a heading
// may name several keys, separated by ", ".
std::map<std::string, std::string> DocumentedKeys(const std::string& docs) {
  // Matches a whole line such as "### timeout" or "### a, b", and group 1 holds the comma list. A
  // heading with capitals, a trailing space or other characters does not match. It then falls to
  // the generic "#" branch below and ends the current section.
  static const std::regex kKeyHeading("### ([a-z0-9_]+(, [a-z0-9_]+)*)");
  std::map<std::string, std::string> sections;
  std::vector<std::string> current;
  for (const std::string& line : comm::SplitText(docs, "\n")) {
    std::smatch heading;
    if (std::regex_match(line, heading, kKeyHeading)) {
      // Every key of one heading gets the same following text. sections[key] creates the entry
      // even when no text follows, so an empty section still exists and is later reported as
      // naming no default.
      current = comm::SplitText(heading[1], ", ");
      for (const std::string& key : current) sections[key];
      continue;
    }
    // Any other heading, at any level, ends the key sections, so text under a later "## ..." is
    // not credited to the last key.
    if (!line.empty() && line[0] == '#') {
      current.clear();
      continue;
    }
    // Lines before the first key heading go nowhere, since current is empty. The newline removed
    // by SplitText is put back so the section text keeps its lines.
    for (const std::string& key : current) sections[key] += line + "\n";
  }
  return sections;
}

// What is wrong with the reference in `docs`; empty when it agrees.
std::vector<std::string> DocsProblems(const std::string& docs) {
  std::vector<std::string> problems;
  // The reference is checked in both directions: each table entry against its section, then each
  // section against the table.
  const std::map<std::string, std::string> sections = DocumentedKeys(docs);
  for (const SettingInfo& setting : Settings()) {
    auto found = sections.find(setting.key);
    if (found == sections.end()) {
      problems.push_back(std::string(setting.key) + " has no section");
      continue;
    }
    const std::string& text = found->second;
    // The search ignores case, so "Default:" and "no default" both pass; only the word itself is
    // required.
    if (Lower(text).find("default") == std::string::npos) {
      problems.push_back(std::string(setting.key) + " names no default");
    }
    // For counts and integers the text must contain "default N" literally, e.g. fallback "180"
    // needs "default 180". For other kinds the bare fallback anywhere in the section is enough.
    // Null or empty fallbacks skip this check, and so do kKey settings.
    const bool number = setting.kind == SettingKind::kCount ||
                        setting.kind == SettingKind::kInteger;
    // Keys are named, not printed, in the reference.
    if (setting.fallback != nullptr && setting.fallback[0] != '\0' &&
        setting.kind != SettingKind::kKey) {
      const std::string said =
          number ? "default " + std::string(setting.fallback)
                 : std::string(setting.fallback);
      if (text.find(said) == std::string::npos) {
        problems.push_back(std::string(setting.key) + " does not say " + said);
      }
    }
    // choices is a null-terminated array of C strings and may itself be null. Each choice must
    // appear verbatim somewhere in the section.
    for (const char* const* choice = setting.choices;
         choice != nullptr && *choice != nullptr; ++choice) {
      if (text.find(*choice) == std::string::npos) {
        problems.push_back(std::string(setting.key) + " does not name " +
                           *choice);
      }
    }
    // A count must also spell its range as "min to max". For example, min 1 and max 10 require the
    // text "1 to 10".
    if (setting.kind == SettingKind::kCount) {
      const std::string range = std::to_string(setting.min) + " to " +
                                std::to_string(setting.max);
      if (text.find(range) == std::string::npos) {
        problems.push_back(std::string(setting.key) + " does not say " +
                           range);
      }
    }
  }
  // Catches sections for keys the table lacks. Each key of a multi-key heading is checked on its
  // own.
  for (const auto& section : sections) {
    if (FindSetting(section.first) == nullptr) {
      problems.push_back(section.first + " is no setting of the library");
    }
  }
  return problems;
}

// The keys of a sample manifest and the values shown for them, commented
// out or not.
std::map<std::string, std::string> SampleValues(const std::string& sample) {
  // Matches one JSON string member per line, optionally behind "//". For example, `  //
  // "ec_expire": "5",` gives key ec_expire and value 5. Group 2 is the key and group 3 the value,
  // which may be empty. Numbers, nested objects or two members on one line do not match and are
  // ignored.
  static const std::regex kMember(
      R"re(^\s*(//\s*)?"([^"]+)"\s*:\s*"([^"]*)"\s*,?\s*$)re");
  std::map<std::string, std::string> values;
  for (const std::string& line : comm::SplitText(sample, "\n")) {
    std::smatch member;
    // A key shown twice keeps the value of its last line.
    if (std::regex_match(line, member, kMember)) values[member[2]] = member[3];
  }
  return values;
}

// What is wrong with the sample of the site's settings and the package's;
// empty when they agree with the table.
std::vector<std::string> SampleProblems(const std::string& site,
                                        const std::string& package) {
  std::vector<std::string> problems;
  // Index 0 is the site sample and index 1 the package sample. Each setting is looked up only in
  // the sample of its home, so a key placed in the wrong sample is reported as missing.
  const std::map<std::string, std::string> samples[] = {SampleValues(site),
                                                        SampleValues(package)};
  for (const SettingInfo& setting : Settings()) {
    // The library writes the user file; no sample shows it.
    if (setting.home == SettingHome::kUser) continue;
    const auto& sample =
        samples[setting.home == SettingHome::kPackage ? 1 : 0];
    auto found = sample.find(setting.key);
    if (found == sample.end()) {
      problems.push_back(std::string(setting.key) + " is not in the sample");
      continue;
    }
    // The sample must show exactly the fallback text, with no wording by kind. An empty fallback
    // therefore requires "" in the sample, and a null fallback skips the comparison.
    if (setting.fallback != nullptr && found->second != setting.fallback) {
      problems.push_back(std::string(setting.key) + " shows \"" +
                         found->second + "\", not its default \"" +
                         setting.fallback + "\"");
    }
  }
  // Both samples are scanned, so a stray key present in both is reported twice.
  for (const auto& sample : samples) {
    for (const auto& member : sample) {
      if (FindSetting(member.first) == nullptr) {
        problems.push_back(member.first + " is no setting of the library");
      }
    }
  }
  return problems;
}

// Paths relative to VARNO_SOURCE_DIR, read through ReadSource.
const char kDocs[] = "docs/settings.md";
const char kSiteSample[] = "packaging/manifest.json.in";
const char kPackageSample[] = "packaging/manifest.package.json.in";

TEST(SettingsTable, KeysAreUniqueAndFound) {
  std::vector<std::string> keys;
  for (const SettingInfo& setting : Settings()) {
    keys.push_back(setting.key);
    // Comparing addresses rather than keys also fails when a second entry shares a key, because
    // the lookup can return only one of them.
    EXPECT_EQ(&setting, FindSetting(setting.key));
    EXPECT_NE(std::string(), setting.meaning) << setting.key;
  }
  std::sort(keys.begin(), keys.end());
  // After sorting, any duplicate key sits next to its twin, so adjacent_find finds it.
  EXPECT_EQ(keys.end(), std::adjacent_find(keys.begin(), keys.end()));
  EXPECT_EQ(nullptr, FindSetting("no_such_key"));
}

TEST(SettingsTable, CountsReadAsTheLibraryReadsThem) {
  long long value = 0;
  // Blanks around the digits are allowed. The limit itself is usable; one more, or a number past
  // the range of long long, is kTooLarge rather than unreadable. Zero in any spelling gets its own
  // result.
  EXPECT_EQ(CountReading::kUsable, ReadCount(" 30\t", 3600, &value));
  EXPECT_EQ(30, value);
  EXPECT_EQ(CountReading::kUsable, ReadCount("3600", 3600, &value));
  EXPECT_EQ(3600, value);
  EXPECT_EQ(CountReading::kTooLarge, ReadCount("3601", 3600, &value));
  EXPECT_EQ(CountReading::kTooLarge,
            ReadCount("99999999999999999999", 3600, &value));
  EXPECT_EQ(CountReading::kZero, ReadCount("000", 3600, &value));
  EXPECT_EQ(CountReading::kNotWholeNumber, ReadCount("", 3600, &value));
  EXPECT_EQ(CountReading::kNotWholeNumber, ReadCount(" ", 3600, &value));
  EXPECT_EQ(CountReading::kNotWholeNumber, ReadCount("-5", 3600, &value));
  EXPECT_EQ(CountReading::kNotWholeNumber, ReadCount("1.9", 3600, &value));
  // value still holds 3600 from the last usable reading, so none of the rejected readings wrote to
  // it.
  EXPECT_EQ(3600, value);  // untouched by what cannot be read
}

TEST(SettingsTable, ReferenceDocumentsEveryKeyWithItsDefault) {
  const std::vector<std::string> problems = DocsProblems(ReadSource(kDocs));
  // Each problem becomes its own non-fatal failure, so one run lists every disagreement.
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
}

TEST(SettingsTable, SampleManifestsShowEveryKeyWithItsDefault) {
  const std::vector<std::string> problems =
      SampleProblems(ReadSource(kSiteSample), ReadSource(kPackageSample));
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
}

// The checks above would notice the reference or a sample losing a key,
// changing a default, or naming a key the library does not know.
TEST(SettingsTable, DisagreementsAreFound) {
  // Each case changes one thing in the real file and expects exactly one problem. The real files
  // must therefore agree with the table for these to pass.
  std::string docs = ReadSource(kDocs);
  const size_t section = docs.find("### ec_cache_exclude\n");
  ASSERT_NE(std::string::npos, section);
  std::string without = docs;
  // Erases from the heading up to the newline before the next "#" line, removing heading and body.
  // If no later "#" exists, find returns npos and the rest of the file is erased.
  without.erase(section, docs.find("\n#", section + 1) - section);
  EXPECT_EQ(std::vector<std::string>{"ec_cache_exclude has no section"},
            DocsProblems(without));

  std::string other_default = docs;
  // The longer anchor pins the occurrence in the timeout section. Its first 11 characters,
  // "default 180", are replaced and the sentence after them is kept.
  const size_t timeout = other_default.find("default 180. The longest");
  ASSERT_NE(std::string::npos, timeout);
  other_default.replace(timeout, 11, "default 120");
  EXPECT_EQ(std::vector<std::string>{"timeout does not say default 180"},
            DocsProblems(other_default));

  // The appended section names a default, so the unknown key is the only problem.
  EXPECT_EQ(std::vector<std::string>{"log_colour is no setting of the library"},
            DocsProblems(docs + "\n### log_colour\nText; default none.\n"));

  const std::string site = ReadSource(kSiteSample);
  const std::string package = ReadSource(kPackageSample);
  std::string lost = site;
  // The line is removed with its indentation and newline, so the rest of the sample is unchanged.
  const size_t line = lost.find("  // \"ec_expire\": \"5\",\n");
  ASSERT_NE(std::string::npos, line);
  lost.erase(line, std::string("  // \"ec_expire\": \"5\",\n").size());
  EXPECT_EQ(std::vector<std::string>{"ec_expire is not in the sample"},
            SampleProblems(lost, package));

  std::string changed = site;
  // 16 is the length of "ec_expire": "5" with both pairs of quotes, so only the value changes.
  changed.replace(changed.find("\"ec_expire\": \"5\""), 16,
                  "\"ec_expire\": \"9\"");
  EXPECT_EQ(std::vector<std::string>{"ec_expire shows \"9\", not its default "
                                     "\"5\""},
            SampleProblems(changed, package));

  std::string unknown = site;
  // The inserted member is commented out and still counts, just as commented-out defaults do in
  // SampleValues.
  unknown.insert(unknown.find("  \"main_url\""), "  // \"log_colour\": \"\",\n");
  EXPECT_EQ(std::vector<std::string>{"log_colour is no setting of the library"},
            SampleProblems(unknown, package));
}

}  // namespace
}  // namespace config
}  // namespace comm
