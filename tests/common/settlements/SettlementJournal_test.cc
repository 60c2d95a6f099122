// The settlement journal's SQLite file: rows written and read back, how a
// row reads later, where the file lies and who may read it, and several
// processes writing it at once.

#include "common/settlements/SettlementJournal.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ended_process.h"
#include "tests/support/environment.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using comm::settlements::JournalPath;
using comm::settlements::kLongestPostMs;
using comm::settlements::NowMillis;
using comm::settlements::Outcome;
using comm::settlements::OutcomeName;
using comm::settlements::Query;
using comm::settlements::Reading;
using comm::settlements::Settlement;
using comm::settlements::SettlementJournal;

// Fills the columns that the tests do not vary; the 64 characters have the length of a hex SHA-256
// digest.
Settlement Row(long long started_ms, long long pid, Outcome outcome,
               const std::string& funid = "yb04.07.01.04") {
  Settlement row;
  row.started_ms = started_ms;
  row.funid = funid;
  row.request_sha256 = std::string(64, 'a');
  row.request_bytes = 120;
  row.pid = pid;
  row.terminal = "T-01";
  row.outcome = outcome;
  return row;
}

// This uses EXPECT instead of ASSERT, because an ASSERT cannot stop a function that returns a
// value, so each caller asserts on the result itself.
std::unique_ptr<SettlementJournal> MakeJournal(const fs::path& path) {
  std::string error;
  std::unique_ptr<SettlementJournal> journal =
      SettlementJournal::Create(path.string(), &error);
  EXPECT_NE(journal, nullptr) << error;
  return journal;
}

std::vector<long long> Ids(const std::vector<Settlement>& rows) {
  std::vector<long long> ids;
  for (const Settlement& row : rows) ids.push_back(row.id);
  return ids;
}

TEST(SettlementJournal, KeepsEveryColumnOfARowWithChineseTexts) {
  varno_test::TempDirectory folder("journal");
  const fs::path path = folder.path() / "settlements.db";
  auto journal = MakeJournal(path);
  ASSERT_NE(journal, nullptr);

  Settlement row = Row(1765700000123, getpid(), Outcome::kSent);
  row.request =
      "{\"funid\":\"yb04.07.01.04\",\"data\":{\"aaz500\":\"D20000002\","
      "\"aac003\":\"林志强\",\"akc264\":\"128.50\"}}";
  std::string error;
  // Add writes the new row's id back through the pointer, and that id is positive.
  ASSERT_TRUE(journal->Add(&row, &error)) << error;
  EXPECT_GT(row.id, 0);

  // Complete updates the row with the id set by Add, using the outcome, status, timing and texts
  // given here.
  row.outcome = Outcome::kRefused;
  row.status = 200;
  row.duration_ms = 845;
  row.cause = "余额不足，结算失败";
  row.reply = "{\"flag\":\"0\",\"cause\":\"余额不足，结算失败\"}";
  row.his_error = "结算失败：余额不足";
  ASSERT_TRUE(journal->Complete(row, &error)) << error;

  // Read back through another connection, as varnoctl would.
  std::unique_ptr<SettlementJournal> reader =
      SettlementJournal::OpenExisting(path.string(), &error);
  ASSERT_NE(reader, nullptr) << error;
  Settlement found;
  ASSERT_TRUE(reader->Find(row.id, &found, &error)) << error;
  EXPECT_EQ(found.id, row.id);
  EXPECT_EQ(found.started_ms, row.started_ms);
  EXPECT_EQ(found.funid, row.funid);
  EXPECT_EQ(found.request_sha256, row.request_sha256);
  EXPECT_EQ(found.request_bytes, row.request_bytes);
  EXPECT_EQ(found.pid, row.pid);
  EXPECT_EQ(found.terminal, row.terminal);
  EXPECT_EQ(found.outcome, Outcome::kRefused);
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.duration_ms, 845);
  EXPECT_EQ(found.cause, row.cause);
  EXPECT_EQ(found.request, row.request);
  EXPECT_EQ(found.reply, row.reply);
  EXPECT_EQ(found.his_error, row.his_error);

  // Looking up an id that is not in the journal fails, and the error names that id.
  EXPECT_FALSE(reader->Find(row.id + 1, &found, &error));
  EXPECT_EQ(error, "no settlement " + std::to_string(row.id + 1));

  Settlement gone = row;
  gone.id = row.id + 7;
  // Completing an id that is not in the journal fails instead of adding a row.
  EXPECT_FALSE(journal->Complete(gone, &error));
  EXPECT_EQ(error, "settlement " + std::to_string(gone.id) +
                       " is no longer in the journal");
}

