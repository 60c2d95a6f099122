/*
 * Finds and reads the settings files of one module directory into SettingsFile records, in the
 * order they apply. ReadSettingsFiles builds the list: the package file, then either the site file
 * and its sorted drop-ins or the override file alone, then the user file beside the site file. It
 * reads each one through ReadSettingsFile, which records where to edit, the raw bytes and a single
 * state. A file that fails does not stop the others from being read; it just carries its own
 * state, which DescribeState turns into words for messages.
 */
#include "common/config/SettingsFiles.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "common/codec/text.h"
#include "common/json/json.h"
#include "common/platform/files.h"

namespace comm {
namespace config {
namespace {

// Joined to the module directory, which ends with "/": for "/opt/x/" the site file is
// "/opt/x/manifest.json" and the user file "/opt/x/manifest.json.user".
constexpr char kPackageName[] = "manifest.package.json";
constexpr char kManifestName[] = "manifest.json";
constexpr char kDropInDirectory[] = "manifest.d";
constexpr char kDropInSuffix[] = ".json";
constexpr char kUserSuffix[] = ".user";

// Settings files are a few hundred bytes; a megabyte leaves room for
// comments without letting a mistaken link exhaust memory.
constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;

// The size check keeps the compare from starting before the text; an empty `end` always matches.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A file that cannot be read still yields a record, with its state saying why.
SettingsFile Read(SettingsRole role, const std::string& path) {
  SettingsFile file;
  file.role = role;
  file.path = path;
  ReadSettingsFile(&file);
  return file;
}

// The drop-ins in name order; a name starting with "." is an editor's or a
// package tool's file, not a setting.
std::vector<std::string> DropInNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : platform::ListDirectory(folder)) {
    if (name[0] != '.' && EndsWith(name, kDropInSuffix)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Every derived field is reset first, so a record read again keeps nothing of its last reading;
// edit_path falls back to path when FinalLinkTarget gives empty text, so it is never empty.
void ReadSettingsFile(SettingsFile* file) {
  file->edit_path = platform::FinalLinkTarget(file->path);
  if (file->edit_path.empty()) file->edit_path = file->path;
  file->bytes.clear();
  file->problem.clear();
  file->values = Json::Value();
  platform::PathFacts facts = platform::StatPath(file->path);
  // A path that does not exist, or whose links loop, stops here with bytes empty and values null.
  if (!facts.exists) {
    file->state = facts.link_loop ? SettingsFile::State::kLinkLoop
                                  : SettingsFile::State::kMissing;
    return;
  }
  if (!platform::ReadRegularFile(file->path, kMaxSettingsFileBytes,
                                 &file->bytes)) {
    file->state = SettingsFile::State::kUnreadable;
    return;
  }
  Json::Value parsed;
  std::string error;
  // The parser's message is trimmed and its line feeds turned to blanks, so DescribeState can show
  // it on one line.
  if (!ParseJson(file->bytes, &parsed, &error)) {
    TrimRight(error);
    ReplaceAll(error, "\n", " ");
    file->state = SettingsFile::State::kNotJson;
    file->problem = error;
  } else if (!parsed.isObject()) {
    file->state = SettingsFile::State::kNotObject;
  } else {
    file->state = SettingsFile::State::kRead;
    file->values = std::move(parsed);
  }
}

// With override_path set, the override file stands alone as the site file and no drop-ins are
// read. Either way the user file is the site path plus ".user", so an override "/tmp/t.json" pairs
// with "/tmp/t.json.user".
std::vector<SettingsFile> ReadSettingsFiles(const std::string& directory,
                                            const std::string& override_path) {
  std::vector<SettingsFile> files;
  files.push_back(Read(SettingsRole::kPackage, directory + kPackageName));
  std::string site = override_path;
  if (site.empty()) {
    site = directory + kManifestName;
    files.push_back(Read(SettingsRole::kSite, site));
    // Through a link to the folder in /etc, the names are those of the
    // folder the site edits.
    const std::string folder = directory + kDropInDirectory + "/";
    // When FinalLinkTarget of the folder gives empty text, edited is just "/", and the drop-ins
    // keep the edit paths they were read with.
    const std::string edited =
        platform::FinalLinkTarget(directory + kDropInDirectory) + "/";
    for (const std::string& name : DropInNames(folder)) {
      SettingsFile file = Read(SettingsRole::kDropIn, folder + name);
      // Only a drop-in that is not a link itself gets its edit path moved into the linked folder;
      // a drop-in that is a link already points at its own target.
      if (file.edit_path == file.path && edited != "/") {
        file.edit_path = edited + name;
      }
      files.push_back(std::move(file));
    }
  } else {
    files.push_back(Read(SettingsRole::kSite, site));
  }
  files.push_back(Read(SettingsRole::kUser, site + kUserSuffix));
  return files;
}

// Every state has a case; the empty return after the switch is reached only by a value outside the
// enum.
std::string DescribeState(const SettingsFile& file) {
  switch (file.state) {
    case SettingsFile::State::kRead:
      return "read";
    case SettingsFile::State::kMissing:
      return "missing";
    case SettingsFile::State::kLinkLoop:
      return "a symbolic-link loop";
    case SettingsFile::State::kUnreadable:
      return "not a readable regular file of at most 1 MiB";
    case SettingsFile::State::kNotJson:
      return "not valid JSON: " + file.problem;
    case SettingsFile::State::kNotObject:
      return "not a JSON object";
  }
  return std::string();
}

}  // namespace config
}  // namespace comm
