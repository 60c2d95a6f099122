#include "common/settlements/SettlementJournal.h"

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/platform/files.h"
#include "common/platform/process.h"

namespace comm {
namespace settlements {
namespace {

constexpr char kFileName[] = "settlements.db";

// Another process writing holds the file for a few milliseconds; a
// settlement waits at most this long for it.
constexpr int kBusyTimeoutMs = 2000;

// IF NOT EXISTS lets Create and OpenExisting both run this on every open; sqlite3_exec runs both
// statements in one call.
constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS settlements ("
    " id INTEGER PRIMARY KEY,"
    " started_ms INTEGER NOT NULL,"
    " funid TEXT NOT NULL,"
    " request_sha256 TEXT NOT NULL,"
    " request_bytes INTEGER NOT NULL,"
    " pid INTEGER NOT NULL,"
    " terminal TEXT NOT NULL,"
    " outcome TEXT NOT NULL,"
    " http_status INTEGER NOT NULL DEFAULT 0,"
    " duration_ms INTEGER NOT NULL DEFAULT -1,"
    " cause TEXT NOT NULL DEFAULT '',"
    " request TEXT NOT NULL DEFAULT '',"
    " reply TEXT NOT NULL DEFAULT '',"
    " his_error TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS settlements_started"
    " ON settlements (started_ms);";

// Its order gives the column numbers Statement::Row reads, 0 for id to 13 for his_error, so a
// column added here must be added there at the same place.
constexpr char kColumns[] =
    "id, started_ms, funid, request_sha256, request_bytes, pid, terminal,"
    " outcome, http_status, duration_ms, cause, request, reply, his_error";

// These are the outcomes OutcomeFromName tries; one left out here would read back from the file as
// unknown.
const Outcome kOutcomes[] = {Outcome::kSent, Outcome::kBooked,
                             Outcome::kRefused, Outcome::kUnknown,
                             Outcome::kNotSent};

Outcome OutcomeFromName(const std::string& name) {
  for (Outcome outcome : kOutcomes) {
    if (name == OutcomeName(outcome)) return outcome;
  }
  // A word a later version may add says nothing about the money.
  return Outcome::kUnknown;
}

std::string Text(sqlite3* db) { return sqlite3_errmsg(db); }

// One prepared statement, finalised with the object.
class Statement {
 public:
  // On failure statement_ stays null, which ok() reports; sqlite3_finalize accepts null, so the
  // destructor needs no check.
  Statement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) !=
        SQLITE_OK) {
      statement_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return statement_ != nullptr; }
  void Bind(int index, long long value) {
    sqlite3_bind_int64(statement_, index, value);
  }
  void Bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as the outcome name may
    // end before Step.
    sqlite3_bind_text(statement_, index, text.data(),
                      static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return sqlite3_step(statement_); }

  long long Integer(int column) const {
    return sqlite3_column_int64(statement_, column);
  }
  // A NULL column reads as empty. The length is asked for after the text, so both describe the
  // same UTF-8 form, and using it keeps any embedded zero byte.
  std::string String(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    return text == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(text),
                             sqlite3_column_bytes(statement_, column));
  }

