// The exported functions of the library. Every body runs inside Guard(), so
// no exception ever reaches the HIS: it becomes -1 with a text. Every export
// first takes the library's call lock (see Serialise()).

#include "standard/source/framework/export.h"
#include "varnostandard.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "common/fingerprint/fingerprint.h"
#include "common/platform/codepage.h"
#include "standard/source/auth/VarnoAuthorization.h"
#include "standard/source/framework/VarnoApp.h"
#include "standard/source/framework/VarnoManager.h"
#include "standard/source/net/Servicer.h"
#include "standard/source/util/qemiccard.h"

namespace {

constexpr char kInsufficientMemory[] =
    "Insufficient output memory: return data's size:";
constexpr char kNotSupported[] =
    "This interface is not supported, please use authorization instead.";
constexpr char kNullOutput[] = "output buffer is null";
constexpr char kUnexpectedFailure[] = "unexpected failure";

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

// One call at a time: the exports share the login state, the settings, the
// service connection and the card reader, none of which is thread-safe, so a
// host calling from several threads gets each call whole, in turn. The lock
// is held for the whole call, service exchanges and dialogs included.
// Recursive, so that a callback into the library from a dialog shown by a
// call on the same thread does not deadlock.
std::unique_lock<std::recursive_mutex> Serialise() {
  static std::recursive_mutex calls;
  return std::unique_lock<std::recursive_mutex>(calls);
}

std::string In(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

// Copies `text` and its NUL when they fit in `size` bytes.
bool Out(char* buffer, size_t size, const std::string& text) {
  if (text.size() >= size) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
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
  return Fail(error, kInsufficientMemory + std::to_string(size));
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

// The reply of a business or settlement request that did not fit the
// caller's buffer. The service has acted on the request by then (a
// settlement is booked), so the same call with the same request text gets
// this reply instead of posting again. Only the last one is kept, and only
// until it is delivered or another request comes.
struct KeptReply {
  const char* function = nullptr;
  std::string request;
  std::string reply;
};

KeptReply& Kept() {
  static KeptReply kept;
  return kept;
}

// Takes the kept reply when it belongs to this call; drops it otherwise.
bool TakeKeptReply(const char* function, const std::string& request,
                   std::string* reply) {
  KeptReply& kept = Kept();
  const bool same = kept.function == function && kept.request == request;
  if (same) *reply = std::move(kept.reply);
  kept = KeptReply();
  return same;
}

// The buffer rule of the two request functions: the reply goes in only when
// the buffer has room for it and its NUL; otherwise it is kept for a retry.
int DeliverReply(const char* function, const std::string& request,
                 std::string reply, int result_size, char* result,
                 char* error) {
  if (result_size > 0 && Out(result, static_cast<size_t>(result_size), reply)) {
    return 0;
  }
  const size_t size = reply.size();
  Kept() = KeptReply{function, request, std::move(reply)};
  return FailTooLarge(error, size);
}

varno::VarnoApp& App() { return varno::VarnoApp::Get(); }

}  // namespace

extern "C" {

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL authorization(const char* org_name,
                                                          const char* org_pwd,
                                                          char* error) {
  auto lock = Serialise();
  if (!OutputsPresent(error, {})) return -1;
  return Guard(error, Page::kLocale, [&] {
    std::string text;
    if (!App().manager()->Authorize(In(org_name), In(org_pwd), &text)) {
      return Fail(error, text, Page::kLocale);
    }
    return 0;
  });
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL business_handle(const char* request,
                                                            int result_size,
                                                            char* result,
                                                            char* error) {
  auto lock = Serialise();
  if (!OutputsPresent(error, {result})) return -1;
  return Guard(error, Page::kLocale, [&] {
    const std::string text_in = In(request);
    std::string reply;
    if (!TakeKeptReply("business_handle", text_in, &reply)) {
      std::string text;
      if (!App().manager()->HandleBusiness(text_in, &reply, &text)) {
        return Fail(error, text, Page::kLocale);
      }
    }
    return DeliverReply("business_handle", text_in, std::move(reply),
                        result_size, result, error);
  });
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL settle_handle(const char* request,
                                                          int result_size,
                                                          char* result,
                                                          char* error) {
  auto lock = Serialise();
  if (!OutputsPresent(error, {result})) return -1;
  return Guard(error, Page::kLocale, [&] {
    const std::string text_in = In(request);
    std::string reply;
    if (!TakeKeptReply("settle_handle", text_in, &reply)) {
      std::string text;
      if (!App().manager()->HandleSettle(text_in, &reply, &text)) {
        return Fail(error, text, Page::kLocale);
      }
    }
    return DeliverReply("settle_handle", text_in, std::move(reply),
                        result_size, result, error);
  });
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL authenticate(const char* unused1,
                                                         const char* unused2,
                                                         const char* unused3,
                                                         char* error) {
  auto lock = Serialise();
  return Fail(error, kNotSupported);
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL read_cardnum(char* card_no,
                                                         char* error) {
  auto lock = Serialise();
  if (!OutputsPresent(error, {card_no})) return -1;
  return Guard(error, Page::kUtf8, [&] {
    std::string card;
    std::string text;
    varno::QemIcCard reader(comm::config::ManagerConfig::Instance());
    if (!reader.ReadCardNo(&card, &text)) return Fail(error, text);
    return Deliver(card_no, kCardTextBytes, card, error);
  });
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL read_cardnum_and_name(
    char* card_no, char* name, char* error) {
  auto lock = Serialise();
  if (!OutputsPresent(error, {card_no, name})) return -1;
  return Guard(error, Page::kUtf8, [&] {
    std::array<std::string, 12> outputs;
    std::string text;
    varno::QemIcCard reader(comm::config::ManagerConfig::Instance());
    if (!reader.SSC_GetCardInfo(&outputs, &text)) return Fail(error, text);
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
  });
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL
get_login_state(char* state, const char* unused) {
  auto lock = Serialise();
  if (state == nullptr) return -1;
  try {
    OutFlag(state, !App().manager()->authCode().empty());
    return 0;
  } catch (...) {
    // Nothing to report the failure in; the state simply is "not logged in".
    OutFlag(state, false);
    return -1;
  }
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL get_funid_list(const char* org_name,
                                                           const char* org_pwd,
                                                           char* list,
                                                           char* error) {
  auto lock = Serialise();
  if (!OutputsPresent(error, {list})) return -1;
  return Guard(error, Page::kUtf8, [&] {
    varno::VarnoAuthorization* authorization = App().authorization();
    if (varno::VarnoAuthorization::FunctionList().empty()) {
      std::string mode;
      std::string text;
      if (!authorization->LoginOrg(In(org_name), In(org_pwd), &mode, &text)) {
        return Fail(error, text);
      }
    }
    std::string joined;
    for (const std::string& funid : varno::VarnoAuthorization::FunctionList()) {
      joined += funid;
      joined += '|';
    }
    return Deliver(list, kFunidListBytes, joined, error);
  });
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL
auth_by_org_and_user(const char* org_name, const char* org_pwd,
                     const char* user, const char* user_pwd, char* error) {
  auto lock = Serialise();
  if (!OutputsPresent(error, {})) return -1;
  return Guard(error, Page::kUtf8, [&] {
    comm::LoadHardwareInfo();
    std::string text;
    if (!App().authorization()->LoginOrgAndUser(
            In(org_name), In(org_pwd), In(user), In(user_pwd), &text)) {
      return Fail(error, text);
    }
    return 0;
  });
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL auth_and_get_authcode(
    const char* unused1, const char* unused2, const char* unused3,
    const char* unused4, const char* unused5, char* error) {
  auto lock = Serialise();
  return Fail(error, kNotSupported);
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL
authorization_by_pwd(const char* user, const char* pwd, char* error) {
  auto lock = Serialise();
  if (!OutputsPresent(error, {})) return -1;
  return Guard(error, Page::kUtf8, [&] {
    comm::LoadHardwareInfo();
    std::string auth_code;
    std::string text;
    if (!App().manager()->servicer()->LoginByPassword(In(user), In(pwd),
                                                      &auth_code, &text)) {
      return Fail(error, text);
    }
    return 0;
  });
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL cardno_exist(const char* card_no,
                                                         char* exists,
                                                         char* error) {
  auto lock = Serialise();
  if (!OutputsPresent(error, {exists})) return -1;
  return Guard(error, Page::kUtf8, [&] {
    bool known = false;
    std::string text;
    if (!App().manager()->servicer()->IsCardNoExist(In(card_no), &known,
                                                    &text)) {
      return Fail(error, text);
    }
    OutFlag(exists, known);
    return 0;
  });
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL ec_decode(const char* request,
                                                      char* result,
                                                      char* error) {
  auto lock = Serialise();
  if (!OutputsPresent(error, {result})) return -1;
  return Guard(error, Page::kLocale, [&] {
    const std::string text_in = In(request);
    std::string decoded;
    std::string text;
    if (!App().manager()->DecodeEc(text_in, &decoded, &text)) {
      return Fail(error, text, Page::kLocale);
    }
    return Deliver(result, text_in.size() + kEcDecodeExtraBytes + 1, decoded,
                   error);
  });
}

}  // extern "C"
