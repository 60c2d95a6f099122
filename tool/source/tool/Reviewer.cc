/*
 * Turns the three operator actions into JSON envelopes, posts them through one HTTP proxy whose
 * EncodeProcessor converts and enciphers them, and reads the results back out of the reply. SignIn
 * must come first: it stores the credentials that the later query and declaration resend, and it
 * fills the names the getters return. Every request goes through Exchange, which judges success by
 * the reply's flag alone. The status query and the declaration also carry the workstation members
 * from AddWorkstation.
 */
#include "tool/source/tool/Reviewer.h"

#include <json/json.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/http/HttpClientProxy.h"
#include "common/json/json.h"
#include "common/logging/logging.h"
#include "tool/source/tool/EncodeProcessor.h"
#include "tool/source/tool/WorkstationInfo.h"

namespace varno {
namespace tool {
namespace {

// Each request's funid selects the service operation; these three are the only ones this file
// sends.
constexpr char kSignInFunid[] = "F00.00.00.00";
constexpr char kReviewStatusFunid[] = "F04.13.01.14";
constexpr char kDeclarationFunid[] = "F04.13.01.15";

// The service's answer to one transfer is expected within this time whatever
// the configuration says; a declaration is a rare, interactive operation.
constexpr long kTransferSeconds = 180;

// The envelope every tool request shares, texts in the locale's character
// set: the credentials in plain at the top, and in `data` the user name
// enciphered and the password digested.
class ToolRequest {
 public:
  ToolRequest(const char* funid, const std::string& user,
              const std::string& password, const std::string& field_key) {
    document_["funid"] = funid;
    document_["data"]["usr"] = comm::DesEncryptToBase64(user, field_key);
    document_["data"]["pwd"] = comm::Md5Hex(password);
    document_["usr"] = user;
    document_["pwd"] = password;
  }

  // The constructor already created `data`, so this returns that member rather than adding a new
  // one.
  Json::Value& data() { return document_["data"]; }
  const Json::Value& document() const { return document_; }

