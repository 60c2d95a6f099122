#include "sim/service/server.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "common/codec/crypto.h"
#include "common/json/json.h"
#include "common/platform/files.h"
#include "sim/service/scenario.h"
#include "sim/service/wire.h"

namespace sim {
namespace {

const char kJsonType[] = "application/json;charset=utf-8";

// Matches any path that begins with "/settle", such as "/settle" or "/settlement/x"; a path
// shorter than seven characters does not match.
bool IsSettlementPath(const std::string& path) {
  return path.compare(0, 7, "/settle") == 0;
}

// Headers httplib adds to every request itself; they never crossed the wire.
bool IsSynthetic(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" ||
         name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

void Reply(httplib::Response* res, int status, const std::string& body,
           const char* type = kJsonType) {
  res->status = status;
  res->set_content(body, type);
}

// The HTTP Date of now ("Sun, 06 Nov 1994 08:49:37 GMT"), as a real service
// sends it; varnoctl doctor compares clocks with it.
std::string HttpDate() {
  // Day 0 (1970-01-01) was a Thursday, so days % 7 indexes this table directly; for example, day 3
  // gives "Sun".
  static const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun",
                                      "Mon", "Tue", "Wed"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr",
                                        "May", "Jun", "Jul", "Aug",
                                        "Sep", "Oct", "Nov", "Dec"};
  const long long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Example: seconds = 3 * 86400 + 3661 gives days 3 and of_day 3661, which prints as 01:01:01.
  long long days = seconds / 86400;
  const long long of_day = seconds % 86400;
  const char* weekday = kDays[days % 7];
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  days += 719468;
  const long long era = days / 146097;
  const long long of_era = days - era * 146097;
  const long long year_of_era =
      (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  const long long day_of_year =
      of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months are counted from March, so January and February are 10 and 11 of the previous year; the
  // year below adds one for them. Trace for day 0: days 719468, era 4, of_era 135080, year_of_era
  // 369, day_of_year 306, shifted_month 10, day 1, month 1, year 1970.
  const long long shifted_month = (5 * day_of_year + 2) / 153;
  const long long day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const long long month =
      shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  char text[40];
  std::snprintf(text, sizeof(text),
                "%s, %02lld %s %lld %02lld:%02lld:%02lld GMT", weekday, day,
                kMonths[month - 1], year, of_day / 3600, of_day / 60 % 60,
                of_day % 60);
  return text;
}

// A scenario is a hand-written file; anything near this size is a mistake,
// such as a device or a log named instead.
constexpr size_t kMaxScenarioBytes = 16u << 20;

// The read is tried first, and the path is stat'ed only on failure, to choose between a missing
// path, a path that is not a regular file, and one that could not be read or is over the size
// limit.
bool ReadScenarioFile(const std::string& path, std::string* text,
                      std::string* error) {
  if (comm::platform::ReadRegularFile(path, kMaxScenarioBytes, text)) {
    return true;
  }
  const comm::platform::PathFacts facts = comm::platform::StatPath(path);
  if (!facts.exists) {
    *error = "cannot read scenario " + path;
  } else if (!facts.regular) {
    *error = "scenario " + path + " is not a regular file";
  } else {
    *error = "cannot read scenario " + path + ", or it is larger than " +
             std::to_string(kMaxScenarioBytes) + " bytes";
  }
  return false;
}

// The service's refusal of a request, with its cause.
Json::Value Refusal(const std::string& cause) {
  // Respond sends this with a flag of "0" and an empty data object, both for requests that cannot
  // be parsed and for fault answers in the JSON form.
  Json::Value refusal(Json::objectValue);
  refusal["flag"] = "0";
  refusal["cause"] = cause;
  refusal["data"] = Json::Value(Json::objectValue);
  return refusal;
}

// What the journal keeps of a request before it is answered.
JournalEntry EntryOf(const httplib::Request& req) {
  JournalEntry entry;
  entry.method = req.method;
  entry.path = req.path;
  entry.target = req.target;
  entry.connection = req.remote_addr + ":" + std::to_string(req.remote_port);
  for (const auto& h : req.headers) {
    if (!IsSynthetic(h.first)) entry.headers.emplace_back(h.first, h.second);
  }
  entry.body = req.body;
  return entry;
}

// Builds a one-member object; for example, Message("pending", 3) gives {"pending":3}.
Json::Value Message(const std::string& key, const Json::Value& value) {
  Json::Value out(Json::objectValue);
  out[key] = value;
  return out;
}

}  // namespace

SimServer::SimServer(const ServerOptions& options)
    : options_(options),
      journal_(options.journal_limit, options.journal_bytes) {}

// Stop runs here as well, so any delayed reply still sleeping is woken before the server goes
// away.
SimServer::~SimServer() { Stop(); }

// The order matters. The field key and plain fields go to service_ before the scenario is loaded.
// Handlers are routed before binding. The port is only bound here; requests are accepted only once
// Run is called.
bool SimServer::Start(std::string* error) {
  if (!options_.field_key.empty()) service_.SetFieldKey(options_.field_key);
  service_.SetPlainFields(options_.plain_fields);
  if (!options_.scenario_path.empty()) {
    std::string text;
    if (!ReadScenarioFile(options_.scenario_path, &text, error)) return false;
    if (!LoadScenario(text, error)) {
      *error = options_.scenario_path + ": " + *error;
      return false;
    }
  }
  // Setting either TLS option turns TLS on, and the check below then requires the other option as
  // well.
  const bool tls = !options_.tls_cert.empty() || !options_.tls_key.empty();
  if (tls) {
    if (options_.tls_cert.empty() || options_.tls_key.empty()) {
      *error = "--tls-cert and --tls-key go together";
      return false;
    }
    auto server = std::make_unique<httplib::SSLServer>(
        options_.tls_cert.c_str(), options_.tls_key.c_str());
    if (!server->is_valid()) {
      *error = "cannot load the TLS certificate or key";
      return false;
    }
    http_ = std::move(server);
  } else {
    http_ = std::make_unique<httplib::Server>();
  }
  // A thread count of 0 is treated as 1.
  const size_t threads = options_.threads ? options_.threads : 1;
  http_->new_task_queue = [threads] {
    return new httplib::ThreadPool(threads);
  };
  // The system's proxy keeps one connection for its whole life.
  http_->set_keep_alive_max_count(1000000);
  // Headers and body go out in separate writes; without this every reply
  // waits for the client's delayed acknowledgement.
  http_->set_tcp_nodelay(true);
  http_->set_keep_alive_timeout(options_.keep_alive_seconds);
  // httplib times each read, not the whole request: a client that stalls
  // in its headers or body loses its connection after this long.
  http_->set_read_timeout(options_.read_timeout_seconds);
  http_->set_write_timeout(60);
  http_->set_payload_max_length(options_.payload_limit);
  Route();
  // Port 0 binds any free port. The port actually chosen is kept in port_.
  if (options_.port == 0) {
    port_ = http_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
      *error = "cannot bind 127.0.0.1";
      return false;
    }
  } else {
    if (!http_->bind_to_port("127.0.0.1", options_.port)) {
      *error = "cannot bind 127.0.0.1:" + std::to_string(options_.port);
      return false;
    }
    port_ = options_.port;
  }
  return true;
}

// Every fault is parsed before anything changes, so a scenario with one bad fault (reported as,
// for example, "faults[2]") leaves the previous scenario and faults in place. Faults posted
// through /_sim/faults stay untouched; only scenario_faults_ is replaced.
bool SimServer::LoadScenario(const std::string& text, std::string* error) {
  Json::Value scenario;
  if (!ParseScenario(text, &scenario, error)) return false;
  std::deque<Fault> faults;
  for (unsigned i = 0; i < scenario["faults"].size(); ++i) {
    Fault fault;
    if (!ParseFault(scenario["faults"][i], "faults[" + std::to_string(i) + "]",
                    &fault, error)) {
      return false;
    }
    faults.push_back(fault);
  }
  service_.LoadScenario(scenario);
  std::lock_guard<std::mutex> lock(fault_mutex_);
  scenario_faults_ = faults;
  return true;
}

// Returns false at once when Start never created the server. Otherwise it blocks until Stop is
// called or listening fails.
bool SimServer::Run() { return http_ && http_->listen_after_bind(); }

// stopping_ is set under the mutex before the notify, so a Sleep cannot miss the wake-up. It is
// never reset, so every later Sleep returns false at once.
void SimServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (http_) http_->stop();
}

