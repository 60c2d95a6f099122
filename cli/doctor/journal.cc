// varnoctl doctor: the settlement journal.

#include <memory>
#include <string>
#include <vector>

#include "cli/doctor.h"
#include "cli/doctor/manifest.h"
#include "cli/doctor/report.h"
#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "common/platform/files.h"
#include "common/settlements/SettlementJournal.h"

namespace varno {
namespace cli {
namespace {

// How far back doctor looks for settlements nobody knows the outcome of:
// a week covers a site that runs doctor after the weekend.
constexpr long long kUnknownLookBackMs = 7LL * 24 * 3600 * 1000;

}  // namespace

// Findings come in order: the journal's state, then at most one warning from listing unknown
// outcomes. Each early return ends the report at the first problem found.
Findings CheckSettlementJournal(const std::string& directory,
                                long long now_ms) {
  Findings findings;
  const std::string path = comm::settlements::JournalPath(directory);
  const auto config = ReadSettings(directory);
  std::string kind = config->GetString("settle_journal");
  // Surrounding blanks are trimmed first, so " off " also counts as turning the journal off.
  comm::TrimRight(comm::TrimLeft(kind));
  const bool off = kind == "off";
  // With the journal off, checking stops after the Ok finding unless a journal file is already on
  // disk. In that case the file is opened and searched like an active one.
  if (off) {
    const std::string origin = config->OriginOf("settle_journal");
    findings.push_back(
        Ok("结算日志已关闭（settle_journal \"off\"，" + origin + "）",
           "settlement journal off: settle_journal \"off\" in " + origin +
               "; settlements are not recorded"));
    // Rows written before it was turned off may still need settling.
    if (path.empty() || !comm::platform::StatPath(path).exists) {
      return findings;
    }
  }
  // An empty JournalPath means neither `directory` nor a user state folder can hold the journal.
  // When the journal is off, this point is reached only with a non-empty path.
  if (path.empty()) {
    findings.push_back(
        Warn("结算日志无处可存：目录 " + directory +
                 " 不可写，且当前用户没有状态目录",
             "no place for the settlement journal: " + directory +
                 " cannot be written and this user has no state folder; "
                 "settlements go unrecorded"));
    return findings;
  }
  if (!comm::platform::StatPath(path).exists) {
    findings.push_back(
        Ok("结算日志 " + path + "（尚未建立，首笔结算时建立）",
           "settlement journal " + path +
               " (not made yet: the first settlement makes it)"));
    return findings;
  }
  std::string error;
  std::string reason;
  std::unique_ptr<comm::settlements::SettlementJournal> journal =
      comm::settlements::SettlementJournal::OpenExisting(path, &error);
  // A journal that opens but cannot be both read and written is reported the same way. `why` takes
  // the opening error when OpenExisting returned nothing, and otherwise the path with the access
  // reason.
  if (journal == nullptr || !comm::platform::CanReadAndWrite(path, &reason)) {
    const std::string why = journal == nullptr ? error : path + ": " + reason;
    findings.push_back(
        Warn("结算日志 " + path + " 无法打开，结算将不被记录：" + why,
             "settlement journal " + path + " cannot be opened (" + why +
                 "): settlements go unrecorded"));
    return findings;
  }
  findings.push_back(Ok("结算日志 " + path, "settlement journal " + path));
  comm::settlements::Query query;
  // The window starts at now_ms minus 604,800,000 ms (7 × 24 × 3600 × 1000); only settlements
  // since then whose outcome is unknown are listed.
  query.since_ms = now_ms - kUnknownLookBackMs;
  query.unknown_only = true;
  std::vector<comm::settlements::Settlement> unknown;
  if (!journal->List(query, now_ms, &unknown, &error)) {
    findings.push_back(
        Warn("结算日志 " + path + " 无法读取：" + error,
             "settlement journal " + path + " cannot be read: " + error));
  } else if (!unknown.empty()) {
    // The English wording follows the count: 1 gives "1 settlement ... has" and 3 gives "3
    // settlements ... have". No finding is added when the list is empty.
    const std::string count = std::to_string(unknown.size());
    findings.push_back(Warn(
        "最近 7 天有 " + count +
            " 笔结算结果未知：请运行 varnoctl settlements --unknown，"
            "先向中心核实，再决定是否重新结算",
        count + (unknown.size() == 1 ? " settlement" : " settlements") +
            " of the last 7 days " + (unknown.size() == 1 ? "has" : "have") +
            " an unknown outcome: run \"varnoctl settlements --unknown\" and "
            "ask the centre about each before settling it again"));
  }
  return findings;
}

}  // namespace cli
}  // namespace varno
