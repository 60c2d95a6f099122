#ifndef CLI_OPTIONS_H_
#define CLI_OPTIONS_H_

#include <istream>
#include <string>
#include <vector>

#include "cli/runner.h"
#include "cli/settlements.h"
#include "cli/steps.h"

namespace varno {
namespace cli {

// What one run of varnoctl is asked to do.
struct Invocation {
  bool help = false;
  // "identity": print the terminal identifier and its parts, run no step.
  bool identity = false;
  // "doctor": check the installation, run no step.
  bool doctor = false;
  // The --dir of doctor and settlements (before the command or after it),
  // ending in "/"; empty: the directory of the library.
  std::string directory;
  // doctor's --json: one JSON document instead of lines.
  bool doctor_json = false;
  // "settlements": read the settlement journal, run no step.
  bool settlements = false;
  SettlementsOptions settlements_options;
  // Empty: libvarnostandard.so in varnoctl's own directory.
  std::string library_path;
  RunOptions run;
  // Exit with 0 even when steps failed.
  bool ignore_failures = false;
  // The steps of every --script in order, then those of the command line,
  // with @FILE inputs already read.
  std::vector<Step> steps;
};

// Parses the words after the program name. Options come first; the first
// word that is not an option (or the word after "--") starts the steps.
// `standard_input` serves "--script -". On failure sets `error`.
bool ParseCommandLine(const std::vector<std::string>& words,
                      std::istream* standard_input, Invocation* invocation,
                      std::string* error);

// The text --help prints.
std::string HelpText();

}  // namespace cli
}  // namespace varno

#endif  // CLI_OPTIONS_H_