 private:
  Json::Value document_;
};

// A member of an object; null for a missing member or when `value` is no
// object, so a malformed reply reads as empty texts.
const Json::Value& Member(const Json::Value& value, const char* name) {
  if (!value.isObject()) return Json::Value::nullSingleton();
  // find takes the key as a begin/end pair, so the name's full length comes from strlen.
  const Json::Value* member = value.find(name, name + std::strlen(name));
  return member != nullptr ? *member : Json::Value::nullSingleton();
}

std::u16string DataText(const Json::Value& reply, const char* name) {
  return comm::AnsiToWide(comm::JsonText(Member(Member(reply, "data"), name)));
}

}  // namespace

Reviewer::Reviewer(const Service& service, const WorkstationInfo* workstation)
    : workstation_(workstation), field_key_(service.field_key) {
  comm::HttpClientProxy::Options options(service.url, service.xml,
                                         kTransferSeconds);
  options.max_reply_bytes = service.max_reply_bytes;
  // The proxy owns its EncodeProcessor, built with the same wire form and key as this reviewer, so
  // personal members are enciphered with the same key that ToolRequest uses for `usr`.
  proxy_ = std::make_unique<comm::HttpClientProxy>(
      std::move(options),
      std::make_unique<EncodeProcessor>(service.xml, field_key_));
}

Reviewer::~Reviewer() = default;

bool Reviewer::SignIn(const std::u16string& user,
                      const std::u16string& password, std::u16string* error) {
  // The credentials are stored before the exchange, so a failed sign-in still replaces them for
  // later requests.
  user_ = user;
  password_ = password;
  ToolRequest request(kSignInFunid, comm::WideToAnsi(user_),
                      comm::WideToAnsi(password_), field_key_);
  request.data()["xxx"] = "xxx";
  Json::Value reply;
  if (!Exchange(request.document(), "登录失败,返回值[", &reply, error)) {
    return false;
  }
  // These are set only on success; a failed sign-in leaves the previous names in place.
  display_name_ = DataText(reply, "usernm");
  org_name_ = DataText(reply, "akb021");
  org_code_ = DataText(reply, "akb020");
  return true;
}

bool Reviewer::QueryReviewStatus(std::u16string* error) {
  // Resends the credentials stored by the last SignIn, which are empty before the first one.
  ToolRequest request(kReviewStatusFunid, comm::WideToAnsi(user_),
                      comm::WideToAnsi(password_), field_key_);
  AddWorkstation(&request.data());
  Json::Value reply;
  if (!Exchange(request.document(), "获取审核状态失败,返回值[", &reply,
                error)) {
    return false;
  }
  // "1": declared already; the service's cause says so.
  if (DataText(reply, "bae451") == u"1") {
    *error = comm::AnsiToWide(comm::JsonText(Member(reply, "cause")));
    // The exchange succeeded here, but the call still fails, with the service's cause as the
    // error.
    return false;
  }
  return true;
}

bool Reviewer::SubmitDeclaration(const std::u16string& category,
                                 const std::u16string& purpose,
                                 const std::u16string& camera,
                                 const std::u16string& position,
                                 std::u16string* registration,
                                 std::u16string* error) {
  ToolRequest request(kDeclarationFunid, comm::WideToAnsi(user_),
                      comm::WideToAnsi(password_), field_key_);
  Json::Value& data = request.data();
  // The four texts go out as given, converted to the locale's character set with no checks here.
  data["bka536"] = comm::WideToAnsi(category);
  data["bkeb51"] = comm::WideToAnsi(purpose);
  data["bkeb47"] = comm::WideToAnsi(camera);
  data["bkf235"] = comm::WideToAnsi(position);
  AddWorkstation(&data);
  Json::Value reply;
  if (!Exchange(request.document(), "申报失败,返回值[", &reply, error)) {
    return false;
  }
  *registration = DataText(reply, "bke686");
  return true;
}

// Empty until a SignIn succeeds, then the values from that reply.
std::u16string Reviewer::GetDisplayName() const { return display_name_; }

std::u16string Reviewer::GetOrgName() const { return org_name_; }

std::u16string Reviewer::GetOrgCode() const { return org_code_; }

bool Reviewer::Exchange(const Json::Value& request, const char* failure_log,
                        Json::Value* reply, std::u16string* error) {
  std::string transport_error;
  const std::string text =
      proxy_->Post(comm::WriteCompactJson(request), &transport_error);
  comm::ParseJson(text, reply);  // an unreadable reply stays null
  // Success depends on the flag member alone: anything but "1" fails, including the missing flag
  // of a null reply.
  if (comm::JsonText(Member(*reply, "flag")) == "1") return true;
  // Log files are UTF-8 like the rest of the line.
  LOG(ERROR) << failure_log << comm::AnsiToUtf8(comm::WriteCompactJson(*reply));
  *error = !transport_error.empty()
               ? comm::AnsiToWide(transport_error)
               : comm::AnsiToWide(comm::JsonText(Member(*reply, "cause")));
  return false;
}

// Every member is converted to the locale's character set here; EncodeProcessor later turns the
// whole body into the wire's code page.
void Reviewer::AddWorkstation(Json::Value* data) const {
  const WorkstationInfo& info =
      workstation_ != nullptr ? *workstation_ : WorkstationInfo::Instance();
  (*data)["bkeb48"] = comm::WideToAnsi(info.CpuId());
  (*data)["bkeb49"] = comm::WideToAnsi(info.DiskSerial());
  (*data)["bkeb50"] = comm::WideToAnsi(info.BoardSerial());
  (*data)["bke724"] = comm::WideToAnsi(info.ComputerName());
  (*data)["bke726"] = comm::WideToAnsi(info.MacAddress());
  (*data)["bke727"] = comm::WideToAnsi(info.IpAddress());
  (*data)["bkec23"] = comm::WideToAnsi(info.OsName());
}

}  // namespace tool
}  // namespace varno
