// varnoctl settlements end to end: a journal written with the library's own
// store in a directory of the test's, read back by the real program.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/json/json.h"
#include "common/platform/process.h"
#include "common/settlements/SettlementJournal.h"
#include "tests/cli/command_run.h"
#include "tests/support/ended_process.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using comm::settlements::NowMillis;
using comm::settlements::Outcome;
using comm::settlements::Settlement;
using comm::settlements::SettlementJournal;

// The zone the program runs in: China's, written as a rule so that no zone
// database is needed.
constexpr char kZone[] = "TZ=CST-8";

// 2026-12-01 23:59:59 and 2026-12-02 00:00:00 in that zone.
constexpr long long kLastSecondOfDecemberFirst = 1796140799000LL;
// Exactly 1000 ms after kLastSecondOfDecemberFirst, so rows started at the two values fall on
// different days in kZone, which the --since cases depend on.
constexpr long long kDecemberSecond = 1796140800000LL;

// As the library keeps it, the password hidden.
constexpr char kRequest[] =
    "{\"funid\":\"yb04.07.01.04\",\"usr\":\"cashier01\",\"pwd\":\"***\","
    "\"data\":{\"aaz500\":\"D20000002\",\"aac003\":\"林志强\","
    "\"akc264\":\"128.50\"}}";
// With the line feed the service ends its replies with.
constexpr char kReply[] = "{\"flag\":\"0\",\"cause\":\"余额不足\"}\n";
// Stored as his_error on every completed row that has a request.
constexpr char kHisError[] = "结算失败：余额不足";
// 林志强 and 余额不足 in GBK.
constexpr char kNameGbk[] = "\xc1\xd6\xd6\xbe\xc7\xbf";
// Expected in `show` output in place of the UTF-8 cause once the manifest names GBK as the HIS
// code page.
constexpr char kCauseGbk[] = "\xd3\xe0\xb6\xee\xb2\xbb\xd7\xe3";

using varno_test::CommandRun;

// varnoctl --dir DIR settlements WORDS..., its standard output and error
// together; `environment` holds more NAME=VALUE for it.
CommandRun Settlements(const fs::path& directory,
                       const std::vector<std::string>& words,
                       const std::vector<std::string>& environment = {}) {
  // Runs through env so that the zone and any extra NAME=VALUE words reach only the child; they
  // come before the program path so env takes them as settings, not as arguments.
  std::vector<std::string> argv = {"env", kZone};
  argv.insert(argv.end(), environment.begin(), environment.end());
  argv.insert(argv.end(), {VARNO_BIN_DIR "/varnoctl", "--dir",
                           directory.string(), "settlements"});
  argv.insert(argv.end(), words.begin(), words.end());
  return varno_test::RunCommand(argv, 30000);
}

// Splits on line feeds, so a final line feed adds no empty line but an empty line in the middle is
// kept. For example "a\n\nb\n" gives {"a", "", "b"}, and "" gives nothing.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A journal in a directory of its own, as the library would leave it.
class SettlementsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // JournalPath is given the directory with a trailing slash and must name settlements.db inside
    // it. That is the file the program finds when it is pointed at the same directory with --dir.
    ASSERT_FALSE(folder_.path().empty());
    path_ = comm::settlements::JournalPath(folder_.path().string() + "/");
    ASSERT_EQ(path_, (folder_.path() / "settlements.db").string());
    std::string error;
    journal_ = SettlementJournal::Create(path_, &error);
    ASSERT_NE(journal_, nullptr) << error;
  }

  // Adds a row and gives its id.
  long long Add(long long started_ms, long long pid, Outcome outcome,
                const std::string& request = kRequest,
                const std::string& cause = "") {
    // Each row is added and then completed with the outcome given, so a kSent row is stored as
    // sent with no status, duration or reply.
    Settlement row;
    row.started_ms = started_ms;
    row.funid = "yb04.07.01.04";
    row.request_sha256 = std::string(64, 'c');
    row.request_bytes = 140;
    row.pid = pid;
    row.terminal = "WS-07";
    row.outcome = outcome;
    row.cause = cause;
    row.request = request;
    // Every outcome but kSent gets status 200 and 312 ms. The reply and his_error are kept only
    // when there is a request, so a row with an empty request carries no texts.
    if (outcome != Outcome::kSent) {
      row.status = 200;
      row.duration_ms = 312;
      row.reply = request.empty() ? "" : kReply;
      row.his_error = request.empty() ? "" : kHisError;
    }
    std::string error;
    EXPECT_TRUE(journal_->Add(&row, &error)) << error;
    EXPECT_TRUE(journal_->Complete(row, &error)) << error;
    // The id is filled in by the journal's Add; in a fresh journal the rows come out numbered 1,
    // 2, 3 and so on, as the listing test shows.
    return row.id;
  }

  const fs::path& directory() const { return folder_.path(); }

  varno_test::TempDirectory folder_{"settlements"};
  std::string path_;
  std::unique_ptr<SettlementJournal> journal_;
};

