/*
 * Carries the HIS's request texts to the service and its replies back. Each request is converted
 * to UTF-8, parsed and validated. Through the login gate, it logs in when no authorization code is
 * held. It is then stamped and checked, and either posted through the servicer or signed and
 * handed to a settlement handler made for that one call. Outgoing texts and error texts are
 * converted back to the system code page through the delegate. The login state lives in four
 * members under stateLock_, and certificate decoding goes to the delegate unless the organisation
 * login refused it.
 */
#include "standard/source/framework/VarnoManager.h"

#include <glog/logging.h>

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "common/fingerprint/fingerprint.h"
#include "common/http/HttpClientProxy.h"
#include "common/logging/call_line.h"
#include "standard/source/auth/VarnoAuthorizationInterface.h"
#include "standard/source/net/HisDocument.h"
#include "standard/source/net/ServiceDocument.h"
#include "standard/source/net/Servicer.h"
#include "standard/source/settle/SettleHandler.h"
#include "standard/source/settle/SettleRecord.h"

namespace varno {
namespace {

constexpr char kNoDecoder[] = "Do not support electronic decoder~!";
constexpr char kNoAuthorization[] = "authorization is not available";

}  // namespace

VarnoManager::VarnoManager(VarnoAuthorizationInterface* authorization,
                           Delegate* delegate,
                           comm::config::ManagerConfig& config)
    : config_(&config),
      servicer_(std::make_unique<Servicer>(this, config)),
      authorization_(authorization),
      delegate_(delegate) {}

VarnoManager::~VarnoManager() = default;

// Without a delegate, the HIS text goes to the service unchanged.
std::string VarnoManager::ToService(const std::string& text) {
  if (delegate_ == nullptr) return text;
  return delegate_->ToServiceText(text);
}

bool VarnoManager::FromService(const std::string& text, std::string* out,
                               std::string* error) {
  if (delegate_ == nullptr) {
    *out = text;
    return true;
  }
  // ConversionError is caught ahead of std::exception. Either handler logs the exception, sets
  // `error` to its text and leaves `out` untouched.
  try {
    *out = delegate_->FromServiceText(text);
    return true;
  } catch (const comm::ConversionError& e) {
    // The HIS gets text in its code page or nothing; bytes that are not
    // UTF-8 cannot be converted, so the call fails instead.
    LOG(ERROR) << "FromServiceText failed:" << e.what();
    *error = e.what();
  } catch (const std::exception& e) {
    LOG(ERROR) << "FromServiceText failed:" << e.what();
    *error = e.what();
  }
  return false;
}

// Local error texts are UTF-8. When one cannot be converted, FromService has already written its
// own text into `error`, and that text stands instead of the original message.
void VarnoManager::Fail(const std::string& local_error, std::string* error) {
  std::string converted;
  if (FromService(local_error, &converted, error)) *error = converted;
}

bool VarnoManager::ReadHisRequest(const std::string& request,
                                  ServiceDocument* document,
                                  std::string* error) {
  std::string local_error;
  document->Parse(ToService(request));
  // The function identifier is noted before validation, so a request that fails validation is
  // still recorded.
  comm::NoteCallFunction(his::Funid(*document));
  if (!his::Validate(document, &local_error)) {
    Fail(local_error, error);
    return false;
  }
  // This check comes after validation, so an invalid request reports its validation text first.
  // Callers rely on authorization_ being non-null once this returns true.
  if (authorization_ == nullptr) {
    Fail(kNoAuthorization, error);
    return false;
  }
  return true;
}

// Each accessor holds stateLock_ only for the copy, so a value handed out can be stale by the time
// it is used.
std::string VarnoManager::authCode() const {
  std::lock_guard<std::mutex> hold(stateLock_);
  return authCode_;
}

void VarnoManager::set_authCode(const std::string& code) {
  std::lock_guard<std::mutex> hold(stateLock_);
  authCode_ = code;
}

std::string VarnoManager::orgCode() const {
  std::lock_guard<std::mutex> hold(stateLock_);
  return orgCode_;
}

void VarnoManager::set_orgCode(const std::string& code) {
  std::lock_guard<std::mutex> hold(stateLock_);
  orgCode_ = code;
}

bool VarnoManager::ecRefused() const {
  std::lock_guard<std::mutex> hold(stateLock_);
  return ecRefused_;
}

void VarnoManager::set_ecRefused(bool refused) {
  std::lock_guard<std::mutex> hold(stateLock_);
  ecRefused_ = refused;
}

std::string VarnoManager::loginCardRule() const {
  std::lock_guard<std::mutex> hold(stateLock_);
  return loginCardRule_;
}

void VarnoManager::set_loginCardRule(const std::string& rule) {
  std::lock_guard<std::mutex> hold(stateLock_);
  loginCardRule_ = rule;
}

bool VarnoManager::LogIn(const std::string& usr, const std::string& pwd,
                         std::string* error) {
  // Hardware information is loaded even when no authorization object exists.
  comm::LoadHardwareInfo();
  if (authorization_ == nullptr) {
    *error = kNoAuthorization;
    return false;
  }
  return authorization_->Login(usr, pwd, error);
}

bool VarnoManager::LogInOnDemand(const std::string& usr, const std::string& pwd,
                                 std::string* auth_code, std::string* error) {
  std::string local_error;
  // The first lambda tells the gate whether a login is still needed, and the second runs one. The
  // code is read again afterwards because the login that served this call may have run on another
  // thread.
  if (!loginGate_.RunIfNeeded([this] { return authCode().empty(); },
                              [&](std::string* login_error) {
                                return LogIn(usr, pwd, login_error);
                              },
                              &local_error)) {
    Fail(local_error, error);
    return false;
  }
  *auth_code = authCode();
  return true;
}

bool VarnoManager::Authorize(const std::string& org,
                             const std::string& password, std::string* error) {
  std::string local_error;
  // Unlike LogInOnDemand, this gives the gate no condition, so the login runs even when a code is
  // already held.
  if (loginGate_.Run(
          LoginGate::Grant::kOperator,
          [&](std::string* login_error) {
            return LogIn(org, password, login_error);
          },
          &local_error)) {
    return true;
  }
  Fail(local_error, error);
  return false;
}

bool VarnoManager::RunLogin(LoginGate::Grant grant,
                            const LoginGate::Login& login, std::string* error) {
  return loginGate_.Run(grant, login, error);
}

bool VarnoManager::HandleBusiness(const std::string& request,
                                  std::string* reply, std::string* error) {
  ServiceDocument document;
  if (!ReadHisRequest(request, &document, error)) return false;
  std::string auth_code = authCode();
  // The credentials are taken out only on this path. When a code is already held, the document
  // goes out with whatever `usr` and `pwd` it carries.
  if (auth_code.empty()) {
    // The credentials serve the login only; they do not travel on.
    std::string usr = his::TakeUsr(&document);
    std::string pwd = his::TakePwd(&document);
    if (!LogInOnDemand(usr, pwd, &auth_code, error)) return false;
  }
  document.root()["bkeb20"] = auth_code;
  document.root()["bke728"] = comm::GetTerminalId();
  std::string local_error;
  // Requests carrying the multiple flag skip the check. authorization_ is non-null here because
  // ReadHisRequest succeeded.
  if (!his::IsMultipleFlag(document) &&
      !authorization_->CheckRequest(&document, &local_error)) {
    Fail(local_error, error);
    return false;
  }
  std::string raw_reply;
  if (!servicer_->PostBusiness(&document, &raw_reply, &local_error)) {
    Fail(local_error, error);
    return false;
  }
  // A megabyte request need not stay while its reply is converted.
  document = ServiceDocument();
  std::string converted;
  if (!FromService(raw_reply, &converted, error)) {
    // FromService leaves the conversion exception's text in `error`. Matching it against a
    // default-constructed ConversionError's text turns that case into a message naming the
    // configured main URL; other failures keep their own text.
    if (*error == comm::ConversionError().what()) {
      *error = comm::NotUtf8Reply(config_->GetMainUrl());
    }
    return false;
  }
  *reply = std::move(converted);
  return true;
}

bool VarnoManager::PrepareSettle(const std::string& request,
                                 std::string* settle_request,
                                 std::string* error, std::string* funid) {
  ServiceDocument document;
  const bool read = ReadHisRequest(request, &document, error);
  // The identifier is handed out even when reading failed, taken from whatever the parse put in
  // the document.
  if (funid != nullptr) *funid = his::Funid(document);
  if (!read) return false;
  // The settlement keeps `usr` and `pwd`: the service reads them again, and
  // `usr` keys the signature.
  std::string usr = his::Usr(document);
  std::string auth_code = authCode();
  // Here `usr` and `pwd` are only read, not taken, so they stay in the settlement text.
  if (auth_code.empty() &&
      !LogInOnDemand(usr, his::Pwd(document), &auth_code, error)) {
    return false;
  }
  std::string local_error;
  std::string acsign;
  // The signature uses the code obtained above. It is added to the request data before the check,
  // so the check sees it.
  if (!comm::MakeAcSign(usr, auth_code, &acsign, &local_error)) {
    Fail(local_error, error);
    return false;
  }
  his::SetDataMember(&document, "acsign", acsign);
  if (!his::IsMultipleFlag(document) &&
      !authorization_->CheckRequest(&document, &local_error)) {
    Fail(local_error, error);
    return false;
  }
  std::string converted;
  // Only the written request is converted here; the service's reply is left to the settlement
  // handler.
  if (!FromService(document.Write(), &converted, error)) return false;
  *settle_request = std::move(converted);
  return true;
}

bool VarnoManager::HandleSettle(const std::string& request, std::string* reply,
                                std::string* error, SettleRecord* record) {
  std::string settle_request;
  std::string funid;
  const bool prepared =
      PrepareSettle(request, &settle_request, error, &funid);
  // The record gets the identifier before the failure return, so it names the function even when
  // preparation failed.
  record->set_funid(funid);
  if (!prepared) return false;
  SettleHandler handler(this);
  return handler.Handle(settle_request, reply, error, record);
}

bool VarnoManager::DecodeEc(const std::string& request, std::string* result,
                            std::string* error) {
  // The certificate step hands the request on in the system code page and
  // reads the answer into UTF-8, so the request must be UTF-8 here like any
  // business request; HIS text passed unconverted fails there as soon as it
  // carries a character outside ASCII.
  std::string local_error;
  ServiceDocument document;
  // ReadHisRequest is not used here, so the request is not validated and no authorization object
  // is required.
  document.Parse(ToService(request));
  comm::NoteCallFunction(his::Funid(document));
  if (!DecodeRequestCertificate(&document, &local_error)) {
    Fail(local_error, error);
    return false;
  }
  std::string converted;
  if (!FromService(document.Write(), &converted, error)) return false;
  *result = std::move(converted);
  return true;
}

bool VarnoManager::DecodeRequestCertificate(ServiceDocument* document,
                                            std::string* error) {
  // A refusal recorded by the organisation login blocks decoding even when a delegate exists.
  if (!ecRefused() && delegate_ != nullptr) {
    return delegate_->DecodeCertificate(this, document, error);
  }
  *error = kNoDecoder;
  return false;
}

}  // namespace varno
