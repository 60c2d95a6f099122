/*
 * Answers one parsed request the way the central service would, working from a scenario held as
 * JSON plus state that changes while it runs. Handle takes the lock and first tries a canned
 * reply, under the function identifier as sent and then as UndoTestRewrite restores it. Failing
 * that, it dispatches through HandleLocked to one handler per known function, or to Business,
 * which echoes the request data. Handlers decipher enciphered members with the field key and
 * record the plain texts in Answer::deciphered. They check passwords and authorization codes
 * against the scenario and against what earlier calls stored, and LoadScenario resets that stored
 * state.
 */
#include "sim/service/service.h"

#include <cstdio>
#include <string>

#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/json/json.h"
#include "common/protocol/fields.h"
#include "sim/service/wire.h"

namespace sim {
namespace {

// An absent member reads as "", as does any member of a non-object, so callers cannot tell a
// missing member from an empty one.
std::string Text(const Json::Value& object, const char* name) {
  if (!object.isObject() || !object.isMember(name)) return "";
  return comm::JsonText(object[name]);
}

// Falls back to a static empty object when `data` is missing or not an object, so handlers can
// read members without checks and keep the reference for the whole call.
const Json::Value& Data(const Json::Value& request) {
  if (request.isObject() && request["data"].isObject()) return request["data"];
  static const Json::Value empty(Json::objectValue);
  return empty;
}

// Every handler's reply has the same three members; `data` defaults to an empty object, so it is
// always present, and the Answer keeps kind kReply and status 200.
Answer Reply(const std::string& flag, const std::string& cause,
             const Json::Value& data = Json::Value(Json::objectValue)) {
  Answer answer;
  answer.reply["flag"] = flag;
  answer.reply["cause"] = cause;
  answer.reply["data"] = data;
  return answer;
}

// A refusal is flag "0" with an empty data object; callers that need more in data add it
// afterwards, as OperatorLogin does with bkec07.
Answer Refuse(const std::string& cause) { return Reply("0", cause); }

// A canned answer from its scenario form (see the README).
Answer Canned(const Json::Value& form) {
  Answer answer;
  // The forms are tried in this order, so a form holding both `raw` and `reply` is sent raw.
  if (form.isObject() && form.isMember("raw_base64")) {
    answer.kind = Answer::Kind::kRaw;
    answer.raw = comm::Base64Decode(comm::JsonText(form["raw_base64"]));
  } else if (form.isObject() && form.isMember("raw")) {
    answer.kind = Answer::Kind::kRaw;
    answer.raw = comm::JsonText(form["raw"]);
  } else if (form.isObject() && form.isMember("fault")) {
    answer.kind = Answer::Kind::kFault;
    answer.fault = comm::JsonText(form["fault"]);
  } else if (form.isObject() && form.isMember("reply")) {
    answer.reply = form["reply"];
  } else {
    // Any other object is itself the reply, minus the two members that only steer the HTTP
    // response.
    answer.reply = form;
    answer.reply.removeMember("status");
    answer.reply.removeMember("set_cookie");
  }
  // status and set_cookie are read from every form, raw and fault ones included; a status that is
  // not an integer leaves 200.
  if (form.isObject() && form["status"].isInt()) {
    answer.status = form["status"].asInt();
  }
  if (form.isObject() && form["set_cookie"].isString()) {
    answer.set_cookie = form["set_cookie"].asString();
  }
  return answer;
}

// The first match in array order wins; a missing or non-array list finds nothing, and entries that
// are not objects are skipped.
const Json::Value* FindBy(const Json::Value& list, const char* key,
                          const std::string& value) {
  if (!list.isArray()) return nullptr;
  for (const Json::Value& entry : list) {
    if (entry.isObject() && Text(entry, key) == value) return &entry;
  }
  return nullptr;
}

}  // namespace

std::string UndoTestRewrite(const std::string& funid) {
  std::string out = funid;
  const std::string suffix = ".test";
  if (out.find("public_type.") != std::string::npos &&
      out.size() >= suffix.size() &&
      out.compare(out.size() - suffix.size(), suffix.size(), suffix) == 0) {
    out.erase(out.size() - suffix.size());
  }
  // Both replacements apply to every occurrence anywhere in the identifier; an identifier
  // containing neither comes back unchanged.
  comm::ReplaceAll(out, "test", "yb");
  comm::ReplaceAll(out, "T", "F");
  return out;
}

CentralService::CentralService() = default;

// Canned replies now come from the scenario alone, so anything merged by SetCanned is dropped; the
// counters behind issued codes and registration numbers are not reset and keep counting.
void CentralService::LoadScenario(const Json::Value& scenario) {
  std::lock_guard<std::mutex> lock(mutex_);
  scenario_ = scenario;
  canned_ = scenario.isMember("replies") ? scenario["replies"]
                                         : Json::Value(Json::objectValue);
  changed_passwords_.clear();
  changed_users_.clear();
  auth_codes_.clear();
  declared_.clear();
}

void CentralService::SetFieldKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  field_key_ = key;
}

