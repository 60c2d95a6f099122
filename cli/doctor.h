#ifndef CLI_DOCTOR_H_
#define CLI_DOCTOR_H_

#include <cstddef>
#include <string>
#include <vector>

#include "common/platform/machine.h"

namespace varno {
namespace cli {

// `varnoctl doctor`: the installation checked the way the library will see
// it, one finding per line. Each check reads one directory, the one the
// library takes for its own (manifest.json, the reader and certificate
// libraries and the dialog program beside it), so tests run a check on a fixture
// directory.

enum class Verdict {
  kOk,
  // Usable, but something will go wrong or surprise later.
  kWarning,
  // Something the HIS needs will not work.
  kFailed,
};

struct Finding {
  Verdict verdict;
  std::string chinese;
  std::string english;
};

using Findings = std::vector<Finding>;

// `directory` ends with "/".
Findings CheckManifest(const std::string& directory);
// main_url, settle_url and ec_url of the manifest in `directory`: name
// resolution, connection, the certificate of a TLS address and the clock of
// the service (a HEAD request of the address; no business request).
Findings CheckAddresses(const std::string& directory);
Findings CheckCodePages(const std::string& directory);
// The card-reader libraries and the certificate library.
Findings CheckLibraries(const std::string& directory);
Findings CheckUserInterface(const std::string& directory);
// The log folder and the directory's own permissions.
Findings CheckFolders(const std::string& directory);
// The settlement journal of the library in `directory` as this user's
// library would use it: where it lies, whether it opens, and how many
// settlements since a week before `now_ms` (milliseconds since 1970) have
// an outcome nobody knows.
Findings CheckSettlementJournal(const std::string& directory, long long now_ms);
Findings CheckIdentity(const comm::platform::MachineReader& reader);

// Every check above, in that order.
Findings Diagnose(const std::string& directory,
                  const comm::platform::MachineReader& reader);

// One line per finding, then a summary line.
std::string FormatFindings(const Findings& findings);
// One JSON document for fleet tools: "usable", "findings" (each with "level"
// ok/warn/fail, "chinese" and "english"), "files" (each settings file looked
// for: "role", "path", "edit" the file behind its links, "state") and
// "settings" (each key in force: "value" as doctor shows it, "origin" the
// file it comes from, "known"), as the library reads `directory`.
std::string FormatFindingsJson(const Findings& findings,
                               const std::string& directory);
// True when no finding failed: everything the HIS needs is usable.
bool Usable(const Findings& findings);

// The known setting nearest to `key` by edit distance (a swap of two
// neighbouring letters counts as one edit); empty when none is close enough
// to be a misspelling.
std::string NearestKnownKey(const std::string& key);

// The text `varnoctl doctor --help` prints.
std::string DoctorHelpText();

}  // namespace cli
}  // namespace varno

#endif  // CLI_DOCTOR_H_
