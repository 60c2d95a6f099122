#ifndef CLI_SETTLEMENTS_H_
#define CLI_SETTLEMENTS_H_

#include <ostream>
#include <string>
#include <vector>

#include "common/settlements/SettlementJournal.h"

namespace varno {
namespace cli {

// `varnoctl settlements`: the settlement journal of a library read back, so
// that a site can find a settlement whose outcome nobody saw and settle it
// with the centre instead of posting it again. The journal is only read:
// nothing here makes or changes one.

struct SettlementsOptions {
  // Only the rows that read as unknown now.
  bool unknown_only = false;
  // Only rows started at or after this time (milliseconds since 1970); 0
  // for every row.
  long long since_ms = 0;
  // One JSON document instead of lines.
  bool json = false;
  // "show N": row N alone with all its columns and texts; 0 lists.
  long long show_id = 0;
};

// Milliseconds since 1970 of the local midnight that starts `date`
// (YYYY-MM-DD). False for any other text, a day the calendar lacks
// (2026-02-30) included.
bool LocalMidnightMs(const std::string& date, long long* ms);

// The time of `ms` (milliseconds since 1970) on this machine's clock,
// "YYYY-MM-DD HH:MM:SS".
std::string LocalTimeText(long long ms);

// Header and one line per row, each row as it reads at `now_ms`; UTF-8.
std::string FormatSettlements(
    const std::string& path,
    const std::vector<comm::settlements::Settlement>& rows, long long now_ms);
// One JSON document (UTF-8): "journal" the path and "settlements", each row
// with every column, "outcome" as it reads at `now_ms` and
// "stored_outcome" as written.
std::string FormatSettlementsJson(
    const std::string& path,
    const std::vector<comm::settlements::Settlement>& rows, long long now_ms);
// One row, a column a line, then its texts, every text converted to the
// HIS code page in force (comm::Utf8ToAnsi).
std::string FormatSettlement(const comm::settlements::Settlement& row,
                             long long now_ms);

// The command on the journal of the library in `directory` (ending in the
// separator): what it prints goes to `out`. 0 when done; 1 with `error`
// when there is no journal, it cannot be read, or row N is not in it.
int RunSettlements(const std::string& directory,
                   const SettlementsOptions& options, long long now_ms,
                   std::ostream* out, std::string* error);

}  // namespace cli
}  // namespace varno

#endif  // CLI_SETTLEMENTS_H_