void CentralService::SetPlainFields(bool plain) {
  std::lock_guard<std::mutex> lock(mutex_);
  plain_fields_ = plain;
}

// Merges by name: a given name replaces the scenario's entry for it and other entries stay; a
// non-object argument is ignored.
void CentralService::SetCanned(const Json::Value& replies) {
  if (!replies.isObject()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& name : replies.getMemberNames()) {
    canned_[name] = replies[name];
  }
}

// Removes the scenario's canned replies as well as merged ones, until the next LoadScenario.
void CentralService::ClearCanned() {
  std::lock_guard<std::mutex> lock(mutex_);
  canned_ = Json::Value(Json::objectValue);
}

// Precedence: a non-empty scenario field_key, then the value from SetFieldKey, then the protocol
// default. Only handlers read it, and they run under mutex_.
std::string CentralService::FieldKey() const {
  const std::string from_scenario = Text(scenario_, "field_key");
  if (!from_scenario.empty()) return from_scenario;
  return field_key_.empty() ? comm::protocol::kDefaultFieldKey : field_key_;
}

// The scenario member wins whenever it is present, even when false, so SetPlainFields has no
// effect then.
bool CentralService::PlainFields() const {
  if (scenario_.isMember("plain_fields")) {
    return scenario_["plain_fields"].asBool();
  }
  return plain_fields_;
}

Answer CentralService::Handle(const Json::Value& request, bool settlement) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string funid = Text(request, "funid");
  const std::string original = UndoTestRewrite(funid);
  // The identifier as sent is tried before the restored one, so a canned reply can target the
  // rewritten test form alone.
  for (const std::string& name : {funid, original}) {
    // A canned reply bypasses the handlers, so it is returned without any password or
    // authorization-code check and changes no run-time state.
    if (canned_.isMember(name)) {
      Answer answer = Canned(canned_[name]);
      // The journal still wants the plain fields of a canned request.
      Decipher(Data(request), "usr", &answer);
      for (const char* field : comm::protocol::kEncipheredFields) {
        Decipher(Data(request), field, &answer);
      }
      return answer;
    }
  }
  return HandleLocked(original, request, settlement);
}

Answer CentralService::HandleLocked(const std::string& function,
                                    const Json::Value& request,
                                    bool settlement) {
  // At the settlement address every function, listed or not, is a business call; elsewhere an
  // identifier not listed here also falls to Business.
  if (!settlement) {
    if (function == "F04.10.04.05") return OrgLogin(request);
    if (function == "F04.10.04.01") return OperatorLogin(request);
    if (function == "F04.02.01.20") return CardQuery(request);
    if (function == "F12.02.01.01") return ChangePassword(request);
    if (function == "N03.00.01.12") return DecodeCertificate(request);
    if (function == "N19.11.23.01") return ReportAccess(request);
    if (function == "F00.00.00.00") return ToolLogin(request);
    if (function == "F04.13.01.14") return ReviewStatus(request);
    if (function == "F04.13.01.15") return Declare(request);
  }
  return Business(request, settlement);
}

// An empty or missing member returns "" and records nothing. A plain text that fails IsUtf8 is
// taken as GBK and converted, and it is stored in `deciphered` under the member's name.
std::string CentralService::Decipher(const Json::Value& object,
                                     const char* name, Answer* answer) {
  const std::string cipher = Text(object, name);
  if (cipher.empty()) return "";
  const std::string plain = AsUtf8(comm::DecryptField(cipher, FieldKey()));
  answer->deciphered[name] = plain;
  return plain;
}

