#include "cli/settlements.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/codec/text.h"
#include "common/json/json.h"

namespace varno {
namespace cli {
namespace {

using comm::settlements::Outcome;
using comm::settlements::OutcomeName;
using comm::settlements::Reading;
using comm::settlements::Settlement;
using comm::settlements::SettlementJournal;

// The members of a settlement request a cashier recognises on the receipt,
// with the labels they are shown under.
struct Member {
  const char* key;
  const char* label;
};
constexpr Member kReceiptMembers[] = {
    {"aac003", "姓名/name"},
    {"aaz500", "卡号/card"},
    {"akc264", "金额/amount"},
};

// The request as a JSON object, or null when it was not kept or is no
// JSON object.
Json::Value ParsedRequest(const std::string& request) {
  Json::Value parsed;
  if (request.empty() || !comm::ParseJson(request, &parsed) ||
      !parsed.isObject()) {
    return Json::Value();
  }
  return parsed;
}

// `key` of the request's "data" (an object, or a text holding one, as some
// HIS write it), else of the request itself; empty when absent.
std::string RequestMember(const Json::Value& request, const char* key) {
  if (!request.isObject()) return std::string();
  Json::Value data = request["data"];
  if (data.isString()) {
    Json::Value inner;
    data = comm::ParseJson(data.asString(), &inner) ? inner : Json::Value();
  }
  if (data.isObject() && data.isMember(key)) return comm::JsonText(data[key]);
  return comm::JsonText(request[key]);
}

// The outcome as read now, with the one written when they differ: "unknown
// (written sent)" tells that the process ended before the answer came.
std::string OutcomeText(const Settlement& row, long long now_ms) {
  const Outcome reading = Reading(row, now_ms);
  std::string text = OutcomeName(reading);
  if (reading != row.outcome) {
    text += std::string(" (written ") + OutcomeName(row.outcome) + ")";
  }
  return text;
}

// A text of the journal in the HIS code page; a text that is not UTF-8
// after all goes out as it stands rather than not at all.
std::string InHisCodePage(const std::string& text) {
  try {
    return comm::Utf8ToAnsi(text);
  } catch (const comm::ConversionError&) {
    return text;
  }
}

}  // namespace

bool LocalMidnightMs(const std::string& date, long long* ms) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (date[i] < '0' || date[i] > '9') return false;
  }
  std::tm day{};
  day.tm_year = std::stoi(date.substr(0, 4)) - 1900;
  day.tm_mon = std::stoi(date.substr(5, 2)) - 1;
  day.tm_mday = std::stoi(date.substr(8, 2));
  day.tm_isdst = -1;  // whatever the zone's rule is on that day
  const std::tm asked = day;
  const std::time_t seconds = std::mktime(&day);
  // mktime carries a day the month lacks into the next month.
  if (seconds == static_cast<std::time_t>(-1) || day.tm_year != asked.tm_year ||
      day.tm_mon != asked.tm_mon || day.tm_mday != asked.tm_mday) {
    return false;
  }
  *ms = static_cast<long long>(seconds) * 1000;
  return true;
}

std::string LocalTimeText(long long ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  // varnoctl reads the journal on one thread, so localtime's shared result
  // is safe here, and it is the one call both systems have.
  const std::tm* local = std::localtime(&seconds);
  if (local == nullptr) return std::to_string(ms);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
  return text;
}

std::string FormatSettlements(const std::string& path,
                              const std::vector<Settlement>& rows,
                              long long now_ms) {
  std::string text = "结算日志 " + path + "（" + std::to_string(rows.size()) +
                     " 条） | settlement journal " + path + " (" +
                     std::to_string(rows.size()) +
                     (rows.size() == 1 ? " row" : " rows") + ")\n";
  for (const Settlement& row : rows) {
    text += std::to_string(row.id) + "  " + LocalTimeText(row.started_ms) +
            "  " + row.funid + "  " + OutcomeText(row, now_ms);
    const Json::Value request = ParsedRequest(row.request);
    for (const Member& member : kReceiptMembers) {
      const std::string value = RequestMember(request, member.key);
      if (!value.empty())
        text += std::string("  ") + member.label + "=" + value;
    }
    if (!row.cause.empty()) text += "  原因/cause: " + row.cause;
    text += "\n";
  }
  return text;
}