TEST(SettlementJournal, OutcomeNames) {
  const std::map<Outcome, std::string> names = {
      {Outcome::kSent, "sent"},        {Outcome::kBooked, "booked"},
      {Outcome::kRefused, "refused"},  {Outcome::kUnknown, "unknown"},
      {Outcome::kNotSent, "not sent"},
  };
  for (const auto& [outcome, name] : names) {
    EXPECT_EQ(OutcomeName(outcome), name);
  }
}

TEST(SettlementJournal, ListsFromATimeOldestFirst) {
  varno_test::TempDirectory folder("journal");
  auto journal = MakeJournal(folder.path() / "settlements.db");
  ASSERT_NE(journal, nullptr);
  std::string error;
  // Written out of order: the list follows the time, not the id.
  for (long long started : {3000, 1000, 2000, 4000}) {
    Settlement row = Row(started, getpid(), Outcome::kBooked);
    ASSERT_TRUE(journal->Add(&row, &error)) << error;
  }
  struct Case {
    long long since_ms;
    std::vector<long long> started;
  };
  // since_ms is inclusive: 2000 keeps the row started at 2000, 2001 drops it, and 4001 is later
  // than every row, so the list is empty.
  for (const Case& c : std::vector<Case>{{0, {1000, 2000, 3000, 4000}},
                                         {2000, {2000, 3000, 4000}},
                                         {2001, {3000, 4000}},
                                         {4001, {}}}) {
    Query query;
    query.since_ms = c.since_ms;
    std::vector<Settlement> rows;
    ASSERT_TRUE(journal->List(query, NowMillis(), &rows, &error)) << error;
    std::vector<long long> started;
    for (const Settlement& row : rows) started.push_back(row.started_ms);
    EXPECT_EQ(started, c.started) << "since " << c.since_ms;
  }
}

// Reading turns a kSent row into kUnknown when its writer has ended or when it started more than
// kLongestPostMs before now; other outcomes read as they were stored.
TEST(SettlementJournal, ReadsAbandonedSentRowsAsUnknown) {
  varno_test::TempDirectory folder("journal");
  const fs::path path = folder.path() / "settlements.db";
  auto journal = MakeJournal(path);
  ASSERT_NE(journal, nullptr);
  const long long now = NowMillis();
  // This is the id of a process that is known to have ended.
  const long long dead = varno_test::EndedProcessId();
  struct Case {
    const char* name;
    Settlement row;
    Outcome reading;
  };
  // The second case started 1000 ms beyond kLongestPostMs; the "just now" case started only 1000
  // ms ago.
  std::vector<Case> cases = {
      {"sent by a process that ended", Row(now - 1000, dead, Outcome::kSent),
       Outcome::kUnknown},
      {"sent by this process longer ago than any post lasts",
       Row(now - kLongestPostMs - 1000, getpid(), Outcome::kSent),
       Outcome::kUnknown},
      {"sent by this process just now",
       Row(now - 1000, getpid(), Outcome::kSent), Outcome::kSent},
      {"unknown", Row(now - 1000, getpid(), Outcome::kUnknown),
       Outcome::kUnknown},
      {"booked by a process that ended",
       Row(now - 1000, dead, Outcome::kBooked), Outcome::kBooked},
      {"refused long ago",
       Row(now - kLongestPostMs - 1000, dead, Outcome::kRefused),
       Outcome::kRefused},
      {"not sent", Row(now - 1000, dead, Outcome::kNotSent), Outcome::kNotSent},
  };
  std::string error;
  std::vector<long long> unknown_ids;
  for (Case& c : cases) {
    // Reading depends only on the row and the time given, so the rule can be checked before the
    // row is stored.
    EXPECT_EQ(Reading(c.row, now), c.reading) << c.name;
    ASSERT_TRUE(journal->Add(&c.row, &error)) << error;
    if (c.reading == Outcome::kUnknown) unknown_ids.push_back(c.row.id);
  }

  // A word a later version may write reads as unknown, and is listed so.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Only the columns the test relies on are filled, with an outcome word that Outcome does not
    // define.
    const std::string insert =
        "INSERT INTO settlements (started_ms, funid, request_sha256,"
        " request_bytes, pid, terminal, outcome) VALUES (" +
        std::to_string(now - 500) + ", 'yb04.07.01.04', '', 0, " +
        std::to_string(dead) + ", 'T-01', 'reversed')";
    EXPECT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The SQLite rowid is the id that List reports for the row.
    unknown_ids.push_back(sqlite3_last_insert_rowid(db));
    sqlite3_close(db);
  }

  Query query;
  // The filter works on the reading, so it lists both the stale kSent rows and the row with the
  // undefined outcome word.
  query.unknown_only = true;
  std::vector<Settlement> rows;
  ASSERT_TRUE(journal->List(query, now, &rows, &error)) << error;
  // List returns rows in time order, so both id lists are sorted before they are compared.
  std::sort(unknown_ids.begin(), unknown_ids.end());
  std::vector<long long> listed = Ids(rows);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, unknown_ids);
  for (const Settlement& row : rows) {
    EXPECT_EQ(Reading(row, now), Outcome::kUnknown) << row.id;
  }

  // Without the filter every row comes, with its stored outcome.
  ASSERT_TRUE(journal->List(Query(), now, &rows, &error)) << error;
  // The two oldest rows share a start time, and the kSent row that was added first comes first. It
  // keeps its stored kSent even though it reads as unknown.
  EXPECT_EQ(rows.size(), cases.size() + 1);
  EXPECT_EQ(rows.front().outcome, Outcome::kSent);
}