  Settlement Row() const {
    Settlement row;
    row.id = Integer(0);
    row.started_ms = Integer(1);
    row.funid = String(2);
    row.request_sha256 = String(3);
    row.request_bytes = Integer(4);
    row.pid = Integer(5);
    row.terminal = String(6);
    row.outcome = OutcomeFromName(String(7));
    row.status = static_cast<long>(Integer(8));
    row.duration_ms = Integer(9);
    row.cause = String(10);
    row.request = String(11);
    row.reply = String(12);
    row.his_error = String(13);
    return row;
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Always false, so a caller can return it directly; RemoveStartedBefore uses the comma operator to
// return -1 instead.
bool Failed(sqlite3* db, std::string* error) {
  *error = Text(db);
  return false;
}

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// For "/home/u/.local/state/varno/settlements.db" this gives "/home/u/.local/state/varno". A bare
// file name gives an empty string, and so does "/x", whose slash is at position 0; in both cases
// Create makes no folder.
std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// These words are what the outcome column holds and what List's SQL compares with, so changing one
// would make older rows read as unknown.
const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kSent:
      return "sent";
    case Outcome::kBooked:
      return "booked";
    case Outcome::kRefused:
      return "refused";
    case Outcome::kUnknown:
      return "unknown";
    case Outcome::kNotSent:
      return "not sent";
  }
  return "unknown";
}

long long NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Outcome Reading(const Settlement& settlement, long long now_ms) {
  if (settlement.outcome != Outcome::kSent) return settlement.outcome;
  // kLongestPostMs is 4,200,000, so a sent row started at 1,000,000 reads as unknown from now_ms
  // 5,200,001 on, whatever its process does. The age is checked first, so an old row never leads
  // to a process query.
  if (now_ms - settlement.started_ms > kLongestPostMs ||
      !platform::ProcessRunning(settlement.pid)) {
    return Outcome::kUnknown;
  }
  return Outcome::kSent;
}

std::string JournalPath(const std::string& module_directory) {
#ifndef _WIN32
  std::string reason;
  // /usr holds the installed software, never what it writes.
  const bool installed = module_directory.compare(0, 5, "/usr/") == 0;
  // For "/usr/lib/varno/" the state folder is used. A writable "/opt/varno/" gives
  // "/opt/varno/settlements.db", because the name is appended without a separator of its own.
  if (!module_directory.empty() && !installed &&
      platform::ProbeWritableDirectory(module_directory, &reason)) {
    return module_directory + kFileName;
  }
#else
  // A file made beside the DLL takes the rights of the HIS's folder, which
  // other users may often read; the user's own folder keeps them out.
  static_cast<void>(module_directory);
#endif
  const std::string state = platform::UserStateDirectory();
  // An empty path tells the caller there is nowhere to keep the journal.
  if (state.empty()) return std::string();
  return state + kSeparator + "varno" + kSeparator + kFileName;
}

SettlementJournal::SettlementJournal(sqlite3* db, const std::string& path)
    : db_(db), path_(path) {}

SettlementJournal::~SettlementJournal() { sqlite3_close_v2(db_); }

std::unique_ptr<SettlementJournal> SettlementJournal::Open(
    const std::string& path, int flags, std::string* error) {
  sqlite3* db = nullptr;
  // NOMUTEX drops SQLite's own locking of the connection, which the one-thread-at-a-time rule
  // leaves to callers. A failed open may still hand back a handle, which must be closed; a null
  // one means SQLite could not allocate it.
  if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    *error = db != nullptr ? Text(db) : "out of memory";
    sqlite3_close_v2(db);
    return nullptr;
  }
  std::unique_ptr<SettlementJournal> journal(new SettlementJournal(db, path));
  // Without this, a write that meets another process's lock would fail at once with SQLITE_BUSY.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Errors now come back as extended codes; SQLITE_ROW and SQLITE_DONE have no extended forms, so
  // comparisons with them still hold.
  sqlite3_extended_result_codes(db, 1);
  return journal;
}

std::unique_ptr<SettlementJournal> SettlementJournal::Create(
    const std::string& path, std::string* error) {
  const std::string folder = ParentOf(path);
  // The user's state folder may not be there yet on a new account, nor the
  // folders above it.
  if (!folder.empty() && !platform::EnsureDirectories(folder)) {
    *error = "cannot make the folder " + folder;
    return nullptr;
  }
  // SQLite gives its side files the rights of the main file, so making it
  // first keeps all three to this user.
  std::string reason;
  if (!platform::EnsurePrivateFile(path, &reason)) {
    *error = path + ": " + reason;
    return nullptr;
  }
  // There is no SQLITE_OPEN_CREATE, so the file EnsurePrivateFile made must be the one opened; if
  // it vanished in between, the open fails rather than SQLite making a new one with default
  // rights.
  std::unique_ptr<SettlementJournal> journal =
      Open(path, SQLITE_OPEN_READWRITE, error);
  if (journal == nullptr) return nullptr;
  // A commit reaches the write-ahead log without a flush of its own (that
  // is FlushToDisk's), and the log reaches the database at checkpoints,
  // flushed then.
  // Rows removed after settle_journal_days leave no text behind in the
  // file.
  if (!journal->Execute("PRAGMA secure_delete=ON", error) ||
      !journal->Execute("PRAGMA journal_mode=WAL", error) ||
      !journal->Execute("PRAGMA synchronous=NORMAL", error) ||
      !journal->Execute(kSchema, error)) {
    *error = path + ": " + *error;
    return nullptr;
  }
  return journal;
}

std::unique_ptr<SettlementJournal> SettlementJournal::OpenExisting(
    const std::string& path, std::string* error) {
  // Checked first so that a missing journal gets this message rather than SQLite's, since
  // READWRITE without CREATE would fail anyway.
  if (!platform::StatPath(path).regular) {
    *error = "no settlement journal at " + path;
    return nullptr;
  }
  // Read-write rather than read-only, because kSchema may have to create the table.
  std::unique_ptr<SettlementJournal> journal =
      Open(path, SQLITE_OPEN_READWRITE, error);
  if (journal == nullptr) {
    *error = path + ": " + *error;
    return nullptr;
  }
  // A journal made by a version without a table yet reads as empty.
  if (!journal->Execute(kSchema, error)) {
    *error = path + ": " + *error;
    return nullptr;
  }
  return journal;
}

// sqlite3_exec runs every statement in sql in turn; its message is allocated by SQLite and is
// freed here, and sqlite3_free accepts null too.
bool SettlementJournal::Execute(const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) {
    return true;
  }
  *error = message != nullptr ? message : Text(db_);
  sqlite3_free(message);
  return false;
}