std::string FormatSettlementsJson(const std::string& path,
                                  const std::vector<Settlement>& rows,
                                  long long now_ms) {
  Json::Value document(Json::objectValue);
  document["journal"] = path;
  Json::Value& list = document["settlements"] = Json::Value(Json::arrayValue);
  for (const Settlement& row : rows) {
    Json::Value entry(Json::objectValue);
    entry["id"] = Json::Int64(row.id);
    entry["started_ms"] = Json::Int64(row.started_ms);
    entry["started"] = LocalTimeText(row.started_ms);
    entry["funid"] = row.funid;
    entry["request_sha256"] = row.request_sha256;
    entry["request_bytes"] = Json::Int64(row.request_bytes);
    entry["pid"] = Json::Int64(row.pid);
    entry["terminal"] = row.terminal;
    entry["outcome"] = OutcomeName(Reading(row, now_ms));
    entry["stored_outcome"] = OutcomeName(row.outcome);
    entry["status"] = Json::Int64(row.status);
    entry["duration_ms"] = Json::Int64(row.duration_ms);
    entry["cause"] = row.cause;
    entry["request"] = row.request;
    entry["reply"] = row.reply;
    entry["his_error"] = row.his_error;
    list.append(entry);
  }
  return comm::WriteCompactJson(document);
}

std::string FormatSettlement(const Settlement& row, long long now_ms) {
  // The labels are ASCII, so the whole output is in the HIS code page.
  // A reply keeps the service's own trailing line feed; it ends the line.
  auto line = [](const char* label, const std::string& value) {
    const bool ended = !value.empty() && value.back() == '\n';
    return std::string(label) + ": " + value + (ended ? "" : "\n");
  };
  std::string text;
  text += line("settlement", std::to_string(row.id));
  text += line("started", LocalTimeText(row.started_ms) + " (" +
                              std::to_string(row.started_ms) + " ms)");
  text += line("function", InHisCodePage(row.funid));
  text += line("outcome", OutcomeText(row, now_ms));
  text += line("http status", std::to_string(row.status));
  text += line("duration", row.duration_ms < 0
                               ? std::string("none")
                               : std::to_string(row.duration_ms) + " ms");
  text += line("cause", InHisCodePage(row.cause));
  text += line("process", std::to_string(row.pid));
  text += line("terminal", InHisCodePage(row.terminal));
  text += line("request bytes", std::to_string(row.request_bytes));
  text += line("request sha256", row.request_sha256);
  const bool kept =
      !row.request.empty() || !row.reply.empty() || !row.his_error.empty();
  if (!kept) {
    text += "texts: not kept (settle_journal \"outcome\")\n";
    return text;
  }
  text += line("request", InHisCodePage(row.request));
  text += line("reply", InHisCodePage(row.reply));
  text += line("his error", InHisCodePage(row.his_error));
  return text;
}

int RunSettlements(const std::string& directory,
                   const SettlementsOptions& options, long long now_ms,
                   std::ostream* out, std::string* error) {
  const std::string path = comm::settlements::JournalPath(directory);
  if (path.empty()) {
    *error = "no settlement journal: " + directory +
             " cannot hold one and this user has no state folder";
    return 1;
  }
  std::unique_ptr<SettlementJournal> journal =
      SettlementJournal::OpenExisting(path, error);
  if (journal == nullptr) {
    // Root, say, finds its own state folder where the HIS's user has its
    // journal beside the library or in that user's folder.
    if (path.compare(0, directory.size(), directory) != 0) {
      *error +=
          " (this user's own journal: run varnoctl as the user who "
          "runs the HIS)";
    }
    return 1;
  }
  if (options.show_id != 0) {
    Settlement row;
    if (!journal->Find(options.show_id, &row, error)) {
      *error += " in " + path;
      return 1;
    }
    *out << FormatSettlement(row, now_ms);
    return 0;
  }
  comm::settlements::Query query;
  query.since_ms = options.since_ms;
  query.unknown_only = options.unknown_only;
  std::vector<Settlement> rows;
  if (!journal->List(query, now_ms, &rows, error)) {
    *error = path + ": " + *error;
    return 1;
  }
  *out << (options.json ? FormatSettlementsJson(path, rows, now_ms)
                        : FormatSettlements(path, rows, now_ms));
  return 0;
}

}  // namespace cli
}  // namespace varno