TEST(SettlementJournal, RemovesRowsStartedBeforeATime) {
  varno_test::TempDirectory folder("journal");
  auto journal = MakeJournal(folder.path() / "settlements.db");
  ASSERT_NE(journal, nullptr);
  std::string error;
  for (long long started : {1000, 2000, 3000, 4000}) {
    Settlement row = Row(started, getpid(), Outcome::kBooked);
    ASSERT_TRUE(journal->Add(&row, &error)) << error;
  }
  // Rows started at 1000 and 2000 are strictly before 3000, so two are removed; the second call
  // finds none left.
  EXPECT_EQ(journal->RemoveStartedBefore(3000, &error), 2) << error;
  EXPECT_EQ(journal->RemoveStartedBefore(3000, &error), 0) << error;
  std::vector<Settlement> rows;
  ASSERT_TRUE(journal->List(Query(), NowMillis(), &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].started_ms, 3000);
  EXPECT_EQ(rows[1].started_ms, 4000);
}

// OpenExisting must not create the file as a side effect.
TEST(SettlementJournal, OpeningAMissingJournalMakesNoFile) {
  varno_test::TempDirectory folder("journal");
  const fs::path path = folder.path() / "settlements.db";
  std::string error;
  EXPECT_EQ(SettlementJournal::OpenExisting(path.string(), &error), nullptr);
  EXPECT_EQ(error, "no settlement journal at " + path.string());
  // The folder must stay empty, so no SQLite side file is created either.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(SettlementJournal, MakesItsFilesForItsUserAlone) {
  varno_test::TempDirectory folder("journal");
  // A new account has no ~/.local yet, let alone its state folder.
  const fs::path path =
      folder.path() / ".local" / "state" / "varno" / "settlements.db";
  // With the mask at 0, any restriction on the file mode has to come from the journal itself; the
  // mask is put back right after.
  const mode_t before = umask(0);
  auto journal = MakeJournal(path);
  umask(before);
  ASSERT_NE(journal, nullptr);
  Settlement row = Row(NowMillis(), getpid(), Outcome::kSent);
  std::string error;
  ASSERT_TRUE(journal->Add(&row, &error)) << error;
  // The main file and SQLite's side files, which hold the same rows.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const fs::path file = path.string() + suffix;
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0) << file;
    // Only the owner may read or write each file, and no special bits are set.
    EXPECT_EQ(status.st_mode & 07777, 0600u) << file;
  }
}

TEST(SettlementJournal, RefusesASymbolicLinkAtItsPath) {
  varno_test::TempDirectory folder("journal");
  const fs::path target = folder.path() / "elsewhere.db";
  const fs::path path = folder.path() / "settlements.db";
  // The link points at a file that does not exist yet.
  fs::create_symlink(target, path);
  std::string error;
  EXPECT_EQ(SettlementJournal::Create(path.string(), &error), nullptr);
  EXPECT_NE(error.find(path.string()), std::string::npos) << error;
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  // The refusal comes before anything is created through the link.
  EXPECT_FALSE(fs::exists(target));

  // A link to a journal that exists is refused as well.
  ASSERT_NE(MakeJournal(target), nullptr);
  // Here the link's target is a working journal, and Create still refuses the link.
  EXPECT_EQ(SettlementJournal::Create(path.string(), &error), nullptr);
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
}

