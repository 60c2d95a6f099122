#ifndef COMMON_CONFIG_SETTINGSFILES_H_
#define COMMON_CONFIG_SETTINGSFILES_H_

#include <json/json.h>

#include <string>
#include <vector>

namespace comm {
namespace config {

// The settings files of one directory, in the order they apply; a later file
// wins key by key:
//   manifest.package.json  the package's own (the version of the binaries)
//   manifest.json          the site's
//   manifest.d/*.json      drop-ins, in byte order of their names
//   manifest.json.user     what the library saves, last
// A folder with only manifest.json (and its .user) beside the library, as a
// HIS keeps it, is the same rule with files missing. The environment
// variable VARNO_MANIFEST, when set, names the file that takes the place of
// manifest.json and the drop-ins, and its ".user" file the place of
// manifest.json.user: a test points the installed library at its own
// settings and still sends the installed version.
constexpr char kManifestOverrideVariable[] = "VARNO_MANIFEST";

enum class SettingsRole { kPackage, kSite, kDropIn, kUser };

struct SettingsFile {
  enum class State {
    kRead,
    kMissing,
    kLinkLoop,    // symbolic links that lead round in a circle
    kUnreadable,  // not a readable regular file of at most 1 MiB
    kNotJson,
    kNotObject,
  };
  SettingsRole role = SettingsRole::kSite;
  // Where the readers look.
  std::string path;
  // The file behind the links on the way to `path`: the one to edit.
  std::string edit_path;
  State state = State::kMissing;
  // For kNotJson, the parser's account on one line.
  std::string problem;
  std::string bytes;
  // An object for kRead; null otherwise.
  Json::Value values;
};

// The files of the module in `directory` (ending with "/"), read, the user
// file last; `override_path` is VARNO_MANIFEST's value (empty: unset).
std::vector<SettingsFile> ReadSettingsFiles(const std::string& directory,
                                            const std::string& override_path);
// Reads `file->path`, setting everything else but `role` and `path`.
void ReadSettingsFile(SettingsFile* file);
// What is wrong with a file that is not kRead, as a few English words
// ("missing", "a symbolic-link loop", "not valid JSON: ...").
std::string DescribeState(const SettingsFile& file);

}  // namespace config
}  // namespace comm

#endif  // COMMON_CONFIG_SETTINGSFILES_H_
