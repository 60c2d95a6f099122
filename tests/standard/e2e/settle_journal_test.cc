// Every settlement leaves a row in the workstation's journal, written before
// the request leaves and completed when the call returns: what the service
// answered, what the HIS received, and, when the HIS process dies while
// the answer is on its way, a row that reads as unknown. Through the C
// functions against the simulator, reading the journal file beside the
// library with the journal's own reader.

#include <gtest/gtest.h>
#include <json/json.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/json/json.h"
#include "common/settlements/SettlementJournal.h"
#include "tests/standard/e2e/e2e_fixture.h"

namespace varno_e2e {
namespace {

using comm::settlements::NowMillis;
using comm::settlements::Outcome;
using comm::settlements::OutcomeName;
using comm::settlements::Query;
using comm::settlements::Settlement;
using comm::settlements::SettlementJournal;

// A function the scenario's organisation may call without a card check.
constexpr char kSettle[] = "F01.01.01.01";
// Head of the text a HIS gets when a settlement's outcome is unknown; the call's error carries it
// in GBK at its very start, the journal's his_error in UTF-8.
constexpr char kUnknownHead[] = "结算结果未知(outcome unknown): ";

std::string SettleRequest(const std::string& amount) {
  Json::Value data(Json::objectValue);
  data["akc264"] = amount;
  data["bkc192"] = "outpatient";
  return Request(kSettle, data);
}

// Reads the journal with its own reader, apart from the library the HIS loaded, so each check sees
// what another process would find on disk.
class SettleJournalTest : public E2eTest {
 protected:
  std::string JournalFile() const { return dir() + "settlements.db"; }

  // Every row as it reads now, oldest first.
  std::vector<Settlement> Rows(const Query& query = Query()) const {
    std::string error;
    // EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a value;
    // a journal that cannot be opened yields no rows, so the caller's count check fails too.
    std::unique_ptr<SettlementJournal> journal =
        SettlementJournal::OpenExisting(JournalFile(), &error);
    EXPECT_NE(nullptr, journal) << error;
    std::vector<Settlement> rows;
    if (journal != nullptr) {
      // List is given the current time; rows come back oldest first.
      EXPECT_TRUE(journal->List(query, NowMillis(), &rows, &error)) << error;
    }
    return rows;
  }