const Json::Value* CentralService::FindOrg(const std::string& account) const {
  return FindBy(scenario_["organisations"], "account", account);
}

const Json::Value* CentralService::FindUser(const std::string& account) const {
  return FindBy(scenario_["users"], "account", account);
}

bool CentralService::PasswordMatches(const std::string& kind,
                                     const std::string& account,
                                     const Json::Value& entry,
                                     const std::string& md5) const {
  // A changed password, keyed "kind/account" so users and organisations do not collide, replaces
  // the scenario's password from then on; an empty stored value never matches.
  auto changed = changed_passwords_.find(kind + "/" + account);
  if (changed != changed_passwords_.end()) {
    return !changed->second.empty() && changed->second == md5;
  }
  // Workstations digest the password in their own code page: a Chinese
  // password arrives as the MD5 of its UTF-8 or of its GBK bytes.
  const std::string clear = Text(entry, "password");
  return md5 == comm::Md5Hex(clear) ||
         md5 == comm::Md5Hex(comm::Utf8ToGbk(clear));
}

Answer CentralService::OrgLogin(const Json::Value& request) {
  Answer answer;
  const Json::Value& data = Data(request);
  // The account arrives enciphered; the deciphered text is what FindOrg matches.
  const std::string account = Decipher(data, "usr", &answer);
  const Json::Value* org = FindOrg(account);
  // A separate Answer is built so the deciphered usr recorded above can be carried onto whichever
  // reply is chosen.
  Answer out;
  if (!org) {
    out = Refuse("机构账号不存在");
  } else if (!PasswordMatches("org", account, *org, Text(data, "pwd"))) {
    out = Refuse("机构密码错误");
  } else {
    Json::Value reply(Json::objectValue);
    // Members missing from the organisation entry are sent as empty strings.
    for (const char* name :
         {"bka540", "bka553", "bae001", "akb020", "akb021", "bkeb05"}) {
      reply[name] = Text(*org, name);
    }
    reply["funlist"] = org->isMember("funlist")
                           ? (*org)["funlist"]
                           : Json::Value(Json::arrayValue);
    out = Reply("1", "", reply);
  }
  out.deciphered = answer.deciphered;
  return out;
}

