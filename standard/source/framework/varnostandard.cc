// The exported functions of the library. Every body runs inside Guard(), so
// no exception ever reaches the HIS: it becomes -1 with a text; every call
// leaves one line in the log (comm::ExportCall). Calls of
// several threads run side by side; what they share is held one at a time
// where it lives (the login gate and state in the manager, the kept replies
// here, the settings, the card reader, the certificate cache), each for no
// longer than it is read or changed, except a login, which holds the login
// gate until it ends.

// The export mark must be defined before the public header reads it.
// clang-format off
#include "standard/source/framework/export.h"
#include "varnostandard.h"
// clang-format on

#include <array>
#include <cstddef>
#include <exception>
#include <list>
#include <mutex>
#include <string>
#include <utility>

#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "common/exports/c_boundary.h"
#include "common/fingerprint/fingerprint.h"
#include "common/logging/call_line.h"
#include "common/platform/codepage.h"
#include "standard/source/auth/VarnoAuthorization.h"
#include "standard/source/framework/VarnoApp.h"
#include "standard/source/framework/VarnoManager.h"
#include "standard/source/net/Servicer.h"
#include "standard/source/settle/SettleRecord.h"
#include "standard/source/util/qemiccard.h"

namespace {

using comm::exports::In;
using comm::exports::kInsufficientOutput;
using comm::exports::Out;

constexpr char kNotSupported[] =
    "This interface is not supported, please use authorization instead.";
constexpr char kNullOutput[] = "output buffer is null";
constexpr char kUnexpectedFailure[] = "unexpected failure";
// The functions whose replies are kept, compared by address.
constexpr char kBusiness[] = "business_handle";
constexpr char kSettle[] = "settle_handle";

// The sizes the public header promises for outputs whose size the caller
// does not pass, each with its NUL.
constexpr size_t kErrorBytes = 4096;
constexpr size_t kCardTextBytes = 4096;
constexpr size_t kFunidListBytes = 65536;
// ec_decode's result buffer holds the request's length and this much more.
constexpr size_t kEcDecodeExtraBytes = 4096;

// The character set an export's error texts are in, so that a text that is
// too long is cut between characters.
enum class Page {
  kLocale,  // converted for the HIS
  kUtf8,    // passed on from the service unchanged
};

std::string Charset(Page page) {
  return page == Page::kLocale ? comm::platform::HisCharset() : "UTF-8";
}

// The two-byte flag outputs.
void OutFlag(char* buffer, bool value) {
  buffer[0] = value ? '1' : '0';
  buffer[1] = '\0';
}

// The error text, cut to the error buffer's size between two characters.
int Fail(char* error, const std::string& text, Page page = Page::kUtf8) {
  if (error != nullptr) {
    Out(error, kErrorBytes,
        comm::CutAtCharacter(text, kErrorBytes - 1, Charset(page)));
  }
  return -1;
}

int FailTooLarge(char* error, size_t size) {
  return Fail(error, kInsufficientOutput + std::to_string(size));
}

// Fills an output the caller did not give a size for, within the size the
// header promises, or fails the call.
int Deliver(char* buffer, size_t size, const std::string& text, char* error) {
  return Out(buffer, size, text) ? 0 : FailTooLarge(error, text.size());
}

// A call whose result cannot be delivered is not started at all.
bool OutputsPresent(char* error, std::initializer_list<const char*> outputs) {
  if (error == nullptr) return false;
  for (const char* output : outputs) {
    if (output == nullptr) {
      Fail(error, kNullOutput);
      return false;
    }
  }
  return true;
}

template <typename Body>
int Guard(char* error, Page page, Body body) {
  try {
    // Each call takes the code page anew: the host may set its locale after
    // loading the library.
    std::string unusable;
    if (!comm::config::ManagerConfig::Instance().UseHisCodePage(&unusable)) {
      return Fail(error, unusable);
    }
    return body();
  } catch (const std::exception& e) {
    return Fail(error, e.what(), page);
  } catch (...) {
    return Fail(error, kUnexpectedFailure);
  }
}

// The replies of business and settlement requests that did not fit the
// caller's buffer. The service has acted on such a request by then (a
// settlement is booked), so the same call with the same request text gets
// its reply instead of posting again. Each is kept under its function and
// its exact request text until a call of that function with that text takes
// it; calls with other texts, on any thread, leave it alone, and two equal
// requests that both did not fit each keep a reply of their own. At most
// kMaxKeptReplies are kept, and no more than kMaxKeptBytes of them together
// beside the newest: the oldest go first, and a retry of one that went
// posts its request again.
class KeptReplies {
 public:
  static constexpr size_t kMaxKeptReplies = 16;
  static constexpr size_t kMaxKeptBytes = size_t{256} << 20;

