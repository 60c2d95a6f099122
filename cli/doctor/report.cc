// varnoctl doctor: the findings and their printing.

#include "cli/doctor/report.h"

#include <algorithm>
#include <string>
#include <utility>

#include "cli/doctor.h"
#include "cli/doctor/manifest.h"
#include "common/config/ManagerConfig.h"
#include "common/config/SettingsFiles.h"
#include "common/json/json.h"

namespace varno {
namespace cli {

// Ok, Warn and Fail differ only in the verdict they set; the Chinese text comes first and the
// English second, matching the two columns FormatFindings prints.
Finding Ok(std::string chinese, std::string english) {
  return {Verdict::kOk, std::move(chinese), std::move(english)};
}
Finding Warn(std::string chinese, std::string english) {
  return {Verdict::kWarning, std::move(chinese), std::move(english)};
}
Finding Fail(std::string chinese, std::string english) {
  return {Verdict::kFailed, std::move(chinese), std::move(english)};
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Prints one line per finding: a four-character mark ("ok  " is padded so texts line up), then the
// Chinese and English texts separated by " | ". Any verdict other than warning or failed prints as
// ok. A closing line carries the tallies; with two warnings and no failures it reads "可以使用（2 个警告）
// | usable (0 failed, 2 warnings)".
std::string FormatFindings(const Findings& findings) {
  std::string text;
  int warnings = 0;
  int failures = 0;
  for (const Finding& finding : findings) {
    const char* mark = "ok  ";
    if (finding.verdict == Verdict::kWarning) {
      mark = "warn";
      ++warnings;
    } else if (finding.verdict == Verdict::kFailed) {
      mark = "FAIL";
      ++failures;
    }
    text += std::string(mark) + " " + finding.chinese + " | " +
            finding.english + "\n";
  }
  std::string counts = std::to_string(failures) + " failed, " +
                       std::to_string(warnings) + " warnings";
  // This is the same rule Usable applies: warnings never make an installation unusable, and a
  // single failure does.
  if (failures == 0) {
    text += "可以使用（" + std::to_string(warnings) + " 个警告） | usable (" +
            counts + ")\n";
  } else {
    text += "不可使用：" + std::to_string(failures) + " 项失败 | not usable (" +
            counts + ")\n";
  }
  return text;
}

// Combines the findings with the files and settings that ReadSettings reports for `directory`,
// into one compact JSON document with "usable", "findings", "files" and "settings" members.
std::string FormatFindingsJson(const Findings& findings,
                               const std::string& directory) {
  Json::Value document(Json::objectValue);
  document["usable"] = Usable(findings);
  Json::Value& list = document["findings"] = Json::Value(Json::arrayValue);
  for (const Finding& finding : findings) {
    Json::Value entry(Json::objectValue);
    entry["level"] = finding.verdict == Verdict::kOk        ? "ok"
                     : finding.verdict == Verdict::kWarning ? "warn"
                                                            : "fail";
    entry["chinese"] = finding.chinese;
    entry["english"] = finding.english;
    list.append(entry);
  }
  const auto config = ReadSettings(directory);
  Json::Value& files = document["files"] = Json::Value(Json::arrayValue);
  for (const comm::config::SettingsFile& file : config->files()) {
    Json::Value entry(Json::objectValue);
    entry["role"] = RoleName(file.role);
    entry["path"] = file.path;
    entry["edit"] = file.edit_path;
    entry["state"] = DescribeState(file);
    files.append(entry);
  }
  Json::Value& settings = document["settings"] = Json::Value(Json::objectValue);
  const Json::Value values = config->Values();
  for (const std::string& key : values.getMemberNames()) {
    Json::Value entry(Json::objectValue);
    const Json::Value& value = values[key];
    // Strings and booleans go through ShownValue, so secrets and address passwords are hidden.
    // Numbers, arrays and objects are copied whole unless IsSecret holds, in which case they
    // become JSON null.
    entry["value"] = value.isString() || value.isBool()
                         ? Json::Value(ShownValue(key, value))
                         : Json::Value(IsSecret(key) ? Json::Value() : value);
    entry["origin"] = config->OriginOf(key);
    entry["known"] = IsKnownKey(key);
    settings[key] = entry;
  }
  return comm::WriteCompactJson(document);
}

// True when no finding failed, so an empty list counts as usable.
bool Usable(const Findings& findings) {
  return std::none_of(findings.begin(), findings.end(), [](const Finding& f) {
    return f.verdict == Verdict::kFailed;
  });
}

}  // namespace cli
}  // namespace varno