Answer CentralService::OperatorLogin(const Json::Value& request) {
  Answer scratch;
  const Json::Value& data = Data(request);
  const std::string kind = Text(data, "bka540");
  // bka540 is read as flags by position: the first character is password, the second card, the
  // third face. So "110" asks for password and card together, and a shorter string leaves the
  // later flags off.
  const bool by_password = kind.size() > 0 && kind[0] == '1';
  const bool by_card = kind.size() > 1 && kind[1] == '1';
  const bool by_face = kind.size() > 2 && kind[2] == '1';
  const std::string account = Decipher(data, "usr", &scratch);
  const std::string card = Decipher(data, "aaz500", &scratch);

  // Every refusal carries bkec07 "0" in its data and keeps whatever was deciphered so far.
  auto refuse = [&](const std::string& cause) {
    Answer out = Refuse(cause);
    out.reply["data"]["bkec07"] = "0";
    out.deciphered = scratch.deciphered;
    return out;
  };

  const Json::Value* who = nullptr;
  std::string who_account;
  if (!by_password && !by_card && !by_face) return refuse("不支持的登录方式");
  if (by_password) {
    who = FindUser(account);
    std::string kind_name = "user";
    if (!who) {
      // An organisation without interactive operators logs its operator in
      // with the organisation's own account.
      who = FindOrg(account);
      kind_name = "org";
    }
    // The changed-password lookup uses the kind chosen above, so a user's change does not affect
    // an organisation with the same account.
    if (!who || !PasswordMatches(kind_name, account, *who, Text(data, "pwd"))) {
      return refuse("用户名或密码错误");
    }
    who_account = account;
  }
  // With a password identity, the card must agree with the user's own card unless the entry has
  // none; without one, the card alone picks the operator.
  if (by_card) {
    if (card.empty()) return refuse("未读取到社保卡");
    if (who) {
      const std::string own = Text(*who, "aaz500");
      if (!own.empty() && own != card) return refuse("社保卡与登录用户不符");
    } else {
      who = FindBy(scenario_["users"], "aaz500", card);
      if (!who) return refuse("社保卡未登记为操作员");
      who_account = Text(*who, "account");
    }
  }
  // Face login only needs a non-empty bkeb19; with no identity yet, it takes the first user marked
  // face, in file order.
  if (by_face) {
    if (Text(data, "bkeb19").empty()) return refuse("人脸识别失败");
    if (!who) {
      const Json::Value& users = scenario_["users"];
      for (const Json::Value& user : users) {
        if (user.isObject() && user["face"].asBool()) {
          who = &user;
          break;
        }
      }
      if (!who) return refuse("人脸识别失败");
      who_account = Text(*who, "account");
    }
  }
  const std::string org_code = Text(data, "akb020");
  const std::string org_account = Text(*who, "org");
  // The organisation check runs only when both the request's akb020 and the operator's org are
  // given and that org exists; an entry without an org member passes.
  if (!org_code.empty() && !org_account.empty()) {
    const Json::Value* org = FindOrg(org_account);
    if (org && Text(*org, "akb020") != org_code) {
      return refuse("操作员不属于该机构");
    }
  }

  // A fixed bkeb20 in the entry is reissued on every login; otherwise the counter gives
  // AUTH00000001, AUTH00000002 and so on. Each code maps to its account, and a later login with
  // the same code overwrites the mapping.
  std::string code = Text(*who, "bkeb20");
  if (code.empty()) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "AUTH%08lu", next_code_++);
    code = buffer;
  }
  auth_codes_[code] = who_account;
  Json::Value reply(Json::objectValue);
  reply["bkec07"] = "1";
  reply["bkeb20"] = code;
  for (const char* name : {"bkc615", "baz211", "bke376", "usernm"}) {
    reply[name] = Text(*who, name);
  }
  // After a password change the user is reported with bkz664 "0" instead of the scenario's value.
  reply["bkz664"] =
      changed_users_.count(who_account) ? "0" : Text(*who, "bkz664");
  Answer out = Reply("1", "", reply);
  out.deciphered = scratch.deciphered;
  return out;
}

bool CentralService::AuthCodeRefused(const Json::Value& request,
                                     Answer* answer) {
  // A missing check_authcode reads as false, so codes are enforced only when the scenario asks.
  // The code is taken from the request's top level, not from data.
  if (!scenario_["check_authcode"].asBool()) return false;
  if (auth_codes_.count(Text(request, "bkeb20"))) return false;
  RefuseKeepingDeciphered("授权码无效,请重新登录", answer);
  return true;
}

bool CentralService::SettlementSignRefused(Answer* answer) {
  if (!scenario_["check_authcode"].asBool()) return false;
  // A settlement carries no bkeb20 of its own: its authorization code is the
  // part of the deciphered signature after the terminal identifier.
  const std::string sign = Text(answer->deciphered, "acsign");
  // The signature is split at the first '#': "T01#AUTH00000001" yields the code "AUTH00000001". A
  // signature with no '#', including one that deciphered to nothing, is refused.
  const size_t hash = sign.find('#');
  if (sign.empty() || hash == std::string::npos) {
    RefuseKeepingDeciphered("结算签名[acsign]无效", answer);
    return true;
  }
  if (auth_codes_.count(sign.substr(hash + 1))) return false;
  RefuseKeepingDeciphered("结算签名中的授权码无效,请重新登录", answer);
  return true;
}

void CentralService::RefuseKeepingDeciphered(const std::string& cause,
                                             Answer* answer) {
  // Refuse builds a fresh Answer, so the deciphered texts are saved first and put back.
  Json::Value deciphered = answer->deciphered;
  *answer = Refuse(cause);
  answer->deciphered = deciphered;
}

Answer CentralService::CardQuery(const Json::Value& request) {
  Answer answer;
  const std::string card = Decipher(Data(request), "aaz500", &answer);
  if (AuthCodeRefused(request, &answer)) return answer;
  Json::Value deciphered = answer.deciphered;
  // Cards are looked up first, then the cards registered to operators.
  const Json::Value* entry = FindBy(scenario_["cards"], "aaz500", card);
  if (!entry) entry = FindBy(scenario_["users"], "aaz500", card);
  // The emptiness check keeps an empty card from matching an entry that has no aaz500, since a
  // missing member reads as "".
  answer = entry && !card.empty() ? Reply("1", "") : Refuse("卡号不存在");
  answer.deciphered = deciphered;
  return answer;
}