TEST_F(SettlementsCommand, ListsOneLinePerRowAsItReadsNow) {
  // A row left sent by a process that has ended is reported as unknown, since nothing will finish
  // it.
  const long long dead = varno_test::EndedProcessId();
  Add(kLastSecondOfDecemberFirst, dead, Outcome::kBooked);
  Add(kDecemberSecond, dead, Outcome::kSent);
  Add(kDecemberSecond + 1000, dead, Outcome::kRefused, kRequest, "余额不足");
  // Kept by "outcome": no texts, so nothing of the patient.
  Add(kDecemberSecond + 2000, dead, Outcome::kNotSent, "", "");

  // With no words, the command prints a header line and then one line per row in id order.
  const CommandRun run = Settlements(directory(), {});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::vector<std::string> lines = Lines(run.output);
  ASSERT_EQ(lines.size(), 5u) << run.output;
  EXPECT_NE(lines[0].find("settlement journal " + path_ + " (4 rows)"),
            std::string::npos)
      << lines[0];
  // These fields come from the request's data: aac003 for name, aaz500 for card and akc264 for
  // amount.
  const std::string patient =
      "  姓名/name=林志强  卡号/card=D20000002  金额/amount=128.50";
  EXPECT_EQ(lines[1],
            "1  2026-12-01 23:59:59  yb04.07.01.04  booked" + patient);
  // The stored outcome is still shown in parentheses after the reported one.
  EXPECT_EQ(lines[2],
            "2  2026-12-02 00:00:00  yb04.07.01.04  unknown (written sent)" +
                patient);
  EXPECT_EQ(lines[3], "3  2026-12-02 00:00:01  yb04.07.01.04  refused" +
                          patient + "  原因/cause: 余额不足");
  // The row with an empty request has no patient fields and no cause.
  EXPECT_EQ(lines[4], "4  2026-12-02 00:00:02  yb04.07.01.04  not sent");
}

