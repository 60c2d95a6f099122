/*
 * Tests how export steps are read from command-line words and from script text, the table of
 * export shapes, and how @file inputs are resolved. ParseWords splits words by each export's input
 * count and tags each step with the argument number its name came from. ParseScript reads one step
 * per line with quoting and tags steps with name:line. ResolveFileArguments replaces @name inputs
 * with file contents read relative to a base directory. On failure, ParseWords and ParseScript
 * name the origin of the fault and leave the step list as it was.
 */
#include "cli/steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varno {
namespace cli {
namespace {

using Words = std::vector<std::string>;

TEST(ExportShapes, KnowsEveryExportOnce) {
  const Words names = {"authorization",
                       "business_handle",
                       "settle_handle",
                       "authenticate",
                       "read_cardnum",
                       "read_cardnum_and_name",
                       "get_login_state",
                       "get_funid_list",
                       "auth_by_org_and_user",
                       "auth_and_get_authcode",
                       "authorization_by_pwd",
                       "cardno_exist",
                       "ec_decode"};
  // The count must match as well as each lookup, so the table holds no names beyond these.
  ASSERT_EQ(ExportShapes().size(), names.size());
  for (const std::string& name : names) {
    EXPECT_NE(FindExport(name), nullptr) << name;
  }
  // Lookup is case-sensitive, and an empty name finds nothing.
  EXPECT_EQ(FindExport("Authorization"), nullptr);
  EXPECT_EQ(FindExport(""), nullptr);
}

TEST(ParseWords, SplitsByEachExportsInputs) {
  std::vector<Step> steps;
  std::string error;
  // Origins count words from the start number 1: authorization is word 1, get_login_state word 4
  // after ORG and PWD, and get_funid_list word 5.
  ASSERT_TRUE(ParseWords(
      {"authorization", "ORG", "PWD", "get_login_state", "get_funid_list",
       "ORG", "PWD", "business_handle", "{\"funid\":\"F\"}",
       "auth_by_org_and_user", "o", "p", "u", "q"},
      1, &steps, &error))
      << error;
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0].name, "authorization");
  EXPECT_EQ(steps[0].args, (Words{"ORG", "PWD"}));
  EXPECT_EQ(steps[0].origin, "argument 1");
  EXPECT_TRUE(steps[1].args.empty());
  EXPECT_EQ(steps[1].origin, "argument 4");
  EXPECT_EQ(steps[2].origin, "argument 5");
  EXPECT_EQ(steps[3].args, (Words{"{\"funid\":\"F\"}"}));
  EXPECT_EQ(steps[4].args, (Words{"o", "p", "u", "q"}));
}

TEST(ParseWords, InputsMayLookLikeExportNamesOrBeEmpty) {
  std::vector<Step> steps;
  std::string error;
  ASSERT_TRUE(
      ParseWords({"authorization", "get_login_state", ""}, 1, &steps, &error));
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].args, (Words{"get_login_state", ""}));
}

TEST(ParseWords, RejectsWithoutTouchingSteps) {
  struct Case {
    Words words;
    std::string error;
  };
  // Each error names the word where the failing step's name stood. For example, cardno_exist at
  // word 2 has no words left after it, so 0 are given.
  const Case cases[] = {
      {{"get_login_state", "nonsense"},
       "argument 2: unknown export \"nonsense\""},
      {{"authorization", "ORG"},
       "argument 1: authorization takes 2 input(s), 1 given"},
      {{"get_login_state", "cardno_exist"},
       "argument 2: cardno_exist takes 1 input(s), 0 given"},
  };
  for (const Case& c : cases) {
    // Starting with one element shows that a failure neither appends nor clears.
    std::vector<Step> steps(1);
    std::string error;
    EXPECT_FALSE(ParseWords(c.words, 1, &steps, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(steps.size(), 1u);
  }
}

TEST(ParseScript, ReadsOneStepPerLine) {
  const std::string script =
      "# session\n"
      "\n"
      "   authorization  机构A   \"pass word\"  \r\n"
      "get_login_state\n"
      "business_handle {\"funid\": \"F01\", \"data\": {\"a\": \"b c\"}}  \n"
      "cardno_exist \"\"\n"
      "\tauth_by_org_and_user o \"p \\\"q\\\" \\\\\" u last input";
  std::vector<Step> steps;
  std::string error;
  ASSERT_TRUE(ParseScript(script, "s.txt", &steps, &error)) << error;
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0].origin, "s.txt:3");
  EXPECT_EQ(steps[0].args, (Words{"机构A", "pass word"}));
  EXPECT_EQ(steps[1].name, "get_login_state");
  EXPECT_EQ(steps[2].args,
            (Words{"{\"funid\": \"F01\", \"data\": {\"a\": \"b c\"}}"}));
  EXPECT_EQ(steps[3].args, (Words{""}));
  EXPECT_EQ(steps[4].args, (Words{"o", "p \"q\" \\", "u", "last input"}));
  EXPECT_EQ(steps[4].origin, "s.txt:7");
}

