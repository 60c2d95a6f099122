/*
 * Implements the organisation and operator login, the version check, the process-wide function
 * list and the per-request identity-proof check. LoginOrg asks the attached servicer for the
 * organisation data and refuses an out-of-date installation before it touches the function list.
 * Login then runs a password login for the plain mode, or the chain of operator steps the mode
 * asks for. CheckRequest lets listed functions through and otherwise picks the card check or the
 * certificate step by data.bke284. AttachServicer must come before any login, and set_manager
 * before any card or certificate check.
 */
#include "standard/source/auth/VarnoAuthorization.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "standard/source/auth/AuthMode.h"
#include "standard/source/auth/chain/VarnoUserAuthChain.h"
#include "standard/source/interceptor/ServiceInterceptor.h"
#include "standard/source/net/HisDocument.h"
#include "standard/source/net/ServiceDocument.h"
#include "standard/source/net/Servicer.h"
#include "standard/source/util/CardCheck.h"
#include "standard/source/util/CertificateBridge.h"
#include "standard/source/util/qemiccard.h"

namespace varno {
namespace {

// The mode with no method flags; Login answers it with a password login of the organisation
// account itself instead of the operator chain.
constexpr char kPlainOrgMode[] = "A00000000";
// Only a prefix: the refused mode text is appended to it.
constexpr char kMalformedMode[] = "auth mode must like 'A00000000', return ";
constexpr char kVersionExpired[] =
    "varno dll version expire, please run update function";
constexpr char kUnknownProofKind[] = "unidentify column[bke284]";
constexpr char kNotAttached[] = "authorization is not attached to a servicer";
constexpr char kNoManager[] = "authorization has no manager";
// The certificate request that must never be answered from the cache again.
constexpr char kCertificateResetFunid[] = "yb04.07.01.04";

// A valid mode whose flags ask for no step this library offers: nothing
// would authenticate the operator, and that must not pass for a login.
constexpr char kNoOperatorStep[] =
    "auth mode asks for neither password nor card login, return ";

// The function list of the process, replaced whole by each organisation
// login and read by every request's check.
struct SharedFunctionList {
  std::mutex lock;
  std::set<std::string> list;  // guarded by lock
};

// A function-local static, built on first use, so the list exists whichever login or check reaches
// it first.
SharedFunctionList& TheFunctionList() {
  static SharedFunctionList shared;
  return shared;
}

// Takes the list by value, so the caller's copy is built before the lock is taken and the lock
// covers nothing but the swap.
void ReplaceFunctionList(std::set<std::string> list) {
  SharedFunctionList& shared = TheFunctionList();
  std::lock_guard<std::mutex> hold(shared.lock);
  shared.list.swap(list);
  // The old list is freed after the lock is let go.
}

}  // namespace

VarnoAuthorization::VarnoAuthorization() = default;

VarnoAuthorization::~VarnoAuthorization() {
  // The servicer may outlive us for a moment during unload; it must not call
  // into an interceptor that is gone.
  if (servicer_ != nullptr && interceptor_ != nullptr &&
      servicer_->delegate() == interceptor_.get()) {
    servicer_->set_delegate(nullptr);
  }
}

// A copy is returned under the lock, so the caller may walk it while a later login replaces the
// list.
std::set<std::string> VarnoAuthorization::FunctionList() {
  SharedFunctionList& shared = TheFunctionList();
  std::lock_guard<std::mutex> hold(shared.lock);
  return shared.list;
}

bool VarnoAuthorization::IsListedFunction(const std::string& funid) {
  SharedFunctionList& shared = TheFunctionList();
  std::lock_guard<std::mutex> hold(shared.lock);
  return shared.list.count(funid) != 0;
}

void VarnoAuthorization::SetFunctionListForTesting(std::set<std::string> list) {
  ReplaceFunctionList(std::move(list));
}

bool VarnoAuthorization::ReadVersion(const std::string& text,
                                     long long* number) {
  if (text.empty() || text[0] != 'v') return false;
  std::vector<std::string> pieces = comm::SplitText(text.substr(1), ".");
  if (pieces.size() != 3) return false;
  long long value = 0;
  for (const std::string& piece : pieces) {
    long long part = comm::LeadingInteger(piece);
    if (part < 0) return false;
    // Each piece takes three decimal places: v2.10.0 gives (2*1000+10)*1000+0 = 2010000.
    value = value * 1000 + part;
  }
  *number = value;
  return true;
}

bool VarnoAuthorization::IsVersionExpired(const std::string& installed,
                                          const std::string& service) {
  long long installed_number = 0;
  // An unreadable installed version counts as out of date, so a broken setting stops the login
  // instead of going unchecked.
  if (!ReadVersion(installed, &installed_number)) return true;
  long long service_number = 0;
  // A service version that cannot be read cannot be compared, so the login goes on.
  if (!ReadVersion(service, &service_number)) return false;
  // Compared as numbers, not texts: v1.2.10 (1002010) is newer than v1.2.9 (1002009), though as
  // text it sorts first.
  return installed_number < service_number;
}

void VarnoAuthorization::AttachServicer(Servicer* servicer) {
  // The old interceptor is taken off the old servicer only while it is still that servicer's
  // delegate, so a delegate set there since is left alone.
  if (servicer_ != nullptr && interceptor_ != nullptr &&
      servicer_->delegate() == interceptor_.get()) {
    servicer_->set_delegate(nullptr);
  }
  servicer_ = servicer;
  // The old interceptor is destroyed before the new one is made; by then no servicer points at it.
  interceptor_.reset();
  interceptor_ = std::make_unique<ServiceInterceptor>(servicer);
  // A null servicer still leaves a new interceptor, installed nowhere.
  if (servicer != nullptr) servicer->set_delegate(interceptor_.get());
}

bool VarnoAuthorization::LoginOrg(const std::string& account,
                                  const std::string& password,
                                  std::string* auth_mode, std::string* error) {
  if (servicer_ == nullptr) {
    *error = kNotAttached;
    return false;
  }
  std::string mode;
  std::string bka553;
  std::string service_version;
  std::vector<std::string> funids;
  std::map<std::string, std::string> fun_info;
  if (!servicer_->GainOrgInfo(account, password, &mode, &bka553,
                              &service_version, &funids, &fun_info, error)) {
    return false;
  }
  const comm::config::ManagerConfig& config = *servicer_->config();
  const std::string installed = config.GetVersion();
  if (IsVersionExpired(installed, service_version)) {
    *error = kVersionExpired;
    long long ignored = 0;
    // The text above is matched on; what follows tells hospital IT what was
    // compared, where this installation's side is written, and that Linux
    // has no update function of its own.
    if (!ReadVersion(installed, &ignored)) {
      *error += " (the installed version \"" + installed +
                "\" of the setting version cannot be read: write it as "
                "\"v\" and three dot-separated numbers, such as v1.0.0)";
    } else {
      // Names the source the version setting came from, or the manifest path when the config gives
      // none.
      const std::string origin = config.OriginOf("version");
      *error += " (this installation is " + installed +
                ", the setting version in " +
                (origin.empty() ? config.manifest_path() : origin) +
                ", and the service asks for " + service_version +
                ": on Linux the update is the newer package of this "
                "library, whose manifest.package.json brings its version)";
    }
    return false;
  }
  // Replaced only after the version check has passed, so a refused login leaves the previous list
  // in force; repeated identifiers collapse into one entry.
  ReplaceFunctionList(std::set<std::string>(funids.begin(), funids.end()));
  *auth_mode = mode;
  return true;
}

bool VarnoAuthorization::LoginOrgAndUser(const std::string& account,
                                         const std::string& password,
                                         const std::string& user,
                                         const std::string& user_password,
                                         std::string* error) {
  std::string mode;
  // The mode LoginOrg hands back is not consulted: the user always logs in by password.
  if (!LoginOrg(account, password, &mode, error)) return false;
  std::string auth_code;
  // servicer_ is non-null here, since LoginOrg fails without it.
  return servicer_->LoginByPassword(user, user_password, &auth_code, error);
}

bool VarnoAuthorization::Login(const std::string& account,
                               const std::string& password,
                               std::string* error) {
  std::string mode;
  if (!LoginOrg(account, password, &mode, error)) return false;
  // The plain mode logs in by password with the organisation's own account and password.
  if (mode == kPlainOrgMode) {
    std::string auth_code;
    return servicer_->LoginByPassword(account, password, &auth_code, error);
  }
  AuthMode auth_mode(mode);
  if (!auth_mode.IsValid()) {
    *error = kMalformedMode + mode;
    return false;
  }
  // Only the mode text is passed on; RunUserAuthentication parses it again.
  return RunUserAuthentication(mode, error);
}

bool VarnoAuthorization::RunUserAuthentication(const std::string& auth_mode,
                                               std::string* error) {
  AuthMode mode(auth_mode);
  VarnoUserAuthChainBuilder builder(mode, servicer_);
  std::unique_ptr<ChainItem> chain = builder.Build();
  // The builder makes nothing but operator steps.
  auto* first = dynamic_cast<VarnoUserAuthChainItem*>(chain.get());
  if (first == nullptr) {
    *error = kNoOperatorStep + auth_mode;
    return false;
  }
  std::string auth_code;
  // The authorization code the chain produces is not kept; only success and the error text leave
  // this method.
  return first->Run(&auth_code, error);
}

bool VarnoAuthorization::CheckRequest(ServiceDocument* request,
                                      std::string* error) {
  // A function on the organisation's list needs no identity proof, and bke284 is not read.
  if (IsListedFunction(his::Funid(*request))) return true;
  std::string kind = his::DataMember(*request, "bke284");
  // No bke284, or "01", means the insured person's card must be read.
  if (kind.empty() || kind == "01") return CheckInsuranceCard(request, error);
  if (kind == "02" || kind == "06") {
    if (manager_ == nullptr) {
      *error = kNoManager;
      return false;
    }
    // Kinds "02" and "06" go to the manager to decode the electronic certificate.
    return manager_->DecodeRequestCertificate(request, error);
  }
  // Kind "20" asks for no proof at all.
  if (kind == "20") return true;
  *error = std::string(kUnknownProofKind) +
           " (the request's data.bke284 is \"" + kind +
           "\": \"01\" or none for the insurance card, \"02\" or \"06\" for "
           "an electronic certificate, \"20\" for neither, or a funid from "
           "the organisation's function list)";
  return false;
}

bool VarnoAuthorization::CheckInsuranceCard(ServiceDocument* request,
                                            std::string* error) {
  if (manager_ == nullptr) {
    *error = kNoManager;
    return false;
  }
  // The card rule and settings come from the manager; this object serves as the card-number
  // validator, through Confirm.
  return VarnoUtil::CheckCard(request, manager_->loginCardRule(), this,
                              QemIcCard(*manager_->config()), error);
}

bool VarnoAuthorization::ClearCertificateCache() {
  // Always reports success; the cache locks itself, so no lock of this object is taken.
  certificateCache_.Clear();
  return true;
}

std::string VarnoAuthorization::org_code() const {
  // Copied under the lock, since DecodeCertificate may overwrite the code from another thread.
  std::lock_guard<std::mutex> hold(orgCodeLock_);
  return orgCode_;
}

double VarnoAuthorization::certificate_time() const {
  // Read through the cache's own lock; no lock of this object is taken.
  return certificateCache_.Get().time;
}

bool VarnoAuthorization::DecodeCertificate(VarnoManager* manager,
                                           ServiceDocument* request,
                                           std::string* error) {
  std::string org_code;
  {
    // Read before the lock is taken: no lock of this object is held while
    // another is asked for.
    const std::string current =
        manager != nullptr ? manager->orgCode() : std::string();
    std::lock_guard<std::mutex> hold(orgCodeLock_);
    // The remembered code follows the last manager that came through; with no manager the old code
    // is kept.
    if (manager != nullptr) orgCode_ = current;
    org_code = orgCode_;
  }
  // A failed step must not cost the next request its cached certificate.
  // The settings are those of the manager the request came through.
  if (manager == nullptr) {
    *error = kNoManager;
    return false;
  }
  // Runs with the copied code, with orgCodeLock_ already let go, so the certificate library is
  // never called under it.
  if (!RunCertificateStep(org_code, *manager->config(), request, error)) {
    return false;
  }
  // The cache is emptied only after the reset request's step has succeeded, so a failed reset
  // keeps the cached certificate.
  if (his::Funid(*request) == kCertificateResetFunid) ClearCertificateCache();
  return true;
}

bool VarnoAuthorization::RunCertificateStep(
    const std::string& org_code, const comm::config::ManagerConfig& config,
    ServiceDocument* request, std::string* error) {
  // The default bridge is given this object's cache and the config of the manager the request came
  // through.
  return VarnoUtil::CertificateBridge::Default().Decode(
      org_code, request, &certificateCache_, config, error);
}

std::string VarnoAuthorization::ToServiceText(const std::string& text) {
  return comm::AnsiToUtf8(text);
}

std::string VarnoAuthorization::FromServiceText(const std::string& text) {
  // A text that is not UTF-8 leaves by the exception, not by a return value.
  return comm::Utf8ToAnsi(text);
}

bool VarnoAuthorization::Confirm(const std::string& card_no,
                                 std::string* error) {
  // The card-number check of the CardNoValider face is passed on unchanged.
  return VarnoUtil::ConfirmCardNo(card_no, error);
}

}  // namespace varno