  static KeptReplies& Get() {
    static KeptReplies kept;
    return kept;
  }

  // Takes the oldest reply kept for this function and text.
  bool Take(const char* function, const std::string& request,
            std::string* reply) {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->function == function && it->request == request) {
        *reply = std::move(it->reply);
        bytes_ -= it->request.size() + reply->size();
        kept_.erase(it);
        return true;
      }
    }
    return false;
  }

  void Keep(const char* function, const std::string& request,
            std::string reply) {
    std::list<Entry> dropped;
    std::lock_guard<std::mutex> hold(lock_);
    bytes_ += request.size() + reply.size();
    kept_.push_back(Entry{function, request, std::move(reply)});
    while (kept_.size() > kMaxKeptReplies ||
           (kept_.size() > 1 && bytes_ > kMaxKeptBytes)) {
      bytes_ -= kept_.front().request.size() + kept_.front().reply.size();
      dropped.splice(dropped.end(), kept_, kept_.begin());
    }
    // `dropped` is freed after the lock is let go (declared before `hold`):
    // a megabyte reply takes a moment to give back.
  }

 private:
  struct Entry {
    const char* function;
    std::string request;
    std::string reply;
  };

  std::mutex lock_;
  std::list<Entry> kept_;  // oldest first; guarded by lock_
  size_t bytes_ = 0;       // of the requests and replies; guarded by lock_
};

// The buffer rule of the two request functions: the reply goes in only when
// the buffer has room for it and its NUL; otherwise it is kept for a retry.
int DeliverReply(const char* function, const std::string& request,
                 std::string reply, int result_size, char* result,
                 char* error) {
  if (result_size > 0 && Out(result, static_cast<size_t>(result_size), reply)) {
    return 0;
  }
  const size_t size = reply.size();
  KeptReplies::Get().Keep(function, request, std::move(reply));
  return FailTooLarge(error, size);
}

varno::VarnoApp& App() { return varno::VarnoApp::Get(); }

// The line of an export call (comm::ExportCall) in the library's own log:
// the application object, which sets that log up, is made first, also for
// a card reading that comes before any call to the service. Were it not,
// the line would go to the HIS's standard error.
class LoggedCall : public comm::ExportCall {
 public:
  explicit LoggedCall(const char* export_name)
      : comm::ExportCall(WithLogSetUp(export_name)) {}

 private:
  static const char* WithLogSetUp(const char* export_name) noexcept {
    try {
      App();
    } catch (...) {
      // The line then goes to standard error; the call goes on.
    }
    return export_name;
  }
};

}  // namespace

