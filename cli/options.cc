/*
 * Turns varnoctl's words into an Invocation. ParseCommandLine first runs ParseOptions over the
 * leading options, and --script already reads and parses script steps at that stage. The first
 * remaining word then picks identity, doctor or settlements, whose parser takes the rest;
 * otherwise the rest are parsed as steps and appended after the script's. All of this fills a
 * local Invocation that is moved into the caller's only on success, so a failed parse leaves
 * `*invocation` as it was. HelpText prints the usage, with one entry per export shape.
 */
#include "cli/options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/platform/files.h"
#include "common/platform/library.h"

namespace varno {
namespace cli {
namespace {

// Accepts only base-10 text that strtoll consumes to its end and that lies within [low, high].
// errno catches overflow beyond long long. For example, "12x" stops at 'x' and is refused, and "0"
// with low 1 is refused. Leading blanks are skipped by strtoll, but trailing ones are not.
bool ParseNumber(const std::string& text, long long low, long long high,
                 long long* value) {
  // Empty text must be refused here, because strtoll would return 0 with `end` already at the end
  // of the text, and that would pass the check below.
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size()) return false;
  if (parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// The part before the last slash: "dir/run.txt" gives "dir", "run.txt" gives "", and "/run.txt"
// also gives "".
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A folder given with --dir, ending in "/" as the library's own does.
std::string AsDirectory(std::string folder) {
  // back() needs a non-empty folder. Every caller checks that the value is not empty before
  // calling.
  if (folder.back() != '/') folder += '/';
  return folder;
}

// The words after "settlements".
bool ParseSettlements(const std::vector<std::string>& words, Invocation* parsed,
                      std::string* error) {
  // Steps read by an earlier --script cannot go with this command.
  if (!parsed->steps.empty()) {
    *error = "settlements takes no steps";
    return false;
  }
  SettlementsOptions& options = parsed->settlements_options;
  bool listing = false;
  for (size_t k = 0; k < words.size(); ++k) {
    const std::string& word = words[k];
    // An empty next word counts as no value, so "--dir ''" or "show ''" falls through to the error
    // below.
    const bool has_value = k + 1 < words.size() && !words[k + 1].empty();
    if (word == "-h" || word == "--help") {
      parsed->help = true;
    } else if (word == "--unknown") {
      // `listing` records any option that only makes sense for the list, so the check after the
      // loop can refuse it together with show.
      options.unknown_only = listing = true;
    } else if (word == "--json") {
      options.json = listing = true;
    } else if (word == "--since") {
      listing = true;
      // The date word is consumed even when it is bad, so the error can quote it. With no value at
      // all, the message names only the expected form.
      if (!has_value || !LocalMidnightMs(words[++k], &options.since_ms)) {
        *error = "--since needs a date YYYY-MM-DD" +
                 (has_value ? ", not \"" + words[k] + "\"" : std::string());
        return false;
      }
    } else if (word == "--dir" && has_value) {
      parsed->directory = AsDirectory(words[++k]);
    } else if (word == "show" && options.show_id == 0 && has_value) {
      long long id = 0;
      if (!ParseNumber(words[++k], 1, LLONG_MAX, &id)) {
        *error =
            "settlements show needs a row number, not \"" + words[k] + "\"";
        return false;
      }
      options.show_id = id;
    } else {
      *error =
          "settlements takes --unknown, --since YYYY-MM-DD, --json, --dir DIR "
          "or show N, not \"" +
          word + "\"";
      return false;
    }
  }
  // For example, "settlements show 3 --json" is parsed completely and then refused here.
  if (listing && options.show_id != 0) {
    *error = "settlements show N takes no --unknown, --since or --json";
    return false;
  }
  parsed->settlements = true;
  return true;
}

// Reads one script into `steps`. "-" reads all of standard input and is named "stdin" in
// ParseScript's messages. A file's own directory becomes the base for its @FILE inputs, while
// standard input resolves @FILE against an empty base, as the command line does. Nothing is
// appended unless both parsing and resolving succeed.
bool ReadScript(const std::string& path, std::istream* standard_input,
                std::vector<Step>* steps, std::string* error) {
  std::string text;
  std::string base;
  std::string origin = path;
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(*standard_input),
                std::istreambuf_iterator<char>());
    origin = "stdin";
  } else {
    if (!comm::platform::ReadFileBytes(path, &text)) {
      *error = "cannot read script " + path;
      return false;
    }
    base = DirectoryOf(path);
  }
  std::vector<Step> parsed;
  if (!ParseScript(text, origin, &parsed, error)) return false;
  if (!ResolveFileArguments(base, &parsed, error)) return false;
  steps->insert(steps->end(), parsed.begin(), parsed.end());
  return true;
}

// The options before the command or the first step, from words[*i] on;
// leaves `*i` at the first word that is not one.
bool ParseOptions(const std::vector<std::string>& words, size_t* i,
                  std::istream* standard_input, Invocation* parsed,
                  std::string* error) {
  // Takes the next word whatever it looks like, even one starting with "-", and advances `*i` past
  // it.
  auto value_of = [&](const std::string& option, std::string* value) {
    if (*i + 1 >= words.size()) {
      *error = option + " needs a value";
      return false;
    }
    *value = words[++*i];
    return true;
  };
  for (; *i < words.size(); ++*i) {
    const std::string& word = words[*i];
    std::string value;
    // "--" is consumed, so the word after it is taken as a command or a step even if it starts
    // with "-".
    if (word == "--") {
      ++*i;
      return true;
    } else if (word == "-h" || word == "--help") {
      parsed->help = true;
    } else if (word == "--lib") {
      if (!value_of(word, &value)) return false;
      if (value.empty()) {
        *error = "--lib needs a path";
        return false;
      }
      parsed->library_path = value;
    } else if (word == "--dir") {
      if (!value_of(word, &value)) return false;
      if (value.empty()) {
        *error = "--dir needs a path";
        return false;
      }
      parsed->directory = AsDirectory(value);
    } else if (word == "--script" || word == "-f") {
      // Each script is read as soon as its option is seen, so several --script options add their
      // steps in the order given, all before the command line's steps.
      if (!value_of(word, &value)) return false;
      if (!ReadScript(value, standard_input, &parsed->steps, error)) {
        return false;
      }
    } else if (word == "--result-size") {
      long long number = 0;
      if (!value_of(word, &value)) return false;
      // Any int is accepted, including 0 and negatives, which the help text says make the
      // result-taking calls fail.
      if (!ParseNumber(value, INT_MIN, INT_MAX, &number)) {
        *error = "--result-size needs a whole number, not \"" + value + "\"";
        return false;
      }
      parsed->run.result_size = static_cast<int>(number);
    } else if (word == "--buffer-size") {
      long long number = 0;
      if (!value_of(word, &value)) return false;
      // From 2 bytes to 1 << 30, which is 1073741824, as the message states.
      if (!ParseNumber(value, 2, 1LL << 30, &number)) {
        *error = "--buffer-size needs a number of bytes from 2 to 1073741824";
        return false;
      }
      parsed->run.buffer_size = static_cast<size_t>(number);
    } else if (word == "--no-convert") {
      parsed->run.convert = false;
    } else if (word == "-k" || word == "--keep-going") {
      parsed->run.keep_going = true;
    } else if (word == "--ignore-failures") {
      // --ignore-failures implies --keep-going, since running every step needs it.
      parsed->run.keep_going = true;
      parsed->ignore_failures = true;
    } else if (word.size() > 1 && word[0] == '-') {
      *error = "unknown option " + word;
      return false;
    } else {
      // Returns without advancing, so `*i` points at the command or the first step.
      return true;
    }
  }
  return true;
}

// The words after "identity".
bool ParseIdentity(const std::vector<std::string>& words, Invocation* parsed,
                   std::string* error) {
  // Both stray words and steps from a script make identity fail.
  if (!words.empty() || !parsed->steps.empty()) {
    *error = "identity takes no inputs and no steps";
    return false;
  }
  parsed->identity = true;
  return true;
}

// The words after "doctor".
bool ParseDoctor(const std::vector<std::string>& words, Invocation* parsed,
                 std::string* error) {
  if (!parsed->steps.empty()) {
    *error = "doctor takes no steps";
    return false;
  }
  // A --dir with no value, or with an empty one, is reported as an unexpected word.
  for (size_t k = 0; k < words.size(); ++k) {
    if (words[k] == "-h" || words[k] == "--help") {
      parsed->help = true;
    } else if (words[k] == "--json") {
      parsed->doctor_json = true;
    } else if (words[k] == "--dir" && k + 1 < words.size() &&
               !words[k + 1].empty()) {
      parsed->directory = AsDirectory(words[++k]);
    } else {
      *error =
          "doctor takes only --dir DIR and --json, not \"" + words[k] + "\"";
      return false;
    }
  }
  parsed->doctor = true;
  return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& words,
                      std::istream* standard_input, Invocation* invocation,
                      std::string* error) {
  Invocation parsed;
  size_t i = 0;
  if (!ParseOptions(words, &i, standard_input, &parsed, error)) return false;
  const std::vector<std::string> rest(words.begin() + i, words.end());

  using Command = bool (*)(const std::vector<std::string>&, Invocation*,
                           std::string*);
  // Built once on first use; a command is recognised only as the first word left after the
  // options.
  static const std::map<std::string, Command> commands{
      {"identity", &ParseIdentity},
      {"doctor", &ParseDoctor},
      {"settlements", &ParseSettlements},
  };
  const auto command =
      rest.empty() ? commands.end() : commands.find(rest.front());
  if (command != commands.end()) {
    if (!command->second(
            std::vector<std::string>(rest.begin() + 1, rest.end()), &parsed,
            error)) {
      return false;
    }
    *invocation = std::move(parsed);
    return true;
  }

  // --dir is allowed with no command only when nothing follows it either, in which case the
  // Invocation carries no steps.
  if (!parsed.directory.empty() && !rest.empty()) {
    *error =
        "--dir is for doctor and settlements; steps load the library "
        "--lib names";
    return false;
  }
  std::vector<Step> steps;
  // Positions count from 1 at the program name, as a shell user sees them.
  if (!ParseWords(rest, static_cast<int>(i) + 1, &steps, error)) return false;
  // An empty base makes @FILE on the command line relative to the current directory.
  if (!ResolveFileArguments(std::string(), &steps, error)) return false;
  // Appended after any steps already taken from scripts.
  parsed.steps.insert(parsed.steps.end(), steps.begin(), steps.end());
  *invocation = std::move(parsed);
  return true;
}

// The text around VARNO_LIBRARY_FILE is joined to its expansion by string-literal concatenation,
// so that macro must expand to a string literal.
std::string HelpText() {
  std::ostringstream text;
  text << R"(Usage: varnoctl [OPTION]... [STEP]...
       varnoctl identity
       varnoctl [--lib PATH] doctor [--dir DIR] [--json]
       varnoctl [--lib PATH | --dir DIR] settlements [--unknown]
                [--since YYYY-MM-DD] [--json]
       varnoctl [--lib PATH | --dir DIR] settlements show N

A command-line HIS: loads )" VARNO_LIBRARY_FILE("varnostandard") R"( the way a hospital information
system does (at run time, exports looked up by name) and calls its exports one
after another within this one process, so a login made by one step holds for
the next. For each step it prints its number, the export's name and return
code, then the outputs of a successful call or the error text of a failed one.

A step is an export name followed by its inputs:

)";
  // Each export shape gives one line of its name and inputs, with its summary indented beneath.
  for (const ExportShape& shape : ExportShapes()) {
    std::string line = "  " + std::string(shape.name);
    for (const char* input : shape.inputs) line += std::string(" ") + input;
    text << line << "\n      " << shape.summary << "\n";
  }
  text << R"(
  identity
      instead of steps: print the terminal identifier that the library sends
      with every login, then each of its parts (disk, cpu, board) with its
      value, the source it was read from and why that source was chosen. No
      library is loaded. Run it as two users, or on two machines, and compare.