TEST(ParseScript, LastInputKeepsQuotesThatDoNotWrapIt) {
  std::vector<Step> steps;
  std::string error;
  // The last input is unquoted only when one pair of quotes wraps all of it, so "\"a\" b" is kept
  // as written and "\"x\"" becomes x.
  ASSERT_TRUE(ParseScript("cardno_exist \"a\" b\nec_decode \"x\"\n", "s",
                          &steps, &error));
  EXPECT_EQ(steps[0].args, (Words{"\"a\" b"}));
  EXPECT_EQ(steps[1].args, (Words{"x"}));
}

TEST(ParseScript, NamesTheLineOfTheFirstFault) {
  struct Case {
    std::string script;
    std::string error;
  };
  // Errors carry the name and line of the first bad line. A closing quote must be followed by a
  // blank, and an export with no inputs rejects any text after its name.
  const Case cases[] = {
      {"get_login_state\nlogin x y\n", "s:2: unknown export \"login\""},
      {"authorization ORG\n", "s:1: authorization takes 2 input(s), 1 given"},
      {"authorization \"ORG PWD\n", "s:1: unterminated quoted input"},
      {"authorization \"ORG\"PWD x\n",
       "s:1: a quoted input must be followed by a blank"},
      {"get_login_state now\n",
       "s:1: get_login_state takes no input, found "
       "\"now\""},
  };
  for (const Case& c : cases) {
    std::vector<Step> steps;
    std::string error;
    EXPECT_FALSE(ParseScript(c.script, "s", &steps, &error)) << c.script;
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(steps.empty());
  }
}

TEST(ResolveFileArguments, ReadsFilesRelativeToTheBase) {
  std::vector<Step> steps(1);
  steps[0].name = "authorization";
  steps[0].args = {"@request.json", "@@literal"};
  std::string error;
  // "@name" is read relative to the base with its final line feed kept, and "@@" leaves a literal
  // input that starts with one "@".
  ASSERT_TRUE(ResolveFileArguments(VARNO_FIXTURE_DIR "/cli", &steps, &error))
      << error;
  EXPECT_EQ(steps[0].args[0],
            "{\"funid\":\"F01\",\"usr\":\"机构A\",\"pwd\":\"p\",\"data\":{"
            "\"aac003\":\"张三\"}}\n");
  EXPECT_EQ(steps[0].args[1], "@literal");

  // An absolute path after "@" is read as given, whatever the base.
  steps[0].args = {"@" VARNO_FIXTURE_DIR "/cli/request.json", "plain"};
  ASSERT_TRUE(ResolveFileArguments("/nowhere", &steps, &error)) << error;
  EXPECT_EQ(steps[0].args[0].substr(0, 10), "{\"funid\":\"");
  EXPECT_EQ(steps[0].args[1], "plain");
}

TEST(ResolveFileArguments, FailsOnMissingOrEmptyNames) {
  // A bare "@" and a file that is not there both fail, and the error starts with the step's
  // origin.
  for (const char* arg : {"@", "@no-such-file.json"}) {
    std::vector<Step> steps(1);
    steps[0].origin = "argument 2";
    steps[0].args = {arg};
    std::string error;
    EXPECT_FALSE(
        ResolveFileArguments(VARNO_FIXTURE_DIR "/cli", &steps, &error));
    EXPECT_EQ(error.rfind("argument 2: ", 0), 0u) << error;
  }
}

}  // namespace
}  // namespace cli
}  // namespace varno
