#ifndef CLI_STEPS_H_
#define CLI_STEPS_H_

#include <string>
#include <vector>

namespace varno {
namespace cli {

// How varnoctl drives one export: the texts the HIS hands in, in the order
// of the export's arguments. Outputs and ignored arguments are supplied by the
// runner.
struct ExportShape {
  const char* name;
  std::vector<const char*> inputs;
  const char* summary;
};

// Every export of the library, in the order of the C header.
const std::vector<ExportShape>& ExportShapes();
// Null when `name` is no export.
const ExportShape* FindExport(const std::string& name);

// One call to make. `args` hold the input texts in UTF-8 (or raw bytes when
// conversion is off), already read from their files when given as @FILE.
struct Step {
  std::string name;
  std::vector<std::string> args;
  // Where the step came from, for messages: "argument 3", "session.txt:7".
  std::string origin;
};

// Splits command-line words into steps: every export name is followed by
// exactly as many words as the export takes inputs. On failure leaves
// `steps` untouched and sets `error`.
bool ParseWords(const std::vector<std::string>& words, int first_position,
                std::vector<Step>* steps, std::string* error);

// One step per line. Blank lines and lines whose first non-blank character
// is "#" are skipped. A line is the export name, then its inputs separated by
// blanks; an input may be written in double quotes (with \" and \\ inside)
// to hold blanks or to be empty. The last input is the rest of the line
// as it stands (without surrounding blanks), so a JSON request needs no
// quoting, unless it is one quoted word. `origin_name` prefixes the line
// numbers in messages. On failure leaves `steps` untouched and sets `error`.
bool ParseScript(const std::string& text, const std::string& origin_name,
                 std::vector<Step>* steps, std::string* error);

// Replaces every input of the form @FILE by the bytes of FILE; a relative
// FILE is taken from `base_directory` (empty: the working directory). "@@"
// at the start stands for a literal "@". On failure sets `error`.
bool ResolveFileArguments(const std::string& base_directory,
                          std::vector<Step>* steps, std::string* error);

}  // namespace cli
}  // namespace varno

#endif  // CLI_STEPS_H_
