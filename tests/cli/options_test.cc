/*
 * Exercises the varnoctl command-line parser. ParseCommandLine fills an Invocation with the
 * library path, run settings, failure handling, the identity or settlements mode and the list of
 * steps, each tagged with where it came from. It reports a refusal as one error string. Scripts
 * are read from a file or from standard input, which the Parse helper supplies as a string stream.
 * HelpText is checked against the export table so that each export and option stays documented.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace varno {
namespace cli {
namespace {

using Words = std::vector<std::string>;

// Wraps the given text in a stream, so a script read from "-" gets fixed content; the default
// empty input leaves nothing to read.
bool Parse(const Words& words, Invocation* invocation, std::string* error,
           const std::string& input = std::string()) {
  std::istringstream standard_input(input);
  return ParseCommandLine(words, &standard_input, invocation, error);
}

TEST(ParseCommandLine, DefaultsSuitAHis) {
  Invocation invocation;
  std::string error;
  ASSERT_TRUE(Parse({"get_login_state"}, &invocation, &error)) << error;
  EXPECT_FALSE(invocation.help);
  EXPECT_TRUE(invocation.library_path.empty());
  // The defaults are 1 << 20, which is 1048576, for the result size and 64 * 1024, which is 65536
  // bytes, for the buffer.
  EXPECT_EQ(invocation.run.result_size, 1 << 20);
  EXPECT_EQ(invocation.run.buffer_size, 64u * 1024);
  EXPECT_TRUE(invocation.run.convert);
  EXPECT_FALSE(invocation.run.keep_going);
  EXPECT_FALSE(invocation.ignore_failures);
  ASSERT_EQ(invocation.steps.size(), 1u);
}

TEST(ParseCommandLine, OptionsBeforeSteps) {
  Invocation invocation;
  std::string error;
  // Options must come before the steps, and after "--" every word belongs to the steps, so
  // "--help" becomes an argument of cardno_exist rather than the help switch. A negative result
  // size is accepted as given.
  ASSERT_TRUE(Parse({"--lib", "/x/libvarnostandard.so", "--result-size", "-5",
                     "--buffer-size", "128", "--no-convert", "-k", "--",
                     "cardno_exist", "--help"},
                    &invocation, &error))
      << error;
  EXPECT_EQ(invocation.library_path, "/x/libvarnostandard.so");
  EXPECT_EQ(invocation.run.result_size, -5);
  EXPECT_EQ(invocation.run.buffer_size, 128u);
  EXPECT_FALSE(invocation.run.convert);
  EXPECT_TRUE(invocation.run.keep_going);
  EXPECT_FALSE(invocation.help);
  ASSERT_EQ(invocation.steps.size(), 1u);
  EXPECT_EQ(invocation.steps[0].args, (Words{"--help"}));
  // Origins count words from 1 and point at the step's export name: cardno_exist is the tenth
  // word, after nine option words including "--".
  EXPECT_EQ(invocation.steps[0].origin, "argument 10");
}

TEST(ParseCommandLine, IgnoringFailuresMeansGoingOn) {
  Invocation invocation;
  std::string error;
  ASSERT_TRUE(
      Parse({"--ignore-failures", "authenticate"}, &invocation, &error));
  EXPECT_TRUE(invocation.ignore_failures);
  // Ignoring failures turns on keep_going even though -k was not given.
  EXPECT_TRUE(invocation.run.keep_going);
}

TEST(ParseCommandLine, HelpNeedsNoSteps) {
  Invocation invocation;
  std::string error;
  ASSERT_TRUE(Parse({"--help"}, &invocation, &error));
  EXPECT_TRUE(invocation.help);
  EXPECT_TRUE(invocation.steps.empty());
}

TEST(ParseCommandLine, IdentityInsteadOfSteps) {
  Invocation invocation;
  std::string error;
  ASSERT_TRUE(Parse({"identity"}, &invocation, &error)) << error;
  EXPECT_TRUE(invocation.identity);
  EXPECT_TRUE(invocation.steps.empty());
  // After a step it is no command of its own but an unknown export.
  EXPECT_FALSE(Parse({"get_login_state", "identity"}, &invocation, &error));
  EXPECT_EQ(error, "argument 2: unknown export \"identity\"");
  // Steps read from a script on standard input still count as steps, so identity is refused with
  // the same message it gets when a step follows it on the command line.
  EXPECT_FALSE(Parse({"--script", "-", "identity"}, &invocation, &error,
                     "get_login_state\n"));
  EXPECT_EQ(error, "identity takes no inputs and no steps");
}

TEST(ParseCommandLine, RefusesBadOptions) {
  struct Case {
    Words words;
    std::string error;
  };
  // "99999999999" is refused even though it is all digits, so the result size has an upper bound.
  // The buffer size must lie between 2 and 1073741824 bytes.
  const Case cases[] = {
      {{"--lib"}, "--lib needs a value"},
      {{"--lib", ""}, "--lib needs a path"},
      {{"--result-size", "1k"},
       "--result-size needs a whole number, not \"1k\""},
      {{"--result-size", "99999999999"},
       "--result-size needs a whole number, not \"99999999999\""},
      {{"--buffer-size", "1"},
       "--buffer-size needs a number of bytes from 2 to 1073741824"},
      {{"--verbose", "get_login_state"}, "unknown option --verbose"},
      {{"--script", VARNO_FIXTURE_DIR "/cli/none.txt"},
       "cannot read script " VARNO_FIXTURE_DIR "/cli/none.txt"},
      {{"get_login_state", "login"}, "argument 2: unknown export \"login\""},
      {{"identity", "get_login_state"},
       "identity takes no inputs and no steps"},
  };
  for (const Case& c : cases) {
    Invocation invocation;
    std::string error;
    EXPECT_FALSE(Parse(c.words, &invocation, &error)) << c.words[0];
    EXPECT_EQ(error, c.error);
  }
}

TEST(ParseCommandLine, SettlementsInsteadOfSteps) {
  struct Case {
    Words words;
    std::string directory;
    bool unknown_only;
    bool json;
    long long show_id;
  };
  // The directory always ends in a slash, whether or not it was given with one. --dir may come
  // before or after settlements, and --lib alone leaves the directory empty. A show_id of 0 means
  // no single row was asked for.
  const Case cases[] = {
      {{"settlements"}, "", false, false, 0},
      {{"--dir", "/opt/his", "settlements", "--unknown"},
       "/opt/his/",
       true,
       false,
       0},
      {{"settlements", "--dir", "/opt/his/", "--json"},
       "/opt/his/",
       false,
       true,
       0},
      {{"--lib", "/opt/his/libvarnostandard.so", "settlements", "show", "12"},
       "",
       false,
       false,
       12},
      {{"settlements", "--dir", "/opt/his", "show", "7"},
       "/opt/his/",
       false,
       false,
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    Invocation invocation;
    std::string error;
    ASSERT_TRUE(Parse(c.words, &invocation, &error)) << error;
    EXPECT_TRUE(invocation.settlements);
    EXPECT_TRUE(invocation.steps.empty());
    EXPECT_EQ(invocation.directory, c.directory);
    EXPECT_EQ(invocation.settlements_options.unknown_only, c.unknown_only);
    EXPECT_EQ(invocation.settlements_options.json, c.json);
    EXPECT_EQ(invocation.settlements_options.show_id, c.show_id);
  }

  struct Refusal {
    Words words;
    std::string error;
  };
  // Row numbers start at 1, show N rules out the list filters, and --dir is refused once the
  // invocation runs steps.
  const Refusal refused[] = {
      {{"settlements", "--since"}, "--since needs a date YYYY-MM-DD"},
      {{"settlements", "show", "0"},
       "settlements show needs a row number, not \"0\""},
      {{"settlements", "--unknown", "show", "3"},
       "settlements show N takes no --unknown, --since or --json"},
      {{"settlements", "list"},
       "settlements takes --unknown, --since YYYY-MM-DD, --json, --dir DIR "
       "or show N, not \"list\""},
      {{"--dir", "/opt/his", "get_login_state"},
       "--dir is for doctor and settlements; steps load the library --lib "
       "names"},
  };
  for (const Refusal& c : refused) {
    Invocation invocation;
    std::string error;
    EXPECT_FALSE(Parse(c.words, &invocation, &error)) << c.words.back();
    EXPECT_EQ(error, c.error);
  }
}

TEST(ParseCommandLine, ScriptStepsComeFirstWithTheirFilesRead) {
  Invocation invocation;
  std::string error;
  ASSERT_TRUE(
      Parse({"--script", VARNO_FIXTURE_DIR "/cli/session.txt", "authenticate"},
            &invocation, &error))
      << error;
  // The script's four steps come first, and the command-line authenticate is appended after them
  // at index 4.
  ASSERT_EQ(invocation.steps.size(), 5u);
  // A script argument can hold non-ASCII text and an embedded space.
  EXPECT_EQ(invocation.steps[0].args, (Words{"机构A", "pass word"}));
  EXPECT_EQ(invocation.steps[2].name, "business_handle");
  // @request.json is found beside the script, not in the working directory.
  EXPECT_EQ(invocation.steps[2].args[0].substr(0, 9), "{\"funid\":");
  // Inside a script, an origin is the script path and its line number, so a failing step can be
  // traced to its line.
  EXPECT_EQ(invocation.steps[2].origin, VARNO_FIXTURE_DIR "/cli/session.txt:5");
  EXPECT_EQ(invocation.steps[3].args, (Words{"350200"}));
  EXPECT_EQ(invocation.steps[4].name, "authenticate");
}

TEST(ParseCommandLine, ScriptFromStandardInput) {
  Invocation invocation;
  std::string error;
  ASSERT_TRUE(Parse({"-f", "-"}, &invocation, &error,
                    "get_login_state\nauthorization_by_pwd u p\n"))
      << error;
  ASSERT_EQ(invocation.steps.size(), 2u);
  // Steps read from standard input are named "stdin" in origins, with lines counted from 1.
  EXPECT_EQ(invocation.steps[1].origin, "stdin:2");
}

TEST(HelpText, DocumentsEveryExportAndOption) {
  const std::string help = HelpText();
  for (const ExportShape& shape : ExportShapes()) {
    // Each export name must appear with two spaces before it, not just somewhere inside another
    // word.
    EXPECT_NE(help.find(std::string("  ") + shape.name), std::string::npos)
        << shape.name;
  }
  for (const char* option :
       {"--lib", "--script", "--result-size", "--buffer-size", "--no-convert",
        "--keep-going", "--ignore-failures", "--help", "Exit status",
        "varnoctl identity", "--dir", "settlements show N", "--unknown",
        "--since"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace cli
}  // namespace varno
