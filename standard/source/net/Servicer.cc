/*
 * Builds the JSON requests for the central service (organisation login, operator logins, card
 * query, password change), posts them and reads the replies into ServiceDocument. Every exchange
 * goes through Exchange, which writes the compact text, posts it through the proxy and parses the
 * answer. The proxy's processor, chosen at construction, enciphers sensitive members and, in the
 * test environment, rewrites the funid. Replies are judged by their top-level flag, or by
 * data.bkec07 for operator logins. Successful replies update the manager's orgCode, authCode and
 * related state, and go to the delegate's dialogs when a delegate is set. fieldKey_ enciphers usr
 * here, and GetUser deciphers it with the same key.
 */
#include "standard/source/net/Servicer.h"

#include <glog/logging.h>
#include <json/json.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "common/configured/configured.h"
#include "common/fingerprint/fingerprint.h"
#include "common/http/HttpClientProxy.h"
#include "common/json/json.h"
#include "common/logging/call_line.h"
#include "standard/source/framework/VarnoManager.h"
#include "standard/source/net/HisDocument.h"
#include "standard/source/net/ServiceDocument.h"
#include "standard/source/settle/EncodeProcessor.h"
#include "standard/source/util/qemiccard.h"

namespace varno {
namespace {

constexpr char kOrgLoginFunid[] = "F04.10.04.05";
constexpr char kLoginFunid[] = "F04.10.04.01";
constexpr char kCardQueryFunid[] = "F04.02.01.20";
constexpr char kModifyPwdFunid[] = "F12.02.01.01";
// Login kinds, written into data.bka540.
constexpr char kPasswordKind[] = "10000000";
constexpr char kFaceKind[] = "00100000";
// Collection runs only for exactly this text; any other setting, the empty one included, skips the
// reader.
constexpr char kHotCollectionOn[] = "2";
constexpr char kNotJson[] = "Reply is not JSON";

// The error of a failed exchange: the transport's, else the service's cause,
// else the operation's own text.
std::string FailureText(const std::string& transport_error,
                        const ServiceDocument& reply,
                        const std::string& fallback) {
  // A failed post leaves the reply unparsed, so its cause is empty. The fallback applies only when
  // both are empty, e.g. a reply with flag "0" and no cause.
  if (!transport_error.empty()) return transport_error;
  std::string cause = reply.Cause();
  if (!cause.empty()) return cause;
  return fallback;
}

// Text form of a member of an array element; elements that are not objects
// have no members.
std::string ElementText(const Json::Value& element, const char* name) {
  // find looks the member up without adding it; a missing member gives empty text.
  if (!element.isObject()) return std::string();
  const Json::Value* member = element.find(name, name + strlen(name));
  return member == nullptr ? std::string() : comm::JsonText(*member);
}

// The result of SetDataText is dropped: when the root or data is another kind of value, the member
// is silently left unset.
void SetData(ServiceDocument* document, const std::string& name,
             const std::string& text) {
  document->SetDataText(name, text);
}

}  // namespace

// Both processors get the same field key as usr and pwd here, so fields enciphered by the servicer
// and by the processor share one key.
Servicer::Servicer(VarnoManager* manager, comm::config::ManagerConfig& config)
    : manager_(manager), config_(&config), fieldKey_(config.GetFieldKey()) {
  std::unique_ptr<comm::HttpClientProxy::PostProcessor> processor;
  if (config.IsTestEnv()) {
    processor =
        std::make_unique<TestEncodeProcessor>(config.IsXmlFormat(), fieldKey_);
  } else {
    processor =
        std::make_unique<EncodeProcessor>(config.IsXmlFormat(), fieldKey_);
  }
  proxy_ = std::make_unique<comm::HttpClientProxy>(comm::ForMain(config),
                                                   std::move(processor));
  // Read once; a later change of the setting is not seen by this object.
  hotCollection_ = config_->GetHotHwCollect();
}

Servicer::~Servicer() = default;

void Servicer::Exchange(const ServiceDocument& request, ServiceDocument* reply,
                        std::string* transport_error) {
  comm::NoteCallFunction(his::Funid(request));
  comm::PostInfo info;
  // The proxy's processor parses this text again to encipher it before sending.
  std::string answer = proxy_->Post(request.Write(), transport_error, &info);
  // The reply stays default and unparsed, so the callers' IsSuccess checks fail.
  if (!transport_error->empty()) return;
  // A reply that parses but is no object, such as an array or a bare string, is treated as
  // unreadable. The reset drops its parsed state.
  if (!reply->Parse(answer) || !reply->root().isObject()) {
    *reply = ServiceDocument();
    *transport_error = info.UnreadableReply(kNotJson, answer);
  }
}

bool Servicer::GainOrgInfo(const std::string& account,
                           const std::string& password, std::string* auth_mode,
                           std::string* bka553, std::string* version,
                           std::vector<std::string>* funids,
                           std::map<std::string, std::string>* fun_info,
                           std::string* error) {
  ServiceDocument request;
  request.root()["funid"] = kOrgLoginFunid;
  // No auth code exists before any login.
  request.root()["bkeb20"] = "";
  SetData(&request, "usr", comm::EncryptField(account, fieldKey_));
  SetData(&request, "pwd", comm::Md5Hex(password));
  SetData(&request, "bke728", comm::GetTerminalId());

  ServiceDocument reply;
  std::string transport_error;
  Exchange(request, &reply, &transport_error);
  // Also catches transport failures, since the reply is then unparsed.
  if (!reply.IsSuccess()) {
    *error = FailureText(transport_error, reply, "GainOrgInfo error!");
    LOG(ERROR) << "GainOrgInfo error , return [" << *error << "] "
               << reply.Write();
    return false;
  }

  LOG(INFO) << "机构账号[" << account << "]验证成功";
  *auth_mode = reply.DataText("bka540");
  *bka553 = reply.DataText("bka553");
  *version = reply.DataText("bae001");
  // funids is cleared but fun_info is not: earlier entries stay, and a repeated funid overwrites
  // its text.
  funids->clear();
  // The const view makes operator[] read only, so no null data member is added to the reply.
  const Json::Value& data =
      static_cast<const ServiceDocument&>(reply).root()["data"];
  if (data.isObject() && data.isMember("funlist") &&
      data["funlist"].isArray()) {
    for (const Json::Value& element : data["funlist"]) {
      // An element without bkeb23 adds an empty funid, and fun_info maps "" to its bka554.
      std::string funid = ElementText(element, "bkeb23");
      funids->push_back(funid);
      (*fun_info)[funid] = ElementText(element, "bka554");
    }
  }
  manager_->set_orgCode(reply.DataText("akb020"));
  // ecRefused is true exactly when bae001, also returned as version, is "1".
  manager_->set_ecRefused(reply.DataText("bae001") == "1");
  if (delegate_ != nullptr) delegate_->ShowNotice(reply.DataText("bkeb05"));
  return true;
}

bool Servicer::LoginWithKind(const std::string& user,
                             const std::string& password,
                             const std::string& terminal_id,
                             const std::string& face_data,
                             const std::string& kind, std::string* auth_code,
                             std::string* error) {
  ServiceDocument request;
  // Must come first: it replaces the whole request, so anything set before would be lost.
  NewLoginRequest(terminal_id, &request);
  SetLoginKind(&request, kind);
  SetUser(&request, user);
  SetPassword(&request, password);
  SetFaceData(&request, face_data);
  // Empty members still go out. SubmitLogin may overwrite bkeb18 and baz553 with collected values.
  SetData(&request, "bkeb22", "");
  SetCardNo(&request, "");
  SetPsamId(&request, "");
  SetDeviceId(&request, "");
  return SubmitLogin(&request, auth_code, error);
}

bool Servicer::LoginByPassword(const std::string& user,
                               const std::string& password,
                               std::string* auth_code, std::string* error) {
  return LoginWithKind(user, password, comm::GetTerminalId(), "", kPasswordKind,
                       auth_code, error);
}

bool Servicer::LoginByFace(const std::string& face_data, std::string* auth_code,
                           std::string* error) {
  // usr then holds the cipher of an empty text and pwd the digest of an empty one.
  return LoginWithKind("", "", comm::GetTerminalId(), face_data, kFaceKind,
                       auth_code, error);
}

bool Servicer::SubmitLogin(ServiceDocument* request, std::string* auth_code,
                           std::string* error) {
  // Device and PSAM are read at each submission. The org code comes from the manager, where
  // GainOrgInfo stores it.
  CollectDeviceAndPsam(request);
  SetOrgCode(request, manager_->orgCode());

  ServiceDocument reply;
  // `error` doubles as the transport error, which FailureText then gives priority.
  Exchange(*request, &reply, error);
  if (reply.DataText("bkec07") != "1") {
    *error = FailureText(*error, reply, "user name or password error");
    LOG(ERROR) << "Login failed return[" << *error << "] " << reply.Write();
    return false;
  }

  *auth_code = reply.DataText("bkeb20");
  // Stored before the bulletin and the password change, which is why a refused change has to clear
  // it.
  manager_->set_authCode(*auth_code);
  manager_->set_loginCardRule(reply.DataText("bkc615"));
  // Without a delegate, the login succeeds even when the reply demands a password change.
  if (delegate_ != nullptr) {
    delegate_->ShowBulletin(reply.DataText("baz211"), reply.DataText("bke376"));
    // The login request holds the user name in the code page; the
    // password-change dialog speaks UTF-8.
    if (reply.DataText("bkz664") == "1" &&
        !delegate_->RequirePasswordChange(comm::AnsiToUtf8(GetUser(*request)),
                                          error)) {
      // A password the service no longer accepts must not stay logged in.
      manager_->set_authCode("");
      return false;
    }
  }
  return true;
}

bool Servicer::IsCardNoExist(const std::string& card_no, bool* exists,
                             std::string* error) {
  ServiceDocument request;
  request.root()["funid"] = kCardQueryFunid;
  // The query carries the auth code of the current operator login.
  request.root()["bkeb20"] = manager_->authCode();
  SetData(&request, "aaz500", card_no);

  ServiceDocument reply;
  std::string transport_error;
  Exchange(request, &reply, &transport_error);
  // `exists` is written only on success, and then always true.
  if (!reply.IsSuccess()) {
    *error = FailureText(transport_error, reply, "");
    LOG(ERROR) << "IsCardNoExist error return [" << *error << "] "
               << reply.Write();
    return false;
  }
  *exists = true;
  return true;
}

bool Servicer::ModifyPwd(const std::string& user,
                         const std::string& old_password,
                         const std::string& new_password, std::string* error) {
  // The dialogs speak UTF-8, but the service knows the user name and the
  // password digests in the workstation's code page, as the login sends them.
  std::string user_text;
  std::string old_text;
  std::string new_text;
  // All three are converted before anything is built, so a text with no form in the code page
  // fails without a post.
  try {
    user_text = comm::Utf8ToAnsi(user);
    old_text = comm::Utf8ToAnsi(old_password);
    new_text = comm::Utf8ToAnsi(new_password);
  } catch (const comm::ConversionError& e) {
    *error = e.what();
    return false;
  }
  ServiceDocument request;
  request.root()["funid"] = kModifyPwdFunid;
  request.root()["bkeb20"] = manager_->authCode();
  // Here the terminal id sits at the top level, not in data as in the logins.
  request.root()["bke728"] = comm::GetTerminalId();
  SetData(&request, "usr", comm::EncryptField(user_text, fieldKey_));
  SetData(&request, "oldpwd", comm::Md5Hex(old_text));
  SetData(&request, "newpwd", comm::Md5Hex(new_text));

  ServiceDocument reply;
  Exchange(request, &reply, error);
  if (!reply.IsSuccess()) {
    *error = FailureText(*error, reply, "ModifyPwd error");
    LOG(ERROR) << "ModifyPwd failed return[" << *error << "] " << reply.Write();
    return false;
  }
  return true;
}

bool Servicer::PostBusiness(ServiceDocument* document, std::string* reply,
                            std::string* error) {
  if (delegate_ != nullptr) {
    // The delegate's result and error are ignored; the post goes on regardless.
    std::string ignored;
    delegate_->BeforePost(this, manager_, document, &ignored);
  }
  *reply = proxy_->Post(&document->root(), error);
  // Only transport failures fail. The reply's flag and HTTP status are not looked at.
  if (!error->empty()) {
    LOG(ERROR) << "Buniness data post error, return [" << *error;
    return false;
  }
  return true;
}

void Servicer::NewLoginRequest(const std::string& terminal_id,
                               ServiceDocument* request) const {
  *request = ServiceDocument();
  request->root()["funid"] = kLoginFunid;
  request->root()["bkeb20"] = "";
  // In data, unlike the top-level bke728 of ModifyPwd.
  SetData(request, "bke728", terminal_id);
}

void Servicer::SetLoginKind(ServiceDocument* request,
                            const std::string& kind) const {
  SetData(request, "bka540", kind);
}

void Servicer::SetUser(ServiceDocument* request,
                       const std::string& user) const {
  SetData(request, "usr", comm::EncryptField(user, fieldKey_));
}

void Servicer::SetPassword(ServiceDocument* request,
                           const std::string& password) const {
  SetData(request, "pwd", comm::Md5Hex(password));
}

void Servicer::SetOrgCode(ServiceDocument* request,
                          const std::string& org_code) const {
  SetData(request, "akb020", org_code);
}

void Servicer::SetFaceData(ServiceDocument* request,
                           const std::string& face) const {
  SetData(request, "bkeb19", face);
}

void Servicer::SetCardNo(ServiceDocument* request,
                         const std::string& card_no) const {
  SetData(request, "aaz500", card_no);
}

void Servicer::CollectDeviceAndPsam(ServiceDocument* request) const {
  if (hotCollection_ != kHotCollectionOn) return;
  std::string device;
  std::string psam;
  std::string error;
  // The reader speaks the workstation's code page; requests and the log are
  // UTF-8.
  if (!QemIcCard(*config_).ReadDeviceAndPsam(&device, &psam, &error)) {
    LOG(ERROR) << "GetDevAndPSAMID Error:" << comm::AnsiToUtf8(error);
    return;
  }
  // Written only after a successful read. After a failure, the members already in the request,
  // such as the empty ones from LoginWithKind, stay.
  SetDeviceId(request, comm::AnsiToUtf8(device));
  SetPsamId(request, comm::AnsiToUtf8(psam));
}

void Servicer::SetPsamId(ServiceDocument* request,
                         const std::string& psam_id) const {
  SetData(request, "baz553", psam_id);
}

void Servicer::SetDeviceId(ServiceDocument* request,
                           const std::string& device_id) const {
  SetData(request, "bkeb18", device_id);
}

std::string Servicer::GetUser(const ServiceDocument& request) const {
  // A request without usr gives an empty DataText, which is then deciphered as is.
  return comm::DecryptField(request.DataText("usr"), fieldKey_);
}

}  // namespace varno