// Two forked writers each add 150 rows and complete every one, both creating the same new file at
// the same moment.
TEST(SettlementJournal, TwoProcessesWritingAtOnceLoseNoRow) {
  varno_test::TempDirectory folder("journal");
  const fs::path path = folder.path() / "settlements.db";
  constexpr int kRowsEach = 150;
  // Both make the file too: neither finds it there first.
  int ready[2];
  // The pipe acts as a start barrier: each child blocks in read until both write ends are closed,
  // and read then returns 0.
  ASSERT_EQ(pipe(ready), 0);
  std::vector<pid_t> writers;
  for (int writer = 0; writer < 2; ++writer) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each child has to close its own copy of the write end, or end of file never arrives.
      close(ready[1]);
      char go;
      // Any return other than end of file makes the child exit with code 3.
      if (read(ready[0], &go, 1) != 0) _exit(3);
      std::string error;
      auto journal = SettlementJournal::Create(path.string(), &error);
      // Exit codes separate the failures: 1 when the journal cannot be created, 2 when a write
      // fails.
      if (journal == nullptr) _exit(1);
      for (int i = 0; i < kRowsEach; ++i) {
        Settlement row = Row(NowMillis(), getpid(), Outcome::kSent);
        if (!journal->Add(&row, &error)) _exit(2);
        row.outcome = Outcome::kBooked;
        if (!journal->Complete(row, &error)) _exit(2);
      }
      // _exit skips atexit handlers and stdio flushing, so the forked copy of the test framework
      // does not run its cleanup a second time.
      _exit(0);
    }
    writers.push_back(child);
  }
  close(ready[0]);
  // Closing the parent's last write end releases both children at once.
  close(ready[1]);  // both start now
  for (pid_t child : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "writer " << child << " status " << status;
  }

  std::string error;
  auto journal = SettlementJournal::OpenExisting(path.string(), &error);
  ASSERT_NE(journal, nullptr) << error;
  std::vector<Settlement> rows;
  ASSERT_TRUE(journal->List(Query(), NowMillis(), &rows, &error)) << error;
  std::map<long long, int> booked_by_pid;
  for (const Settlement& row : rows) {
    if (row.outcome == Outcome::kBooked) ++booked_by_pid[row.pid];
  }
  // 2 × 150 = 300 rows, and each writer's 150 rows must all have reached kBooked.
  EXPECT_EQ(rows.size(), 2u * kRowsEach);
  EXPECT_EQ(booked_by_pid[writers[0]], kRowsEach);
  EXPECT_EQ(booked_by_pid[writers[1]], kRowsEach);
}

// JournalPath picks settlements.db inside the given directory when it can write there; otherwise
// it uses varno/settlements.db under XDG_STATE_HOME.
TEST(SettlementJournal, LiesBesideAWritableLibraryElseInTheStateFolder) {
  varno_test::TempDirectory folder("journal");
  const std::string state = (folder.path() / "state").string();
  // Pointing XDG_STATE_HOME into the temp folder makes the fallback path predictable.
  varno_test::SetEnvironment("XDG_STATE_HOME", state);
  const std::string library = (folder.path() / "lib").string() + "/";
  fs::create_directory(library);
  const std::string in_state = state + "/varno/settlements.db";
  struct Case {
    const char* name;
    std::string directory;
    std::string journal;
  };
  for (const Case& c : std::vector<Case>{
           {"writable folder", library, library + "settlements.db"},
           {"installed under /usr", "/usr/lib/x86_64-linux-gnu/", in_state},
           {"/usr itself", "/usr/", in_state},
           // Not even root may make a file there.
           {"read-only file system", "/proc/", in_state},
           {"missing folder", library + "gone/", in_state},
       }) {
    // Each case must give exactly its expected path; a missing directory counts as not writable.
    EXPECT_EQ(JournalPath(c.directory), c.journal) << c.name;
  }
  // Choosing makes nothing.
  EXPECT_FALSE(fs::exists(state));
  // The writability check leaves no probe file behind in the library folder.
  EXPECT_TRUE(fs::is_empty(library));
  // The variable is set back to empty for the tests that follow.
  varno_test::SetEnvironment("XDG_STATE_HOME", "");
}

}  // namespace