Answer CentralService::ChangePassword(const Json::Value& request) {
  Answer answer;
  const Json::Value& data = Data(request);
  const std::string account = Decipher(data, "usr", &answer);
  // The check follows the deciphering of usr, so a refused request still records the account.
  if (AuthCodeRefused(request, &answer)) return answer;
  Json::Value deciphered = answer.deciphered;
  const Json::Value* user = FindUser(account);
  const std::string fresh = Text(data, "newpwd");
  if (!user) {
    answer = Refuse("用户不存在");
  } else if (!PasswordMatches("user", account, *user, Text(data, "oldpwd"))) {
    answer = Refuse("原密码错误");
  } else if (fresh.size() != 32) {
    answer = Refuse("新密码格式错误");
  } else {
    // The change is stored under the user kind only, and the account is marked so the next
    // operator login reports bkz664 "0".
    changed_passwords_["user/" + account] = fresh;
    changed_users_.insert(account);
    answer = Reply("1", "");
  }
  answer.deciphered = deciphered;
  return answer;
}

Answer CentralService::DecodeCertificate(const Json::Value& request) {
  const Json::Value& data = Data(request);
  const std::string idcode = Text(data, "idcode");
  const std::string org_id = Text(data["term_info"], "orgId");
  // orgId is required before the certificate is looked up, since it supplies the token key.
  if (org_id.empty()) return Refuse("机构ID[orgId]不能为空");
  const Json::Value* cert = FindBy(scenario_["certificates"], "idcode", idcode);
  if (idcode.empty() || !cert) return Refuse("电子凭证无效或已过期");
  // A certificate entry with its own flag is answered with that flag and cause and no data, so a
  // scenario entry can carry a refusal of its own.
  if (cert->isMember("flag")) {
    return Reply(Text(*cert, "flag"), Text(*cert, "cause"));
  }
  Json::Value reply = (*cert)["data"].isObject()
                          ? (*cert)["data"]
                          : Json::Value(Json::objectValue);
  // The certificate library opens the token with the first eight digits of
  // the MD5 of the organisation identifier as its AES key text.
  const std::string key = comm::Md5Hex(org_id).substr(0, 8);
  const Json::Value identity = (*cert)["identity"].isObject()
                                   ? (*cert)["identity"]
                                   : Json::Value(Json::objectValue);
  // The token is the identity object written as compact JSON and enciphered; it is added to the
  // copied data, replacing any member of the same name.
  reply["identity_token"] =
      comm::AesEncryptToBase64(comm::WriteCompactJson(identity), key);
  return Reply("1", "", reply);
}

Answer CentralService::ReportAccess(const Json::Value& request) {
  const Json::Value& data = Data(request);
  // Only the presence of aaz501 is checked; the reply carries no data.
  if (Text(data, "aaz501").empty()) return Refuse("凭证标识[aaz501]不能为空");
  return Reply("1", "");
}

const Json::Value* CentralService::ToolUser(const Json::Value& request,
                                            Answer* answer) {
  const Json::Value& data = Data(request);
  const std::string cipher = Text(data, "usr");
  // The tool enciphers its user name once, without the field cipher's
  // second layer.
  const std::string account =
      cipher.empty() ? ""
                     : AsUtf8(comm::DesDecryptFromBase64(cipher, FieldKey()));
  // usr is recorded even when the login then fails.
  if (!cipher.empty()) answer->deciphered["usr"] = account;
  const Json::Value* user = FindUser(account);
  // An unknown user and a wrong password both give nullptr, so callers return one refusal for
  // both.
  if (!user || !PasswordMatches("user", account, *user, Text(data, "pwd"))) {
    return nullptr;
  }
  return user;
}

Answer CentralService::ToolLogin(const Json::Value& request) {
  Answer scratch;
  const Json::Value* user = ToolUser(request, &scratch);
  Answer out;
  if (!user) {
    out = Refuse("用户名或密码错误");
  } else {
    Json::Value reply(Json::objectValue);
    reply["usernm"] = Text(*user, "usernm");
    // An operator whose org is missing or unknown gets empty akb020 and akb021.
    const Json::Value* org = FindOrg(Text(*user, "org"));
    reply["akb020"] = org ? Text(*org, "akb020") : "";
    reply["akb021"] = org ? Text(*org, "akb021") : "";
    out = Reply("1", "", reply);
  }
  out.deciphered = scratch.deciphered;
  return out;
}