  doctor [--dir DIR] [--json]
      instead of steps: check the installation the library sees (manifest,
      addresses, code pages, reader and certificate libraries, dialogs,
      folders, terminal identifier), one line per check. "varnoctl doctor
      --help" explains every line.

  settlements [--unknown] [--since YYYY-MM-DD] [--json]
      instead of steps: list the library's settlement journal, which keeps
      every settle_handle call (settle_journal in its manifest), oldest
      first: a header naming the journal's file, then one line per row with
      its number, local time, function, outcome as it reads now (a "sent"
      row whose process ended reads "unknown") and, when the request was
      kept, the patient's name, card and amount, then the cause. --unknown
      lists only the rows whose outcome is unknown: settle each with the
      centre before settling it again. --since lists from local midnight of
      that day. --json prints one JSON document with every column instead.
      The journal lies beside the library when this user may write there
      (and it is not under /usr), else in $XDG_STATE_HOME/varno: run this as
      the user who runs the HIS. It never makes a journal or changes a row.

  settlements show N
      row N with every column and its texts (request, reply, the HIS's error
      text) in the HIS's code page (his_code_page, else the locale's); the
      operator's password in the request is shown as ***.

An input written @FILE is replaced by the bytes of FILE (a request document,
say); write @@ for an input that starts with a literal @.

Options (before the first step; "--" ends them):
  --lib PATH          the library to load (default: )" VARNO_LIBRARY_FILE("varnostandard") R"( in
                      the directory of varnoctl). The library reads its
                      settings from its own directory, so point this at
                      a directory set up for the service you want to reach.
  --dir DIR           for doctor and settlements: the directory of the
                      library to look at, instead of that of --lib.
  --script FILE, -f FILE
                      run the steps of FILE, one per line, before those of
                      the command line; may be given more than once; "-"
                      reads standard input. In a script, blank lines and
                      lines starting with # are skipped; inputs are separated
                      by blanks and may be written in double quotes (\" and
                      \\ inside) to hold blanks or to be empty; the last input
                      is the rest of the line as it stands, so a JSON request
                      needs no quoting. @FILE in a script is relative to the
                      script's directory.
  --result-size N     the result buffer size handed to business_handle and
                      settle_handle (default 1048576). 0 or less makes every
                      such call fail with the library's size message.
  --buffer-size N     size of every other output buffer (default 65536). The
                      library writes those without knowing their size; the
                      bytes behind each buffer are watched, and a step whose
                      call wrote past its buffer counts as failed.
  --no-convert        pass inputs and print outputs as bytes, unchanged. By
                      default inputs are taken as UTF-8 and converted to the
                      library's code page (his_code_page in its manifest,
                      else the locale's: GBK under LC_ALL=zh_CN.GBK), and
                      outputs are converted back to UTF-8 for printing.
  -k, --keep-going    run the remaining steps after a failed one.
  --ignore-failures   run every step and exit with 0 whatever they return.
  -h, --help          print this text.

Exit status: 0 when every step returned 0; 1 when a step failed (varnoctl
stops at the first failed step unless told to keep going); 2 when the command
line, a script or the library could not be used. settlements: 0 when it
printed, 1 when there is no journal or no such row, 2 for a bad command line
(a date that is no day, say).

Example:
  LC_ALL=zh_CN.GBK varnoctl --lib demo/libvarnostandard.so \
      authorization ORG PASSWORD get_login_state get_funid_list ORG PASSWORD \
      business_handle @request.json cardno_exist 350200000000000001
)";
  return text.str();
}

}  // namespace cli
}  // namespace varno