TEST_F(SettlementsCommand, PicksRowsByOutcomeAndDay) {
  const long long dead = varno_test::EndedProcessId();
  // Taken from the clock so that two rows fall on the current day, after both fixed days.
  const long long now = NowMillis();
  const long long unknown_then =
      Add(kLastSecondOfDecemberFirst, dead, Outcome::kSent);
  const long long booked = Add(kDecemberSecond, dead, Outcome::kBooked);
  const long long unknown_written = Add(now - 2000, dead, Outcome::kUnknown);
  // Still under way in a process that is running: not unknown yet.
  const long long running = Add(now - 1000, getpid(), Outcome::kSent);

  struct Case {
    std::vector<std::string> words;
    std::vector<long long> ids;
  };
  // The id followed by two blanks, so that id 1 cannot match a line for id 10.
  const auto id = [](long long n) { return std::to_string(n) + "  "; };
  // --unknown picks the row left sent by the ended process and the row written unknown. --since
  // picks rows started at or after midnight of that day in kZone. Both together pick rows that
  // pass each test.
  for (const Case& c : std::vector<Case>{
           {{"--unknown"}, {unknown_then, unknown_written}},
           {{"--since", "2026-12-02"}, {booked, unknown_written, running}},
           {{"--since", "2026-12-01"},
            {unknown_then, booked, unknown_written, running}},
           {{"--unknown", "--since", "2026-12-02"}, {unknown_written}},
       }) {
    const CommandRun run = Settlements(directory(), c.words);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    std::vector<std::string> lines = Lines(run.output);
    // A header line plus one line per expected id, checked in order.
    ASSERT_EQ(lines.size(), c.ids.size() + 1) << run.output;
    for (size_t i = 0; i < c.ids.size(); ++i) {
      // rfind with position 0 checks that the line starts with the id.
      EXPECT_EQ(lines[i + 1].rfind(id(c.ids[i]), 0), 0u)
          << c.words.back() << ": " << lines[i + 1];
    }
  }
}

