// The scenario check of the service simulator: what a scenario may hold, and
// how a mistake in it is named.

#include "sim/service/scenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/service/fault.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a missing or unreadable file gives an empty string rather
// than an error, which is why callers assert the text is not empty.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SimScenario, MistakesAreNamedWithTheirPlaceAndTheNearestKey) {
  const struct {
    const char* scenario;
    const char* error;
  } cases[] = {
      {R"({"users":[{"account":"a"},{"account":"b"},
                    {"account":"c","pasword":"x"}]})",
       R"(unknown key "pasword" at users[2].pasword; did you mean "password"?)"},
      {R"({"Field_Key":"k"})",
       R"(unknown key "Field_Key"; did you mean "field_key"?)"},
      {R"({"plainfields":true})",
       R"(unknown key "plainfields"; did you mean "plain_fields"?)"},
      // A member of another level: the known ones here, and where it belongs.
      {R"({"dealy_ms":100})",
       R"(unknown key "dealy_ms"; known here: organisations users cards )"
       R"(certificates reviews check_authcode field_key plain_fields replies )"
       R"(faults; "delay_ms" is a member of each fault (member of faults, or )"
       R"(POST /_sim/faults))"},
      {R"({"organisations":[{"account":"o","funlist":[{"bkeb23":"F1"},
          {"bkeb23":"F2","bka55":"x"}]}]})",
       R"(unknown key "bka55" at organisations[0].funlist[1].bka55; )"
       R"(did you mean "bka554"?)"},
      {R"({"organisations":[{"acount":"o"}]})",
       R"(unknown key "acount" at organisations[0].acount; )"
       R"(did you mean "account"?)"},
      {R"({"certificates":[{"idcode":"E","identiy":{"aac003":"x"}}]})",
       R"(unknown key "identiy" at certificates[0].identiy; )"
       R"(did you mean "identity"?)"},
      {R"({"reviews":[{"bke724":"*","caus":""}]})",
       R"(unknown key "caus" at reviews[0].caus; did you mean "cause"?)"},
      {R"({"replies":{"F04.10.04.05":{"fualt":"x"}}})",
       R"(unknown key "fualt" at replies["F04.10.04.05"].fualt; )"
       R"(did you mean "fault"?)"},
      {R"({"faults":[{"funid":"F1","delay_ms":5},{"funid":"F2","dealy_ms":5}]})",
       R"(unknown key "dealy_ms" at faults[1].dealy_ms; )"
       R"(did you mean "delay_ms"?)"},
      // Person data on a card is free, so its number must be there.
      {R"({"cards":[{"aaz500":"C1"},{"aaz50":"C2","aac003":"x"}]})",
       R"(cards[1] has no aaz500; is "aaz50" a misspelling of it?)"},
      {R"({"check_authcode":"yes"})", "check_authcode must be true or false"},
      {R"({"users":[{"account":"u","face":1}]})",
       "users[0].face must be true or false"},
      {R"({"users":{"account":"u"}})", "users must be an array"},
      {R"({"users":["u"]})", "users[0] must be a JSON object"},
      {R"({"organisations":[{"funlist":{"bkeb23":"F1"}}]})",
       "organisations[0].funlist must be an array"},
      {R"({"replies":{"yb01":{"raw":"x","fault":"y"}}})",
       R"(replies.yb01 mixes "raw" with "fault"; an answer takes one form)"},
      {R"({"replies":{"yb01":{"flag":"0","reply":{}}}})",
       R"(replies.yb01 mixes reply members (flag, cause, data) with )"
       R"("reply"; an answer takes one form)"},
      {R"({"replies":{"yb01":"busy"}})", "replies.yb01 must be a JSON object"},
      {R"({"faults":[{"funid":"F1","delay_ms":-1}]})",
       "faults[0]: fault member delay_ms must be an integer in [0, 3600000]"},
      {R"([])", "the scenario must be a JSON object"},
      // Canned answers that could not be sent as written.
      {R"({"replies":{"yb04.07.01.04":{"flag":"1","status":99999}}})",
       R"(replies["yb04.07.01.04"].status must be an HTTP status from 100 )"
       R"(to 599)"},
      {R"({"replies":{"yb01":{"raw":"x","status":99}}})",
       "replies.yb01.status must be an HTTP status from 100 to 599"},
      {R"({"replies":{"yb01":{"raw":"x","status":600}}})",
       "replies.yb01.status must be an HTTP status from 100 to 599"},
      {R"({"replies":{"yb01":{"raw_base64":"not base64!"}}})",
       "replies.yb01.raw_base64 is not base64"},
      {R"({"replies":{"yb01":{"raw_base64":"/w="}}})",
       "replies.yb01.raw_base64 is not base64"},
      {R"({"replies":{"yb01":{"raw_base64":"/w==/w=="}}})",
       "replies.yb01.raw_base64 is not base64"},
      {R"({"faults":[{"funid":"F1"},{"funid":"F2","body_base64":"@@@@"}]})",
       "faults[1]: fault member body_base64 is not base64"},
  };
  // The whole message is compared, so any change of wording or of key order in the "known here"
  // list fails the matching case.
  for (const auto& c : cases) {
    Json::Value scenario;
    std::string error;
    // A fresh value and error string per case; on failure only the error text is checked, never
    // what was written into the scenario.
    EXPECT_FALSE(sim::ParseScenario(c.scenario, &scenario, &error))
        << c.scenario;
    EXPECT_EQ(error, c.error) << c.scenario;
  }
}

