/*
 * Turns command-line words and script text into steps, checking each step's export name against a
 * fixed table of export shapes and its input count against that shape. A script line names an
 * export, then its inputs; the last input takes the rest of the line. ParseWords and ParseScript
 * append to `steps` only after every step has parsed, so on failure `steps` is left as it was.
 * ResolveFileArguments works on parsed steps and replaces each @FILE input with the bytes of that
 * file.
 */
#include "cli/steps.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/platform/files.h"

namespace varno {
namespace cli {
namespace {

// '\r' counts as a blank, so a script with CRLF line ends loses the carriage return at the end of
// each line. '\n' is not a blank because ParseScript already splits lines on it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

size_t SkipBlanks(const std::string& line, size_t at) {
  while (at < line.size() && IsBlank(line[at])) ++at;
  return at;
}

// Reads a double-quoted word starting at `at` (on the quote). Sets `end` to
// the position after the closing quote.
bool ReadQuoted(const std::string& line, size_t at, std::string* word,
                size_t* end, std::string* error) {
  std::string text;
  // A backslash escapes only a quote or another backslash; any other backslash is kept as it
  // stands. For example, "a\"b\\c\d" reads as a"b\c\d.
  for (size_t i = at + 1; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      *word = std::move(text);
      *end = i + 1;
      return true;
    }
    if (c == '\\' && i + 1 < line.size() &&
        (line[i + 1] == '"' || line[i + 1] == '\\')) {
      c = line[++i];
    }
    text += c;
  }
  *error = "unterminated quoted input";
  return false;
}

bool ReadWord(const std::string& line, size_t at, std::string* word,
              size_t* end, std::string* error) {
  // Precondition: `at` is inside the line. ParseLine checks `at >= line.size()` before each call.
  if (line[at] == '"') {
    if (!ReadQuoted(line, at, word, end, error)) return false;
    // Rejects text glued to a closing quote, such as "ab"c, rather than joining it to the word.
    if (*end < line.size() && !IsBlank(line[*end])) {
      *error = "a quoted input must be followed by a blank";
      return false;
    }
    return true;
  }
  // An unquoted word runs to the next blank, and any quotes inside it are kept.
  size_t stop = at;
  while (stop < line.size() && !IsBlank(line[stop])) ++stop;
  *word = line.substr(at, stop - at);
  *end = stop;
  return true;
}

// The last input: one quoted word filling the rest of the line, or the rest
// of the line as it stands.
bool ReadRest(const std::string& line, size_t at, std::string* word,
              std::string* error) {
  // Only trailing blanks are trimmed here; the caller has already skipped the leading ones.
  size_t stop = line.size();
  while (stop > at && IsBlank(line[stop - 1])) --stop;
  std::string rest = line.substr(at, stop - at);
  if (!rest.empty() && rest[0] == '"') {
    std::string quoted;
    size_t end = 0;
    std::string quote_error;
    // The quotes are removed only when one quoted word fills the whole rest of the line. Otherwise
    // the text passes raw, quotes included, and this never fails. So {"a":1} or "x" y stays
    // unchanged, and an unterminated quote is not an error here.
    if (ReadQuoted(rest, 0, &quoted, &end, &quote_error) &&
        end == rest.size()) {
      *word = std::move(quoted);
      return true;
    }
  }
  *word = std::move(rest);
  return true;
}

bool ParseLine(const std::string& line, Step* step, std::string* error) {
  size_t at = SkipBlanks(line, 0);
  size_t end = at;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  // The export name is the first non-blank word of the line.
  step->name = line.substr(at, end - at);
  const ExportShape* shape = FindExport(step->name);
  if (shape == nullptr) {
    *error = "unknown export \"" + step->name + "\"";
    return false;
  }
  size_t wanted = shape->inputs.size();
  at = SkipBlanks(line, end);
  for (size_t i = 0; i < wanted; ++i) {
    if (at >= line.size()) {
      *error = step->name + " takes " + std::to_string(wanted) + " input(s), " +
               std::to_string(i) + " given";
      return false;
    }
    std::string word;
    // The last input takes the rest of the line, so a REQUEST containing blanks needs no quotes.
    if (i + 1 == wanted) {
      if (!ReadRest(line, at, &word, error)) return false;
      at = line.size();
    } else {
      if (!ReadWord(line, at, &word, &end, error)) return false;
      at = SkipBlanks(line, end);
    }
    step->args.push_back(std::move(word));
  }
  // This can only be reached when the export takes zero inputs, because reading a last input sets
  // `at` to the line's end.
  if (at < line.size()) {
    *error = step->name + " takes no input, found \"" + line.substr(at) + "\"";
    return false;
  }
  return true;
}

}  // namespace

const std::vector<ExportShape>& ExportShapes() {
  static const std::vector<ExportShape> shapes = {
      {"authorization",
       {"ORG", "ORG_PASSWORD"},
       "log the organisation and its operator in"},
      {"business_handle",
       {"REQUEST"},
       "post a business request; prints the service's reply"},
      {"settle_handle",
       {"REQUEST"},
       "post a settlement request; prints the settlement service's reply"},
      {"authenticate", {}, "not available; always fails with a fixed text"},
      {"read_cardnum", {}, "read the card number from the card reader"},
      {"read_cardnum_and_name",
       {},
       "read the card number and the holder's name"},
      {"get_login_state", {}, "prints 1 when an operator is logged in, else 0"},
      {"get_funid_list",
       {"ORG", "ORG_PASSWORD"},
       "prints the functions the organisation may call, each followed by |"},
      {"auth_by_org_and_user",
       {"ORG", "ORG_PASSWORD", "USER", "PASSWORD"},
       "log the organisation and the given operator in"},
      {"auth_and_get_authcode",
       {},
       "not available; always fails with a fixed text"},
      {"authorization_by_pwd",
       {"USER", "PASSWORD"},
       "log an operator in with a password"},
      {"cardno_exist",
       {"CARD_NUMBER"},
       "ask the service whether the card number is known"},
      {"ec_decode",
       {"REQUEST"},
       "decode the electronic certificate of a request; prints the request"},
  };
  return shapes;
}

// Linear search. The returned pointer points into the static table, so it stays valid for the life
// of the program.
const ExportShape* FindExport(const std::string& name) {
  for (const ExportShape& shape : ExportShapes()) {
    if (name == shape.name) return &shape;
  }
  return nullptr;
}

// Each word is one input, so an input may contain blanks. Origins count from `first_position`:
// with 3 and the words get_login_state cardno_exist 123, the origins are "argument 3" and
// "argument 4".
bool ParseWords(const std::vector<std::string>& words, int first_position,
                std::vector<Step>* steps, std::string* error) {
  std::vector<Step> parsed;
  size_t i = 0;
  while (i < words.size()) {
    Step step;
    step.name = words[i];
    step.origin = "argument " + std::to_string(first_position + i);
    const ExportShape* shape = FindExport(step.name);
    if (shape == nullptr) {
      *error = step.origin + ": unknown export \"" + step.name + "\"";
      return false;
    }
    ++i;
    size_t wanted = shape->inputs.size();
    // No underflow here, because `i` never exceeds `words.size()`.
    if (words.size() - i < wanted) {
      *error = step.origin + ": " + step.name + " takes " +
               std::to_string(wanted) + " input(s), " +
               std::to_string(words.size() - i) + " given";
      return false;
    }
    step.args.assign(words.begin() + i, words.begin() + i + wanted);
    i += wanted;
    parsed.push_back(std::move(step));
  }
  steps->insert(steps->end(), parsed.begin(), parsed.end());
  return true;
}

bool ParseScript(const std::string& text, const std::string& origin_name,
                 std::vector<Step>* steps, std::string* error) {
  std::vector<Step> parsed;
  size_t line_number = 0;
  size_t start = 0;
  // A last line without a '\n' is still read, and a trailing '\n' adds no empty line.
  // `line_number` also counts the skipped lines, so each origin names the real line of the text.
  while (start < text.size()) {
    size_t stop = text.find('\n', start);
    if (stop == std::string::npos) stop = text.size();
    std::string line = text.substr(start, stop - start);
    start = stop + 1;
    ++line_number;
    size_t first = SkipBlanks(line, 0);
    // '#' marks a comment only as the first non-blank character of a line, never in the middle of
    // one.
    if (first == line.size() || line[first] == '#') continue;
    Step step;
    step.origin = origin_name + ":" + std::to_string(line_number);
    std::string line_error;
    if (!ParseLine(line, &step, &line_error)) {
      *error = step.origin + ": " + line_error;
      return false;
    }
    parsed.push_back(std::move(step));
  }
  steps->insert(steps->end(), parsed.begin(), parsed.end());
  return true;
}

bool ResolveFileArguments(const std::string& base_directory,
                          std::vector<Step>* steps, std::string* error) {
  for (Step& step : *steps) {
    for (std::string& arg : step.args) {
      // "@@x" becomes the literal input "@x" and is not read from a file.
      if (arg.empty() || arg[0] != '@') continue;
      if (arg.compare(0, 2, "@@") == 0) {
        arg.erase(0, 1);
        continue;
      }
      std::string path = arg.substr(1);
      if (path.empty()) {
        *error = step.origin + ": \"@\" needs a file name";
        return false;
      }
      // A relative path is joined to `base_directory`, adding a "/" when it is missing. For
      // example, "scripts" and @req.json give scripts/req.json. An absolute path, or an empty
      // base, is used as it stands.
      if (path[0] != '/' && !base_directory.empty()) {
        path =
            base_directory + (base_directory.back() == '/' ? "" : "/") + path;
      }
      std::string bytes;
      if (!comm::platform::ReadFileBytes(path, &bytes)) {
        *error = step.origin + ": cannot read " + path;
        return false;
      }
      // The file's bytes replace the input unchanged, including any trailing line feed.
      arg = std::move(bytes);
    }
  }
  return true;
}

}  // namespace cli
}  // namespace varno