extern "C" {

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL authorization(const char* org_name,
                                                          const char* org_pwd,
                                                          char* error) {
  LoggedCall call(__func__);
  if (!OutputsPresent(error, {})) return call.Return(-1);
  return call.Return(Guard(error, Page::kLocale, [&] {
    std::string text;
    if (!App().manager()->Authorize(In(org_name), In(org_pwd), &text)) {
      return Fail(error, text, Page::kLocale);
    }
    return 0;
  }));
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL business_handle(const char* request,
                                                            int result_size,
                                                            char* result,
                                                            char* error) {
  LoggedCall call(__func__);
  if (!OutputsPresent(error, {result})) return call.Return(-1);
  return call.Return(Guard(error, Page::kLocale, [&] {
    const std::string text_in = In(request);
    std::string reply;
    if (!KeptReplies::Get().Take(kBusiness, text_in, &reply)) {
      std::string text;
      if (!App().manager()->HandleBusiness(text_in, &reply, &text)) {
        return Fail(error, text, Page::kLocale);
      }
    }
    return DeliverReply(kBusiness, text_in, std::move(reply), result_size,
                        result, error);
  }));
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL settle_handle(const char* request,
                                                          int result_size,
                                                          char* result,
                                                          char* error) {
  LoggedCall call(__func__);
  if (!OutputsPresent(error, {result})) return call.Return(-1);
  return call.Return(Guard(error, Page::kLocale, [&] {
    const std::string text_in = In(request);
    std::string reply;
    if (KeptReplies::Get().Take(kSettle, text_in, &reply)) {
      return DeliverReply(kSettle, text_in, std::move(reply), result_size,
                          result, error);
    }
    varno::SettleRecord record(text_in,
                               comm::config::ManagerConfig::Instance());
    std::string text;
    if (!App().manager()->HandleSettle(text_in, &reply, &text, &record)) {
      const int rc = Fail(error, text, Page::kLocale);
      record.Finish(error);
      return rc;
    }
    const int rc = DeliverReply(kSettle, text_in, std::move(reply),
                                result_size, result, error);
    // A reply too large for the buffer reached the journal all the same.
    record.Finish(rc == 0 ? std::string() : std::string(error));
    return rc;
  }));
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL authenticate(const char* unused1,
                                                         const char* unused2,
                                                         const char* unused3,
                                                         char* error) {
  LoggedCall call(__func__);
  return call.Return(Fail(error, kNotSupported));
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL read_cardnum(char* card_no,
                                                         char* error) {
  LoggedCall call(__func__);
  if (!OutputsPresent(error, {card_no})) return call.Return(-1);
  return call.Return(Guard(error, Page::kLocale, [&] {
    std::string card;
    std::string text;
    varno::QemIcCard reader(comm::config::ManagerConfig::Instance());
    if (!reader.ReadCardNo(&card, &text)) {
      return Fail(error, text, Page::kLocale);
    }
    return Deliver(card_no, kCardTextBytes, card, error);
  }));
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL read_cardnum_and_name(char* card_no,
                                                                  char* name,
                                                                  char* error) {
  LoggedCall call(__func__);
  if (!OutputsPresent(error, {card_no, name})) return call.Return(-1);
  return call.Return(Guard(error, Page::kLocale, [&] {
    std::array<std::string, 12> outputs;
    std::string text;
    varno::QemIcCard reader(comm::config::ManagerConfig::Instance());
    if (!reader.SSC_GetCardInfo(&outputs, &text)) {
      return Fail(error, text, Page::kLocale);
    }
    const std::string& number = outputs[3];
    const std::string& holder = outputs[6];
    // Neither output is written unless both fit.
    if (number.size() >= kCardTextBytes) {
      return FailTooLarge(error, number.size());
    }
    if (holder.size() >= kCardTextBytes) {
      return FailTooLarge(error, holder.size());
    }
    Out(card_no, kCardTextBytes, number);
    Out(name, kCardTextBytes, holder);
    return 0;
  }));
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL
get_login_state(char* state, const char* unused) {
  LoggedCall call(__func__);
  if (state == nullptr) return call.Return(-1);
  try {
    OutFlag(state, !App().manager()->authCode().empty());
    return call.Return(0);
  } catch (...) {
    // Nothing to report the failure in; the state simply is "not logged in".
    OutFlag(state, false);
    return call.Return(-1);
  }
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL get_funid_list(const char* org_name,
                                                           const char* org_pwd,
                                                           char* list,
                                                           char* error) {
  LoggedCall call(__func__);
  if (!OutputsPresent(error, {list})) return call.Return(-1);
  return call.Return(Guard(error, Page::kUtf8, [&] {
    varno::VarnoAuthorization* authorization = App().authorization();
    if (varno::VarnoAuthorization::FunctionList().empty()) {
      std::string text;
      const bool listed = App().manager()->RunLogin(
          varno::LoginGate::Grant::kOrganisation,
          [&](std::string* login_error) {
            // A login that ran while this call waited may have brought the
            // list already.
            if (!varno::VarnoAuthorization::FunctionList().empty()) {
              return true;
            }
            std::string mode;
            return authorization->LoginOrg(In(org_name), In(org_pwd), &mode,
                                           login_error);
          },
          &text);
      if (!listed) return Fail(error, text);
    }
    std::string joined;
    for (const std::string& funid : varno::VarnoAuthorization::FunctionList()) {
      joined += funid;
      joined += '|';
    }
    return Deliver(list, kFunidListBytes, joined, error);
  }));
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL
auth_by_org_and_user(const char* org_name, const char* org_pwd,
                     const char* user, const char* user_pwd, char* error) {
  LoggedCall call(__func__);
  if (!OutputsPresent(error, {})) return call.Return(-1);
  return call.Return(Guard(error, Page::kUtf8, [&] {
    comm::LoadHardwareInfo();
    std::string text;
    if (!App().manager()->RunLogin(
            varno::LoginGate::Grant::kOperator,
            [&](std::string* login_error) {
              return App().authorization()->LoginOrgAndUser(
                  In(org_name), In(org_pwd), In(user), In(user_pwd),
                  login_error);
            },
            &text)) {
      return Fail(error, text);
    }
    return 0;
  }));
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL auth_and_get_authcode(
    const char* unused1, const char* unused2, const char* unused3,
    const char* unused4, const char* unused5, char* error) {
  LoggedCall call(__func__);
  return call.Return(Fail(error, kNotSupported));
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL
authorization_by_pwd(const char* user, const char* pwd, char* error) {
  LoggedCall call(__func__);
  if (!OutputsPresent(error, {})) return call.Return(-1);
  return call.Return(Guard(error, Page::kUtf8, [&] {
    comm::LoadHardwareInfo();
    std::string text;
    if (!App().manager()->RunLogin(
            varno::LoginGate::Grant::kOperator,
            [&](std::string* login_error) {
              std::string auth_code;
              return App().manager()->servicer()->LoginByPassword(
                  In(user), In(pwd), &auth_code, login_error);
            },
            &text)) {
      return Fail(error, text);
    }
    return 0;
  }));
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL cardno_exist(const char* card_no,
                                                         char* exists,
                                                         char* error) {
  LoggedCall call(__func__);
  if (!OutputsPresent(error, {exists})) return call.Return(-1);
  return call.Return(Guard(error, Page::kUtf8, [&] {
    bool known = false;
    std::string text;
    if (!App().manager()->servicer()->IsCardNoExist(In(card_no), &known,
                                                    &text)) {
      return Fail(error, text);
    }
    OutFlag(exists, known);
    return 0;
  }));
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL ec_decode(const char* request,
                                                      char* result,
                                                      char* error) {
  LoggedCall call(__func__);
  if (!OutputsPresent(error, {result})) return call.Return(-1);
  return call.Return(Guard(error, Page::kLocale, [&] {
    const std::string text_in = In(request);
    std::string decoded;
    std::string text;
    if (!App().manager()->DecodeEc(text_in, &decoded, &text)) {
      return Fail(error, text, Page::kLocale);
    }
    return Deliver(result, text_in.size() + kEcDecodeExtraBytes + 1, decoded,
                   error);
  }));
}

}  // extern "C"