// True when the full time has passed; false when Stop came first, because wait_for with a
// predicate returns the predicate's value.
bool SimServer::Sleep(int ms) {
  std::unique_lock<std::mutex> lock(stop_mutex_);
  return !stop_cv_.wait_for(lock, std::chrono::milliseconds(ms),
                            [this] { return stopping_; });
}

// Posted faults are searched before scenario faults, and each list in order, so the first match
// wins. A positive count is decremented and the fault erased at zero; for example, a count of 2
// serves two requests. A count of 0 or less never runs out. The copy is made before the decrement.
bool SimServer::TakeFault(const std::string& path, const std::string& funid,
                          Fault* fault) {
  std::lock_guard<std::mutex> lock(fault_mutex_);
  for (std::deque<Fault>* list : {&faults_, &scenario_faults_}) {
    for (auto it = list->begin(); it != list->end(); ++it) {
      if (!it->Applies(path, funid)) continue;
      *fault = *it;
      if (it->count > 0 && --it->count == 0) list->erase(it);
      return true;
    }
  }
  return false;
}

void SimServer::Route() {
  // Any exception thrown in a handler becomes a 500 with a JSON error body.
  http_->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Reply(&res, 500, "{\"error\":\"simulator exception\"}\n");
      });
  // httplib answers a request it could not read (a client that stalled past
  // the read timeout, a broken request line) with a bare 400, then waits on
  // the same connection for the next request, whose first bytes would be the
  // rest of this one. Ending the connection after the status line frees the
  // worker at once; every answer of ours carries a Content-Type.
  const httplib::Server::HandlerWithResponse cut_unreadable =
      [](const httplib::Request&, httplib::Response& res) {
        // Only httplib's own bare 400 is cut. A 400 from our handlers always has a Content-Type
        // and passes through.
        if (res.status != 400 || res.has_header("Content-Type")) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        res.set_chunked_content_provider(
            "text/plain", [](size_t, httplib::DataSink&) { return false; });
        return httplib::Server::HandlerResponse::Handled;
      };
  http_->set_error_handler(cut_unreadable);
  http_->Get("/_sim/health",
             [](const httplib::Request&, httplib::Response& res) {
               Reply(&res, 200, "{\"ok\":true}\n");
             });
  http_->Get("/_sim/journal",
             [this](const httplib::Request&, httplib::Response& res) {
               Reply(&res, 200, journal_.ToJson());
             });
  http_->Delete(
      "/_sim/journal", [this](const httplib::Request&, httplib::Response& res) {
        Reply(&res, 200,
              comm::WriteCompactJson(
                  Message("cleared", Json::UInt64(journal_.Clear()))));
      });
  http_->Get("/_sim/connections",
             [this](const httplib::Request&, httplib::Response& res) {
               Json::Value list(Json::arrayValue);
               for (const std::string& c : journal_.Connections())
                 list.append(c);
               Json::Value out = Message("connections", list);
               out["distinct"] = list.size();
               Reply(&res, 200, comm::WriteCompactJson(out));
             });
  http_->Post("/_sim/faults", [this](const httplib::Request& req,
                                     httplib::Response& res) {
    Json::Value value;
    if (!comm::ParseJson(req.body, &value)) {
      Reply(&res, 400, comm::WriteCompactJson(Message("error", "not JSON")));
      return;
    }
    // A single object is wrapped in an array, and its errors carry no index. All entries are
    // parsed before any is added, so one bad fault rejects the whole batch.
    const bool several = value.isArray();
    if (!several) {
      Json::Value one(Json::arrayValue);
      one.append(value);
      value = one;
    }
    std::deque<Fault> parsed;
    for (unsigned i = 0; i < value.size(); ++i) {
      Fault fault;
      std::string error;
      const std::string where = several ? "[" + std::to_string(i) + "]" : "";
      if (!ParseFault(value[i], where, &fault, &error)) {
        Reply(&res, 400, comm::WriteCompactJson(Message("error", error)));
        return;
      }
      parsed.push_back(fault);
    }
    std::lock_guard<std::mutex> lock(fault_mutex_);
    faults_.insert(faults_.end(), parsed.begin(), parsed.end());
    // The pending count covers posted faults only, not scenario faults.
    Reply(&res, 200,
          comm::WriteCompactJson(
              Message("pending", Json::UInt64(faults_.size()))));
  });
  http_->Delete("/_sim/faults",
                [this](const httplib::Request&, httplib::Response& res) {
                  std::lock_guard<std::mutex> lock(fault_mutex_);
                  // Both lists are cleared, so scenario faults stop as well until the next
                  // scenario load.
                  faults_.clear();
                  scenario_faults_.clear();
                  Reply(&res, 200, "{\"pending\":0}\n");
                });
  http_->Post("/_sim/replies", [this](const httplib::Request& req,
                                      httplib::Response& res) {
    Json::Value value;
    if (!comm::ParseJson(req.body, &value) || !value.isObject()) {
      Reply(&res, 400,
            comm::WriteCompactJson(
                Message("error", "replies must be a JSON object")));
      return;
    }
    // Every answer is checked before SetCanned runs, so a single bad member leaves the canned
    // replies as they were.
    for (const std::string& funid : value.getMemberNames()) {
      std::string error;
      if (!CheckCannedAnswer(value[funid], MemberPath("", funid), &error)) {
        Reply(&res, 400, comm::WriteCompactJson(Message("error", error)));
        return;
      }
    }
    service_.SetCanned(value);
    Reply(&res, 200, "{\"ok\":true}\n");
  });
  http_->Delete("/_sim/replies",
                [this](const httplib::Request&, httplib::Response& res) {
                  service_.ClearCanned();
                  Reply(&res, 200, "{\"ok\":true}\n");
                });
  http_->Post("/_sim/scenario", [this](const httplib::Request& req,
                                       httplib::Response& res) {
    std::string error;
    // Uses the same path as the scenario file at Start. A failure leaves the loaded scenario and
    // its faults unchanged.
    if (!LoadScenario(req.body, &error)) {
      Reply(&res, 400, comm::WriteCompactJson(Message("error", error)));
      return;
    }
    Reply(&res, 200, "{\"ok\":true}\n");
  });
  auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    Serve(req, &res);
  };
  // httplib tries the patterns in the order they are registered. That is why this catch-all for
  // unknown POST control paths comes after the named /_sim paths and before the ".*" route to
  // Serve.
  http_->Post("/_sim/.*", [](const httplib::Request&, httplib::Response& res) {
    Reply(&res, 404, "{\"error\":\"unknown control path\"}\n");
  });
  http_->Post(".*", serve);
  http_->Put(".*", serve);
  http_->Get(".*", serve);
}