Answer CentralService::ReviewStatus(const Json::Value& request) {
  Answer scratch;
  const Json::Value* user = ToolUser(request, &scratch);
  Answer out;
  const std::string computer = Text(Data(request), "bke724");
  if (!user) {
    out = Refuse("用户名或密码错误");
  } else if (declared_.count(computer)) {
    Json::Value reply(Json::objectValue);
    reply["bae451"] = "1";
    out = Reply("1", "该终端已申报,不能重复申报", reply);
  } else {
    const Json::Value* review =
        FindBy(scenario_["reviews"], "bke724", computer);
    // A review entry with bke724 "*" serves every terminal without its own entry; with neither,
    // bae451 is "0" and the cause is empty.
    if (!review) review = FindBy(scenario_["reviews"], "bke724", "*");
    Json::Value reply(Json::objectValue);
    reply["bae451"] = review ? Text(*review, "bae451") : "0";
    out = Reply("1", review ? Text(*review, "cause") : "", reply);
  }
  out.deciphered = scratch.deciphered;
  return out;
}

Answer CentralService::Declare(const Json::Value& request) {
  Answer scratch;
  const Json::Value* user = ToolUser(request, &scratch);
  const Json::Value& data = Data(request);
  Answer out;
  if (!user) {
    out = Refuse("用户名或密码错误");
  } else if (Text(data, "bka536").empty() || Text(data, "bkeb51").empty()) {
    out = Refuse("终端类别和设备用途不能为空");
  } else if (declared_.count(Text(data, "bke724"))) {
    out = Refuse("该终端已申报,不能重复申报");
  } else {
    declared_.insert(Text(data, "bke724"));
    char buffer[32];
    // Registration numbers run ZD00000001, ZD00000002 and so on.
    std::snprintf(buffer, sizeof(buffer), "ZD%08lu", next_registration_++);
    Json::Value reply(Json::objectValue);
    reply["bke686"] = buffer;
    out = Reply("1", "", reply);
  }
  out.deciphered = scratch.deciphered;
  return out;
}

Answer CentralService::Business(const Json::Value& request, bool settlement) {
  Answer answer;
  const Json::Value& data = Data(request);
  if (settlement) {
    // The signature is the terminal identifier and the authorization code,
    // enciphered with the organisation account as key text.
    const std::string sign = Text(data, "acsign");
    // The key text is the request's top-level usr as received, not a deciphered value. Without
    // both members nothing is deciphered, and an enforced signature check then refuses.
    const std::string usr = Text(request, "usr");
    if (!sign.empty() && !usr.empty()) {
      answer.deciphered["acsign"] =
          AsUtf8(comm::AesDecryptFromBase64(sign, usr));
    }
    if (SettlementSignRefused(&answer)) return answer;
  } else {
    // Every listed member present is deciphered before the check, so a refused request still
    // records them.
    for (const char* name : comm::protocol::kEncipheredFields)
      Decipher(data, name, &answer);
    if (AuthCodeRefused(request, &answer)) return answer;
  }
  Json::Value deciphered = answer.deciphered;
  // The reply echoes the request's data under flag "1"; enciphered members stay enciphered unless
  // the branch below replaces them.
  Json::Value echo = data;
  if (settlement) {
    // The signature is the library's, not the HIS's: the HIS would find a
    // member in its reply that it never sent.
    echo.removeMember("acsign");
  } else if (PlainFields()) {
    // A member sent in clear deciphers to noise; only one that enciphers
    // back to what came is replaced.
    for (const std::string& name : deciphered.getMemberNames()) {
      const std::string cipher = Text(data, name.c_str());
      if (comm::EncryptField(comm::DecryptField(cipher, FieldKey()),
                             FieldKey()) == cipher) {
        echo[name] = deciphered[name];
      }
    }
  }
  answer = Reply("1", "", echo);
  answer.deciphered = deciphered;
  return answer;
}

}  // namespace sim