// Free members stand only where the service hands data out as it is.
TEST(SimScenario, PersonDataCertificateContentsAndCannedBodiesAreFree) {
  // These must pass although they hold members the check does not name. The free places are person
  // data on cards, certificate identity and data, canned reply bodies, and data of another shape.
  // The last scenario marks the edges: statuses 100 and 599 pass where 99 and 600 fail above.
  // Base64 with CRLF breaks, or empty, passes where "/w=" and "/w==/w==" fail.
  const char* const scenarios[] = {
      R"({"cards":[{"aaz500":"C1","aac003":"王五","anything":{"x":1}}]})",
      R"({"certificates":[{"idcode":"E","identity":{"whatever":1},
                           "data":{"photo":"P","nested":{"a":[1]}}}]})",
      R"({"replies":{"yb01":{"reply":{"flag":"1","extra":2}},
                     "yb02":{"flag":"0","cause":"c","data":{"any":1}},
                     "yb03":{"raw_base64":"/w==","status":500,
                             "set_cookie":"a=b"}}})",
      // A HIS test feeds its reader a data member of another shape.
      R"({"replies":{"yb01":{"flag":"1","data":"0"},
                     "yb02":{"flag":"1","data":["usernm"]}}})",
      R"({"organisations":[{"account":"o","funlist":"not a list"}]})",
      R"({"faults":[{"funid":"yb01","path":"/settle","count":0,
                     "delay_ms":10,"close":true}]})",
      // The lowest and highest statuses, base64 as the system writes it
      // (line breaks) and without padding to add.
      R"({"replies":{"yb01":{"raw_base64":"AAAA\r\n/w==","status":100},
                     "yb02":{"raw_base64":"AAAA","status":599},
                     "yb03":{"raw_base64":""}},
          "faults":[{"body_base64":"/w==","status":503}]})",
      "{}",
  };
  // The error is printed with the text, so a scenario wrongly rejected names the reason the check
  // gave.
  for (const char* text : scenarios) {
    Json::Value scenario;
    std::string error;
    EXPECT_TRUE(sim::ParseScenario(text, &scenario, &error))
        << text << ": " << error;
  }
}

// The installable examples and the scenarios the tests load all pass.
TEST(SimScenario, EveryScenarioFileInTheTreeLoads) {
  const fs::path root(VARNO_SOURCE_DIR);
  std::vector<fs::path> files;
  // Takes every entry of sim/scenarios whatever its extension, so any file placed there must be a
  // valid scenario; the iterator throws if the directory is missing.
  for (const auto& entry : fs::directory_iterator(root / "sim/scenarios")) {
    files.push_back(entry.path());
  }
  // The listing alone would pass with fewer files, so the four installable examples are required
  // by name.
  for (const char* example : {"demo", "refusal", "slow", "fault"}) {
    EXPECT_TRUE(
        fs::exists(root / "sim/scenarios" / (std::string(example) + ".json")))
        << example;
  }
  // Fixtures loaded by other suites are checked here too, so a stricter check that breaks one of
  // them fails in this suite with its file and reason.
  for (const char* fixture :
       {"sim/basic.json", "sim/declaration.json", "sim/tool.json",
        "certificate/scenario.json", "cardreader/service.json",
        "standard/e2e/scenario.json", "standard/dialogs/scenario.json",
        "standard/servicer/scenario.json"}) {
    files.push_back(root / "tests/fixtures" / fixture);
  }
  files.push_back(root / "bench/business/scenario.json");
  for (const fs::path& file : files) {
    const std::string text = ReadText(file);
    // Empty text means the file could not be read; asserting stops before ParseScenario is given
    // nothing, which would fail with a less telling message.
    ASSERT_FALSE(text.empty()) << file;
    Json::Value scenario;
    std::string error;
    EXPECT_TRUE(sim::ParseScenario(text, &scenario, &error))
        << file << ": " << error;
  }
}

// The control request takes one fault without a place; in an array each is
// named by its index.
TEST(SimScenario, FaultMembersAreCheckedByName) {
  // One fault as the control request sends it, with a misspelled delay_ms; ParseFault takes the
  // place to prefix to member names as its second argument.
  Json::Value fault;
  fault["dealy_ms"] = 100;
  sim::Fault parsed;
  std::string error;
  // With an empty place the message carries no "at" part at all.
  EXPECT_FALSE(sim::ParseFault(fault, "", &parsed, &error));
  EXPECT_EQ(error, R"(unknown key "dealy_ms"; did you mean "delay_ms"?)");
  // The same fault under "[3]", as an array element would be named; error is overwritten by this
  // call and now reads "at [3].dealy_ms".
  EXPECT_FALSE(sim::ParseFault(fault, "[3]", &parsed, &error));
  EXPECT_EQ(
      error,
      R"(unknown key "dealy_ms" at [3].dealy_ms; did you mean "delay_ms"?)");
}

// --help prints the table the check uses; the README is written by hand.
TEST(SimScenario, ReadmeNamesEveryScenarioMember) {
  // The README is written by hand, so this ties it to the member table the check and --help use.
  const std::string readme =
      ReadText(fs::path(VARNO_SOURCE_DIR) / "sim/service/README.md");
  ASSERT_FALSE(readme.empty());
  // Each name must appear wrapped in backticks; a bare mention in prose does not count, so adding
  // a member to the table without documenting it fails here.
  for (const std::string& name : sim::ScenarioMemberNames()) {
    EXPECT_NE(readme.find("`" + name + "`"), std::string::npos) << name;
  }
}

}  // namespace