TEST_F(SettlementsCommand, JsonHoldsEveryColumn) {
  const long long dead = varno_test::EndedProcessId();
  Add(kDecemberSecond, dead, Outcome::kSent);
  const long long refused = Add(kDecemberSecond + 5000, dead, Outcome::kRefused,
                                kRequest, "余额不足");

  const CommandRun run = Settlements(directory(), {"--json"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  Json::Value document;
  std::string error;
  ASSERT_TRUE(comm::ParseJson(run.output, &document, &error)) << error << "\n"
                                                              << run.output;
  EXPECT_EQ(document["journal"].asString(), path_);
  const Json::Value& rows = document["settlements"];
  ASSERT_TRUE(rows.isArray());
  ASSERT_EQ(rows.size(), 2u);
  // Stored as sent by an ended process, so it is reported as unknown, with duration -1 because
  // none was recorded.
  EXPECT_EQ(rows[0]["outcome"].asString(), "unknown");
  EXPECT_EQ(rows[0]["stored_outcome"].asString(), "sent");
  EXPECT_EQ(rows[0]["duration_ms"].asInt64(), -1);

  const Json::Value& row = rows[1];
  EXPECT_EQ(row["id"].asInt64(), refused);
  EXPECT_EQ(row["started_ms"].asInt64(), kDecemberSecond + 5000);
  // Started 5000 ms after midnight in kZone, so formatted with 00:00:05.
  EXPECT_EQ(row["started"].asString(), "2026-12-02 00:00:05");
  EXPECT_EQ(row["funid"].asString(), "yb04.07.01.04");
  EXPECT_EQ(row["request_sha256"].asString(), std::string(64, 'c'));
  EXPECT_EQ(row["request_bytes"].asInt64(), 140);
  EXPECT_EQ(row["pid"].asInt64(), dead);
  EXPECT_EQ(row["terminal"].asString(), "WS-07");
  EXPECT_EQ(row["outcome"].asString(), "refused");
  EXPECT_EQ(row["stored_outcome"].asString(), "refused");
  EXPECT_EQ(row["status"].asInt64(), 200);
  EXPECT_EQ(row["duration_ms"].asInt64(), 312);
  EXPECT_EQ(row["cause"].asString(), "余额不足");
  EXPECT_EQ(row["reply"].asString(), kReply);
  EXPECT_EQ(row["his_error"].asString(), kHisError);
  EXPECT_EQ(row["request"].asString(), kRequest);
}

TEST_F(SettlementsCommand, ShowsARowInTheHisCodePage) {
  // The manifest in the journal's directory names GBK, so `show` prints the row's texts in GBK
  // rather than UTF-8.
  std::ofstream(directory() / "manifest.json")
      << "{\"his_code_page\": \"GBK\"}\n";
  const long long dead = varno_test::EndedProcessId();
  const long long id =
      Add(kDecemberSecond, dead, Outcome::kRefused, kRequest, "余额不足");

  // `show N` prints one labelled field per line for the row with that id.
  const CommandRun run = Settlements(directory(), {"show", std::to_string(id)});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  for (const std::string& line : {
           "settlement: " + std::to_string(id),
           std::string("started: 2026-12-02 00:00:00 (") +
               std::to_string(kDecemberSecond) + " ms)",
           std::string("function: yb04.07.01.04"),
           std::string("outcome: refused"),
           std::string("http status: 200"),
           std::string("duration: 312 ms"),
           std::string("cause: ") + kCauseGbk,
           "process: " + std::to_string(dead),
           std::string("terminal: WS-07"),
           std::string("request bytes: 140"),
           "request sha256: " + std::string(64, 'c'),
           std::string("his error: \xbd\xe1\xcb\xe3\xca\xa7\xb0\xdc\xa3\xba") +
               kCauseGbk,
       }) {
    // Each line must appear whole and end in a line feed.
    EXPECT_NE(run.output.find(line + "\n"), std::string::npos) << line << "\n"
                                                               << run.output;
  }
  // The reply's own line feed ends its line: no empty line after it.
  EXPECT_NE(
      run.output.find(std::string("\nreply: {\"flag\":\"0\",\"cause\":\"") +
                      kCauseGbk + "\"}\nhis error: "),
      std::string::npos)
      << run.output;
  // The request's name must be printed in GBK, and no UTF-8 copy of it may remain anywhere in the
  // output.
  EXPECT_NE(run.output.find(std::string("\"aac003\":\"") + kNameGbk + "\""),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("林志强"), std::string::npos);
}

// A row that is not there exits with 1; bad usage exits with 2. The first line of output is the
// message in each case.
TEST_F(SettlementsCommand, RefusesWhatItCannotShow) {
  Add(kDecemberSecond, varno_test::EndedProcessId(), Outcome::kBooked);
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{"show", "99"}, 1, "varnoctl: no settlement 99 in " + path_},
           {{"--since", "2026-02-30"},
            2,
            "varnoctl: --since needs a date YYYY-MM-DD, not \"2026-02-30\""},
           {{"--since", "12/01/2026"},
            2,
            "varnoctl: --since needs a date YYYY-MM-DD, not \"12/01/2026\""},
           {{"show", "1", "--json"},
            2,
            "varnoctl: settlements show N takes no --unknown, --since or "
            "--json"},
       }) {
    const CommandRun run = Settlements(directory(), c.words);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.words.back();
    // at(0) throws when there is no output, which fails the test instead of reading past the end.
    EXPECT_EQ(Lines(run.output).at(0), c.message);
  }
}

// A library under /usr keeps the journal in each user's state folder, and
// whoever runs varnoctl is told that the one looked for is their own.
TEST(SettlementsWithoutJournal, NamesTheUsersOwnFolder) {
  varno_test::TempDirectory state("settlements-state");
  // With --dir under /usr/lib/varno, the program looks for the journal under XDG_STATE_HOME,
  // pointed here at an empty temp folder, in varno/settlements.db.
  const CommandRun run = Settlements(
      "/usr/lib/varno", {}, {"XDG_STATE_HOME=" + state.path().string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, "varnoctl: no settlement journal at " +
                            state.path().string() +
                            "/varno/settlements.db (this user's own journal: "
                            "run varnoctl as the user who runs the HIS)\n");
  // Looking for the journal must create nothing, not even the varno folder.
  EXPECT_TRUE(fs::is_empty(state.path()));
}

TEST(SettlementsWithoutJournal, SaysSoAndMakesNone) {
  varno_test::TempDirectory folder("settlements");
  // A directory without a journal gets the plain message with no hint about users, and is left
  // empty.
  const CommandRun run = Settlements(folder.path(), {});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, "varnoctl: no settlement journal at " +
                            (folder.path() / "settlements.db").string() + "\n");
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

}  // namespace
