// The exported functions of the library. Every body runs inside Guard(), so
// no exception ever reaches the HIS: it becomes -1 with a text.

#include "standard/source/framework/export.h"
#include "varnostandard.h"

#include <array>
#include <cstring>
#include <exception>
#include <string>

#include "common/config/ManagerConfig.h"
#include "common/fingerprint/fingerprint.h"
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

std::string In(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

// Unbounded, as the callers were promised; the buffer is theirs.
void Out(char* buffer, const std::string& text) {
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

// The two-byte flag outputs.
void OutFlag(char* buffer, bool value) {
  buffer[0] = value ? '1' : '0';
  buffer[1] = '\0';
}

int Fail(char* error, const std::string& text) {
  if (error != nullptr) Out(error, text);
  return -1;
}

// A call whose result cannot be delivered is not started at all.
bool OutputsPresent(char* error, std::initializer_list<const char*> outputs) {
  if (error == nullptr) return false;
  for (const char* output : outputs) {
    if (output == nullptr) {
      Out(error, kNullOutput);
      return false;
    }
  }
  return true;
}

template <typename Body>
int Guard(char* error, Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    return Fail(error, e.what());
  } catch (...) {
    return Fail(error, kUnexpectedFailure);
  }
}

// The buffer rule of the two request functions: the reply goes in only when
// the buffer has room for it and its NUL.
int DeliverReply(const std::string& reply, int result_size, char* result,
                 char* error) {
  if (result_size <= 0 ||
      static_cast<unsigned long long>(result_size) <= reply.size()) {
    return Fail(error, kInsufficientMemory + std::to_string(reply.size()));
  }
  Out(result, reply);
  return 0;
}

varno::VarnoApp& App() { return varno::VarnoApp::Get(); }

}  // namespace

extern "C" {

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL authorization(char* org_name,
                                                          char* org_pwd,
                                                          char* error) {
  if (!OutputsPresent(error, {})) return -1;
  return Guard(error, [&] {
    std::string text;
    if (!App().manager()->Authorize(In(org_name), In(org_pwd), &text)) {
      return Fail(error, text);
    }
    return 0;
  });
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL business_handle(char* request,
                                                            int result_size,
                                                            char* result,
                                                            char* error) {
  if (!OutputsPresent(error, {result})) return -1;
  return Guard(error, [&] {
    std::string reply;
    std::string text;
    if (!App().manager()->HandleBusiness(In(request), &reply, &text)) {
      return Fail(error, text);
    }
    return DeliverReply(reply, result_size, result, error);
  });
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL settle_handle(char* request,
                                                          int result_size,
                                                          char* result,
                                                          char* error) {
  if (!OutputsPresent(error, {result})) return -1;
  return Guard(error, [&] {
    std::string reply;
    std::string text;
    if (!App().manager()->HandleSettle(In(request), &reply, &text)) {
      return Fail(error, text);
    }
    return DeliverReply(reply, result_size, result, error);
  });
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL authenticate(char* unused1,
                                                         char* unused2,
                                                         char* unused3,
                                                         char* error) {
  return Fail(error, kNotSupported);
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL read_cardnum(char* card_no,
                                                         char* error) {
  if (!OutputsPresent(error, {card_no})) return -1;
  return Guard(error, [&] {
    std::string card;
    std::string text;
    varno::QemIcCard reader(comm::config::ManagerConfig::Instance());
    if (!reader.ReadCardNo(&card, &text)) return Fail(error, text);
    Out(card_no, card);
    return 0;
  });
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL read_cardnum_and_name(
    char* card_no, char* name, char* error) {
  if (!OutputsPresent(error, {card_no, name})) return -1;
  return Guard(error, [&] {
    std::array<std::string, 12> outputs;
    std::string text;
    varno::QemIcCard reader(comm::config::ManagerConfig::Instance());
    if (!reader.SSC_GetCardInfo(&outputs, &text)) return Fail(error, text);
    Out(card_no, outputs[3]);
    Out(name, outputs[6]);
    return 0;
  });
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL get_login_state(char* state,
                                                            char* unused) {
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

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL get_funid_list(char* org_name,
                                                           char* org_pwd,
                                                           char* list,
                                                           char* error) {
  if (!OutputsPresent(error, {list})) return -1;
  return Guard(error, [&] {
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
    Out(list, joined);
    return 0;
  });
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL auth_by_org_and_user(
    char* org_name, char* org_pwd, char* user, char* user_pwd, char* error) {
  if (!OutputsPresent(error, {})) return -1;
  return Guard(error, [&] {
    comm::LoadHardwareInfo();
    std::string text;
    if (!App().authorization()->LoginOrgAndUser(In(org_name), In(org_pwd),
                                                In(user), In(user_pwd),
                                                &text)) {
      return Fail(error, text);
    }
    return 0;
  });
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL auth_and_get_authcode(
    char* unused1, char* unused2, char* unused3, char* unused4, char* unused5,
    char* error) {
  return Fail(error, kNotSupported);
}

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL authorization_by_pwd(char* user,
                                                                 char* pwd,
                                                                 char* error) {
  if (!OutputsPresent(error, {})) return -1;
  return Guard(error, [&] {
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

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL cardno_exist(char* card_no,
                                                         char* exists,
                                                         char* error) {
  if (!OutputsPresent(error, {exists})) return -1;
  return Guard(error, [&] {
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

VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL ec_decode(char* request,
                                                      char* result,
                                                      char* error) {
  if (!OutputsPresent(error, {result})) return -1;
  return Guard(error, [&] {
    std::string decoded;
    std::string text;
    if (!App().manager()->DecodeEc(In(request), &decoded, &text)) {
      return Fail(error, text);
    }
    Out(result, decoded);
    return 0;
  });
}

}  // extern "C"