// A statement is prepared on each call. The id comes from the connection's last insert, so no
// other insert may run on this object between Step and reading it.
bool SettlementJournal::Add(Settlement* settlement, std::string* error) {
  Statement insert(
      db_,
      "INSERT INTO settlements (started_ms, funid, request_sha256,"
      " request_bytes, pid, terminal, outcome, http_status, duration_ms,"
      " cause, request, reply, his_error)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert.ok()) return Failed(db_, error);
  insert.Bind(1, settlement->started_ms);
  insert.Bind(2, settlement->funid);
  insert.Bind(3, settlement->request_sha256);
  insert.Bind(4, settlement->request_bytes);
  insert.Bind(5, settlement->pid);
  insert.Bind(6, settlement->terminal);
  insert.Bind(7, std::string(OutcomeName(settlement->outcome)));
  insert.Bind(8, static_cast<long long>(settlement->status));
  insert.Bind(9, settlement->duration_ms);
  insert.Bind(10, settlement->cause);
  insert.Bind(11, settlement->request);
  insert.Bind(12, settlement->reply);
  insert.Bind(13, settlement->his_error);
  if (insert.Step() != SQLITE_DONE) return Failed(db_, error);
  settlement->id = sqlite3_last_insert_rowid(db_);
  return true;
}

// Leaves started_ms, funid, the request columns, pid and terminal as Add wrote them.
bool SettlementJournal::Complete(const Settlement& settlement,
                                 std::string* error) {
  Statement update(db_,
                   "UPDATE settlements SET outcome = ?, http_status = ?,"
                   " duration_ms = ?, cause = ?, reply = ?, his_error = ?"
                   " WHERE id = ?");
  if (!update.ok()) return Failed(db_, error);
  update.Bind(1, std::string(OutcomeName(settlement.outcome)));
  update.Bind(2, static_cast<long long>(settlement.status));
  update.Bind(3, settlement.duration_ms);
  update.Bind(4, settlement.cause);
  update.Bind(5, settlement.reply);
  update.Bind(6, settlement.his_error);
  update.Bind(7, settlement.id);
  if (update.Step() != SQLITE_DONE) return Failed(db_, error);
  // No row changes when the id was never added or has since been deleted, for example by
  // RemoveStartedBefore in another process.
  if (sqlite3_changes(db_) != 1) {
    *error = "settlement " + std::to_string(settlement.id) +
             " is no longer in the journal";
    return false;
  }
  return true;
}

int SettlementJournal::RemoveStartedBefore(long long oldest_ms,
                                           std::string* error) {
  // Strictly before: a row started exactly at oldest_ms stays.
  Statement remove(db_, "DELETE FROM settlements WHERE started_ms < ?");
  if (!remove.ok()) return Failed(db_, error), -1;
  remove.Bind(1, oldest_ms);
  if (remove.Step() != SQLITE_DONE) return Failed(db_, error), -1;
  return sqlite3_changes(db_);
}

bool SettlementJournal::List(const Query& query, long long now_ms,
                             std::vector<Settlement>* rows,
                             std::string* error) {
  std::string sql = std::string("SELECT ") + kColumns +
                    " FROM settlements WHERE started_ms >= ?";
  // Rows that say what became of the money are left out here; the rest
  // ("sent", "unknown" and any word a later version may write, which reads
  // as unknown) are judged by Reading() below.
  if (query.unknown_only) {
    sql += " AND outcome NOT IN ('booked', 'refused', 'not sent')";
  }
  // Rows from the same millisecond keep the order in which they were added, by id.
  sql += " ORDER BY started_ms, id";
  Statement select(db_, sql);
  if (!select.ok()) return Failed(db_, error);
  select.Bind(1, query.since_ms);
  // Rows gather here and reach rows only after SQLITE_DONE, so a failed step leaves the caller's
  // vector as it was.
  std::vector<Settlement> found;
  int step;
  while ((step = select.Step()) == SQLITE_ROW) {
    Settlement row = select.Row();
    // With unknown_only, a sent row whose process still runs and that started a minute before
    // now_ms passes the SQL filter but is dropped here.
    if (query.unknown_only && Reading(row, now_ms) != Outcome::kUnknown) {
      continue;
    }
    found.push_back(std::move(row));
  }
  if (step != SQLITE_DONE) return Failed(db_, error);
  rows->swap(found);
  return true;
}

bool SettlementJournal::Find(long long id, Settlement* row,
                             std::string* error) {
  Statement select(db_, std::string("SELECT ") + kColumns +
                            " FROM settlements WHERE id = ?");
  if (!select.ok()) return Failed(db_, error);
  select.Bind(1, id);
  const int step = select.Step();
  // id is the primary key, so one step finds the only row there can be.
  if (step == SQLITE_ROW) {
    *row = select.Row();
    return true;
  }
  if (step != SQLITE_DONE) return Failed(db_, error);
  *error = "no settlement " + std::to_string(id);
  return false;
}

// Uses only path_ and never the connection, which is why it may run on any thread alongside other
// calls.
bool SettlementJournal::FlushToDisk(std::string* error) const {
  // The rows written since the last checkpoint are in the write-ahead log;
  // older ones were flushed into the database by the checkpoint.
  std::string reason;
  if (!platform::FlushFileToDisk(path_ + "-wal", &reason)) {
    *error = path_ + "-wal: " + reason;
    return false;
  }
  return true;
}

}  // namespace settlements
}  // namespace comm