// The reply as the service built it, before any fault. An empty set_cookie sends no Set-Cookie
// header.
struct SimServer::Outgoing {
  int status = 200;
  std::string body;
  const char* type = kJsonType;
  std::string set_cookie;
};

// The journal keeps the reply body before any fault replaces it. The fault lookup uses the funid
// that Respond stored in the entry. The entry is journaled before a fault's delay starts. The Date
// header is set on faulted replies too.
void SimServer::Serve(const httplib::Request& req, httplib::Response* res) {
  JournalEntry entry = EntryOf(req);
  Outgoing out = Respond(req, &entry);
  entry.reply = out.body;

  Fault fault;
  const bool faulty = TakeFault(req.path, entry.funid, &fault);
  if (faulty) entry.fault = comm::WriteCompactJson(fault.Describe());
  // The journal records the status that goes out, which a fault may change.
  entry.status = faulty && fault.status ? fault.status : out.status;
  journal_.Add(std::move(entry));
  if (!out.set_cookie.empty()) res->set_header("Set-Cookie", out.set_cookie);
  res->set_header("Date", HttpDate());
  if (!faulty) {
    Reply(res, out.status, out.body, out.type);
    return;
  }
  SendWithFault(fault, std::move(out), res);
}

SimServer::Outgoing SimServer::Respond(const httplib::Request& req,
                                       JournalEntry* entry) {
  // Settlement paths read and write UTF-8 XML; every other path uses GBK.
  const bool settlement = IsSettlementPath(req.path);
  const XmlCodePage code_page =
      settlement ? XmlCodePage::kUtf8 : XmlCodePage::kGbk;
  const char* xml_type =
      settlement ? "text/xml;charset=utf-8" : "text/xml;charset=gbk";
  Outgoing out;
  // A GET is journaled with the form "invalid" and answered 200 with plain text.
  if (req.method == "GET") {
    entry->form = "invalid";
    out.body = "varno-service-sim: post requests to this address\n";
    out.type = "text/plain";
    return out;
  }
  // ParseRequest may set form even when it fails, so the refusal is written in the form it
  // detected, and the content type is XML only in that case.
  WireForm form = WireForm::kJson;
  Json::Value request;
  std::string error;
  if (!ParseRequest(req.body, code_page, &form, &request, &error)) {
    entry->form = "invalid";
    out.body =
        WriteReply(Refusal("请求报文格式错误: " + error), form, code_page);
    if (form == WireForm::kXml) out.type = xml_type;
    return out;
  }
  entry->form = form == WireForm::kXml ? "xml" : "json";
  entry->funid = comm::JsonText(request["funid"]);
  entry->request = request;
  const Answer answer = service_.Handle(request, settlement);
  entry->deciphered = answer.deciphered;
  out.status = answer.status;
  out.set_cookie = answer.set_cookie;
  if (form == WireForm::kXml) out.type = xml_type;
  // A raw answer is sent as it is. A fault answer goes out as a WriteFault body in the XML form,
  // or as a Refusal in the JSON form.
  switch (answer.kind) {
    case Answer::Kind::kRaw:
      out.body = answer.raw;
      break;
    case Answer::Kind::kFault:
      out.body = form == WireForm::kXml
                     ? WriteFault(answer.fault, code_page)
                     : WriteReply(Refusal(answer.fault), form, code_page);
      break;
    case Answer::Kind::kReply:
      out.body = WriteReply(answer.reply, form, code_page);
      break;
  }
  return out;
}