  // Makes the simulator answer kSettle with flag "0" and this cause, which the library journals as
  // kRefused with the cause copied.
  void Refuse(const std::string& cause) {
    Json::Value replies;
    replies[kSettle]["flag"] = "0";
    replies[kSettle]["cause"] = cause;
    std::string error;
    ASSERT_TRUE(sim().SetReplies(replies, &error)) << error;
  }
};

// Waits up to `seconds` for `ready`.
template <typename Ready>
bool WaitFor(Ready ready, int seconds) {
  // Polls every 20 ms and gives up only once the deadline has passed, so `ready` is always tried
  // at least once.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The exit status of a child, or -1 when it did not exit by itself.
int ExitStatus(pid_t child) {
  int status = 0;
  // Retries only when the wait was interrupted by a signal.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by SIGKILL did not exit by itself, so it gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Four calls across three HIS runs must leave four rows in call order: booked, refused, not sent
// for an invalid request, and not sent for an unreachable service.
TEST_F(SettleJournalTest, EachOutcomeWithTheTextsTheHisReceived) {
  const std::string booked = SettleRequest("128.50");
  const std::string refused = SettleRequest("99999.00");
  RunHis([&](const Host& his) {
    Call call = his.Settle(booked);
    EXPECT_EQ(0, call.rc) << call.error;
  });
  // Set after the first run, so the booked call got the simulator's default reply.
  Refuse("余额不足");
  RunHis([&](const Host& his) {
    Call call = his.Settle(refused);
    // The HIS reads the refusal from the reply itself.
    EXPECT_EQ(0, call.rc) << call.error;
    // Refused by the library before anything was posted.
    EXPECT_NE(0, his.Settle(R"({"funid":"F01.01.01.01","data":{}})").rc);
  });
  Json::Value settings;
  // Nothing listens on port 1 of the loopback, so the post fails to connect; the manifest is
  // rewritten before the third run.
  settings["settle_url"] = "http://127.0.0.1:1/settle";
  WriteManifest(settings);
  RunHis([&](const Host& his) { EXPECT_NE(0, his.Settle(booked).rc); });

  std::vector<Settlement> rows = Rows();
  ASSERT_EQ(4u, rows.size());

  const Settlement& ok = rows[0];
  EXPECT_EQ(Outcome::kBooked, ok.outcome);
  EXPECT_EQ(kSettle, ok.funid);
  EXPECT_EQ(comm::Sha256Hex(booked), ok.request_sha256);
  EXPECT_EQ(static_cast<long long>(booked.size()), ok.request_bytes);
  // Kept as the HIS wrote it, but for the organisation's password.
  std::string kept = booked;
  // `"pw01"` with its quotes is 6 characters, replaced by `"***"`; every other byte of the request
  // must match what the HIS sent.
  kept.replace(kept.find("\"pw01\""), 6, "\"***\"");
  EXPECT_EQ(kept, ok.request);
  // The HTTP status of the simulator's answer.
  EXPECT_EQ(200, ok.status);
  EXPECT_GE(ok.duration_ms, 0);
  EXPECT_FALSE(ok.terminal.empty());
  EXPECT_GT(ok.pid, 0);
  Json::Value reply;
  ASSERT_TRUE(comm::ParseJson(ok.reply, &reply)) << ok.reply;
  EXPECT_EQ("1", reply["flag"].asString());
  EXPECT_EQ("128.50", reply["data"]["akc264"].asString());
  EXPECT_EQ("", ok.his_error);

  EXPECT_EQ(Outcome::kRefused, rows[1].outcome);
  EXPECT_EQ("余额不足", rows[1].cause);
  EXPECT_NE(std::string::npos, rows[1].reply.find("余额不足"));
  EXPECT_NE(std::string::npos, rows[1].request.find("99999.00"));

  const Settlement& invalid = rows[2];
  EXPECT_EQ(Outcome::kNotSent, invalid.outcome);
  EXPECT_EQ(kSettle, invalid.funid);
  // The empty data lacks the organisation name, so the library refuses it itself; the HIS's error
  // and the row's cause are the same text.
  EXPECT_NE(std::string::npos, invalid.his_error.find("param require orgname"))
      << invalid.his_error;
  EXPECT_EQ(invalid.his_error, invalid.cause);
  // -1 because no request was timed.
  EXPECT_EQ(-1, invalid.duration_ms);

  const Settlement& refused_connection = rows[3];
  EXPECT_EQ(Outcome::kNotSent, refused_connection.outcome);
  // Status 0: no HTTP answer came at all.
  EXPECT_EQ(0, refused_connection.status);
  EXPECT_NE(std::string::npos,
            refused_connection.cause.find("Couldn't connect to server"))
      << refused_connection.cause;

  // The password must appear neither in the journal file nor in its -wal companion.
  for (const char* side : {"", "-wal"}) {
    EXPECT_EQ(std::string::npos, ReadFile(JournalFile() + side).find("pw01"))
        << side;
  }
  // Only the simulator's two answers were posts it saw.
  EXPECT_EQ(2u, Journal(kSettle).size());
}

// A 16-byte result buffer fails the call with -1 although the service booked it; the row still
// holds outcome, full reply and the HIS's error.
TEST_F(SettleJournalTest, ReplyTooLargeForTheHisBufferIsKept) {
  const std::string request = SettleRequest("12.00");
  RunHis([&](const Host& his) {
    Call small = his.Settle(request, 16);
    EXPECT_EQ(-1, small.rc);
    EXPECT_NE(std::string::npos,
              small.error.find("Insufficient output memory"))
        << small.error;
  });
  std::vector<Settlement> rows = Rows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(Outcome::kBooked, rows[0].outcome);
  EXPECT_NE(std::string::npos, rows[0].reply.find("12.00")) << rows[0].reply;
  EXPECT_NE(std::string::npos,
            rows[0].his_error.find("Insufficient output memory"));
}

TEST_F(SettleJournalTest, HisKilledWhileTheAnswerIsHeldBackReadsUnknown) {
  // The answer is held back for 30 s, longer than the 20 s the parent waits, so the child is
  // certainly still inside the call when killed.
  varno_test::SimFault hold;
  hold.funid = kSettle;
  hold.delay_ms = 30000;
  std::string error;
  ASSERT_TRUE(sim().SetFault(hold, &error)) << error;
  const std::string journal = JournalFile();
  RunHis([&](const Host& his) {
    // A HIS process of its own, so that it can be killed with the call
    // under way; nothing of the library has run in this one yet.
    const pid_t settling = fork();
    ASSERT_NE(-1, settling);
    // The child settles and leaves with _exit, skipping exit handlers and gtest's own teardown.
    if (settling == 0) {
      his.Settle(SettleRequest("50.00"));
      _exit(0);
    }
    // The row is written before the request leaves, so its appearance means the call is under way.
    const bool sent = WaitFor(
        [&] {
          std::string ignored;
          auto store = SettlementJournal::OpenExisting(journal, &ignored);
          std::vector<Settlement> rows;
          return store != nullptr &&
                 store->List(Query(), NowMillis(), &rows, &ignored) &&
                 !rows.empty();
        },
        20);
    kill(settling, SIGKILL);
    // -1 confirms the child was killed rather than finishing.
    EXPECT_EQ(-1, ExitStatus(settling));
    // Checked after the kill, so the child is killed even when the row never came.
    EXPECT_TRUE(sent);
  });
  Query unknown;
  unknown.unknown_only = true;
  std::vector<Settlement> rows = Rows(unknown);
  ASSERT_EQ(1u, rows.size());
  // The row keeps kSent; Reading, given the time now, is what turns it into kUnknown.
  EXPECT_EQ(Outcome::kSent, rows[0].outcome);  // as the dead process left it
  EXPECT_EQ(Outcome::kUnknown, Reading(rows[0], NowMillis()));
  EXPECT_NE(std::string::npos, rows[0].request.find("50.00"));
  // The unknown row is the only row.
  EXPECT_EQ(1u, Rows().size());
}

TEST_F(SettleJournalTest, AnswerCutOffReadsUnknownWithTheTransportText) {
  varno_test::SimFault cut;
  cut.funid = kSettle;
  // The simulator drops the connection instead of answering.
  cut.close = true;
  std::string error;
  ASSERT_TRUE(sim().SetFault(cut, &error)) << error;
  RunHis([&](const Host& his) {
    Call call = his.Settle(SettleRequest("8.00"));
    EXPECT_EQ(-1, call.rc);
    EXPECT_EQ(0u, call.error.find(comm::Utf8ToGbk(kUnknownHead)))
        << call.error;
  });
  std::vector<Settlement> rows = Rows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(Outcome::kUnknown, rows[0].outcome);
  EXPECT_FALSE(rows[0].cause.empty());
  EXPECT_EQ(0u, rows[0].his_error.find(kUnknownHead)) << rows[0].his_error;
}

// Two forked processes settle six times each at the same time; all 12 rows must be booked and
// carry exactly two distinct pids.
TEST_F(SettleJournalTest, TwoProcessesSettlingAtOnceLoseNoRow) {
  constexpr int kEach = 6;
  RunHis([&](const Host& his) {
    pid_t children[2];
    for (pid_t& child : children) {
      child = fork();
      ASSERT_NE(-1, child);
      if (child == 0) {
        int failed = 0;
        for (int i = 0; i < kEach; ++i) {
          // Each failed call adds 1; the count becomes the child's exit status, expected 0.
          failed += his.Settle(SettleRequest(std::to_string(i) + ".00")).rc != 0;
        }
        _exit(failed);
      }
    }
    for (pid_t child : children) EXPECT_EQ(0, ExitStatus(child));
  });
  std::vector<Settlement> rows = Rows();
  ASSERT_EQ(2u * kEach, rows.size());
  std::vector<long long> pids;
  for (const Settlement& row : rows) {
    EXPECT_EQ(Outcome::kBooked, row.outcome) << row.id;
    if (std::find(pids.begin(), pids.end(), row.pid) == pids.end()) {
      pids.push_back(row.pid);
    }
  }
  EXPECT_EQ(2u, pids.size());
}

// In outcome mode only the outcome and the request's hash are kept; every text field is empty, and
// the raw file bytes hold neither the amount nor the visit kind.
TEST_F(SettleJournalTest, OutcomeModeKeepsNoText) {
  Json::Value settings;
  settings["settle_journal"] = "outcome";
  WriteManifest(settings);
  Refuse("余额不足");
  const std::string request = SettleRequest("77.00");
  RunHis([&](const Host& his) { EXPECT_EQ(0, his.Settle(request).rc); });
  std::vector<Settlement> rows = Rows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(Outcome::kRefused, rows[0].outcome);
  EXPECT_EQ(comm::Sha256Hex(request), rows[0].request_sha256);
  EXPECT_EQ("", rows[0].request);
  EXPECT_EQ("", rows[0].reply);
  EXPECT_EQ("", rows[0].cause);
  EXPECT_EQ("", rows[0].his_error);
  // Nothing of the person or the amount anywhere in the files.
  for (const char* side : {"", "-wal"}) {
    const std::string bytes = ReadFile(JournalFile() + side);
    EXPECT_EQ(std::string::npos, bytes.find("77.00")) << side;
    EXPECT_EQ(std::string::npos, bytes.find("outpatient")) << side;
  }
}

TEST_F(SettleJournalTest, OffWritesNoJournal) {
  Json::Value settings;
  settings["settle_journal"] = "off";
  WriteManifest(settings);
  RunHis([&](const Host& his) {
    EXPECT_EQ(0, his.Settle(SettleRequest("1.00")).rc);
  });
  // With the journal off, the file is never created.
  EXPECT_FALSE(FileExists(JournalFile()));
}

// Rows 31 and 29 days old are written straight into a new journal; with a 30-day limit the HIS
// process's opening must drop only the older, e.g. 31 × 86400000 = 2678400000 ms before now.
TEST_F(SettleJournalTest, OldRowsArePrunedWhenAProcessOpensTheJournal) {
  Json::Value settings;
  settings["settle_journal_days"] = "30";
  WriteManifest(settings);
  {
    std::string error;
    auto journal = SettlementJournal::Create(JournalFile(), &error);
    ASSERT_NE(nullptr, journal) << error;
    for (long long days : {31, 29}) {
      Settlement old;
      old.started_ms = NowMillis() - days * 86400000LL;
      old.funid = kSettle;
      old.outcome = Outcome::kBooked;
      // The day count in the cause tells which old row survived.
      old.cause = std::to_string(days);
      ASSERT_TRUE(journal->Add(&old, &error)) << error;
    }
  }
  RunHis([&](const Host& his) {
    EXPECT_EQ(0, his.Settle(SettleRequest("3.00")).rc);
  });
  std::vector<Settlement> rows = Rows();
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ("29", rows[0].cause);
  // The second row, oldest first, is the new settlement.
  EXPECT_EQ(Outcome::kBooked, rows[1].outcome);
}

TEST_F(SettleJournalTest, UnwritableFolderLeavesTheSettlementAlone) {
  // Neither the library's folder nor the user's state folder below it can
  // take the journal. Root writes anywhere, so for root both are made
  // read-only in a mount namespace of the HIS process's own.
  const std::string folder = dir();
  const std::string state = folder + "state";
  const std::string log = folder + "log";
  std::filesystem::create_directories(state);
  std::filesystem::create_directories(log);
  const bool root = geteuid() == 0;
  if (!root) {
    ASSERT_EQ(0, chmod(state.c_str(), 0555));
    ASSERT_EQ(0, chmod(folder.c_str(), 0555));
  }
  const std::string request = SettleRequest("5.00");
  RunHis([&](const Host& his) {
    // Points the user state folder, the journal's second place, at the read-only one.
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    if (root) {
      ASSERT_EQ(0, unshare(CLONE_NEWNS)) << std::strerror(errno);
      // Private propagation keeps the mounts below inside this namespace.
      ASSERT_EQ(0, mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
          << std::strerror(errno);
      // The log folder stays writable, so that the reason can be read.
      for (const std::string& path : {folder, log}) {
        // Each path is bound onto itself so the folder can be remounted read-only as its own mount
        // while the log, a separate mount, stays writable.
        ASSERT_EQ(0,
                  mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr))
            << path << ": " << std::strerror(errno);
      }
      ASSERT_EQ(0, mount(nullptr, folder.c_str(), nullptr,
                         MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr))
          << std::strerror(errno);
    }
    // Both settlements must still succeed without a journal.
    Call first = his.Settle(request);
    EXPECT_EQ(0, first.rc) << first.error;
    Call second = his.Settle(request);
    EXPECT_EQ(0, second.rc) << second.error;
  });
  if (!root) {
    // Permissions are given back as soon as the HIS run is over.
    chmod(folder.c_str(), 0755);
    chmod(state.c_str(), 0755);
  }
  EXPECT_FALSE(FileExists(JournalFile()));
  // The simulator still saw both posts.
  EXPECT_EQ(2u, Journal(kSettle).size());
  const std::string text = LibraryLog();
  // The library then tries the state folder's varno/settlements.db, and the log names that path.
  const std::string why = "settlement journal " + state +
                          "/varno/settlements.db cannot be written (";
  const size_t said = text.find(why);
  ASSERT_NE(std::string::npos, said) << text;
  // Searching again past the first match shows the reason was logged once for two calls.
  EXPECT_EQ(std::string::npos, text.find(why, said + 1)) << "said twice";
}

}  // namespace
}  // namespace varno_e2e