void SimServer::SendWithFault(const Fault& fault, Outgoing out,
                              httplib::Response* res) {
  // When Stop interrupts the delay, an empty 503 is sent instead of the answer.
  if (fault.delay_ms > 0 && !Sleep(fault.delay_ms)) {
    Reply(res, 503, "");
    return;
  }
  // A status of 0 keeps the answer's status. empty is applied after the replacement body, so it
  // wins when both are set.
  if (fault.status) out.status = fault.status;
  if (fault.has_body) out.body = fault.body;
  if (fault.empty) out.body.clear();
  res->status = out.status;
  if (fault.close) {
    // The status line and headers are already on their way when a provider
    // gives up, so the client sees the connection end before any body.
    res->set_chunked_content_provider(
        out.type, [](size_t, httplib::DataSink&) { return false; });
    return;
  }
  // A chunk size of 0 sends the whole body in one piece.
  if (fault.chunk_size == 0) {
    res->set_content(out.body, out.type);
    return;
  }
  // The body is moved into a shared pointer so that the provider, which httplib keeps and calls
  // after this function returns, still owns it.
  auto shared = std::make_shared<std::string>(std::move(out.body));
  const size_t chunk = fault.chunk_size;
  const int pause = fault.chunk_delay_ms;
  res->set_chunked_content_provider(
      out.type,
      [this, shared, chunk, pause](size_t offset, httplib::DataSink& sink) {
        // offset is the number of bytes already sent. For example, a 10-byte body with a chunk
        // size of 4 goes out as 4, 4 and 2 bytes, and done() is called after the last chunk. The
        // pause comes between chunks, never before the first one; a Stop during a pause returns
        // false, which ends the connection.
        if (offset >= shared->size()) {
          sink.done();
          return true;
        }
        if (pause > 0 && offset > 0 && !Sleep(pause)) return false;
        const size_t n = std::min(chunk, shared->size() - offset);
        if (!sink.write(shared->data() + offset, n)) return false;
        if (offset + n >= shared->size()) sink.done();
        return true;
      });
}

}  // namespace sim
