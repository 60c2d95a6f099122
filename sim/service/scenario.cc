/*
 * Describes the scenario's JSON shape as static tables, one Level per kind of object and one
 * Member per allowed key, and walks them to check a scenario before it is used. CheckLevel and
 * CheckValue recurse through nested levels. They name each failing place as a path such as
 * users[2].face and suggest the nearest known key for a misspelling. Canned answers and faults get
 * further checks from CheckCannedAnswer and ParseFault on top of their tables. The same tables
 * print the member list for --help and feed ScenarioMemberNames, so a key added to a table is at
 * once accepted, explained and listed.
 */
#include "sim/service/scenario.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "common/codec/nearest.h"
#include "common/json/json.h"
#include "common/protocol/fields.h"
#include "sim/service/fault.h"
#include "sim/service/journal.h"

namespace sim {
namespace {

// CheckValue holds the test for each kind. A kind fixes only the shape of a value; ranges and form
// rules come from CheckCannedAnswer and ParseFault.
enum class Kind {
  kText,       // a string (or a number: read as its text)
  kFlag,       // true or false
  kNumber,     // an integer
  kList,       // an array of objects of the nested level
  kListOrOdd,  // the same, or any other value but an object, sent as it is
  kFree,       // any object, handed out as it is
  kAnyValue,   // any JSON value, handed out as it is
  kReplies,    // function identifier -> canned answer
  kFaults,     // an array of fault objects
};

struct Level;

// example and meaning serve only the help text. CheckValue follows nested only for the two list
// kinds; replies and faults go to CheckCannedAnswer and ParseFault, which name their own levels.
struct Member {
  const char* name;
  Kind kind;
  const char* example;
  const char* meaning;
  const Level* nested;
};

// Only kCard sets required, and with it CheckLevel lets any unknown key pass at that level as free
// data.
struct Level {
  const char* title;
  std::vector<Member> members;
  // A member that must be there: with free members beside it, a misspelling
  // of it could not be told from person data otherwise.
  const char* required;
};

// The example of `field_key` is the key both sides use by default; the
// tables below are made after it.
const std::string kFieldKeyExample =
    std::string("\"") + comm::protocol::kDefaultFieldKey + "\"";

// No member is required here, so an empty object in funlist passes.
const Level kFunction{
    "each member of an organisation's funlist",
    {
        {"bkeb23", Kind::kText, "\"yb04.07.01.04\"",
         "a function identifier the organisation may call", nullptr},
        {"bka554", Kind::kText, "\"门诊结算\"", "its name", nullptr},
    },
    nullptr};

// An organisation account may log its own operator in (authentication mode
// "A00000000"); the operator members then come from the organisation.
const Level kOrganisation{
    "each member of organisations",
    {
        {"account", Kind::kText, "\"org001\"",
         "account of the organisation login (its data.usr, deciphered)",
         nullptr},
        {"password", Kind::kText, "\"orgpass\"",
         "clear password; compared as the MD5 of its UTF-8 or GBK bytes",
         nullptr},
        {"akb020", Kind::kText, "\"H35010000001\"", "organisation code",
         nullptr},
        {"akb021", Kind::kText, "\"测试医院\"", "organisation name", nullptr},
        {"bka540", Kind::kText, "\"A10000000\"", "operator authentication mode",
         nullptr},
        {"bka553", Kind::kText, "\"1\"", "returned by the login as it is",
         nullptr},
        {"bae001", Kind::kText, "\"v1.2.3\"", "the service's library version",
         nullptr},
        {"bkeb05", Kind::kText, "\"系统将于今晚维护\"", "notice text", nullptr},
        {"funlist", Kind::kListOrOdd, "[{\"bkeb23\":\"F04.02.01.20\"}]",
         "functions it may call; a value that is no array is sent as it is, "
         "to try a client on an odd list",
         &kFunction},
        {"usernm", Kind::kText, "\"收费处\"",
         "these seven: as for users, when the organisation's own account "
         "logs its operator in",
         nullptr},
        {"bkc615", Kind::kText, "\"1\"", "", nullptr},
        {"baz211", Kind::kText, "\"B001\"", "", nullptr},
        {"bke376", Kind::kText, "\"请及时修改初始密码\"", "", nullptr},
        {"bkz664", Kind::kText, "\"0\"", "", nullptr},
        {"bkeb20", Kind::kText, "\"AUTH0001\"", "", nullptr},
        {"aaz500", Kind::kText, "\"A12345678\"", "", nullptr},
    },
    nullptr};

// These members are checked for kind only; whether org names an organisation of the scenario is
// not part of this check.
const Level kUser{
    "each member of users",
    {
        {"account", Kind::kText, "\"zhangsan\"",
         "operator account (the login's data.usr, deciphered)", nullptr},
        {"password", Kind::kText, "\"123456\"",
         "clear password; compared as the MD5 of its UTF-8 or GBK bytes",
         nullptr},
        {"usernm", Kind::kText, "\"张三\"", "operator name", nullptr},
        {"org", Kind::kText, "\"org001\"",
         "account of the operator's organisation; a login naming another "
         "akb020 is refused",
         nullptr},
        {"aaz500", Kind::kText, "\"A12345678\"",
         "the operator's card, for a login by card", nullptr},
        {"face", Kind::kFlag, "true",
         "a login by face picks the first user with true", nullptr},
        {"bkc615", Kind::kText, "\"1\"", "card rule", nullptr},
        {"baz211", Kind::kText, "\"B001\"", "bulletin identifier", nullptr},
        {"bke376", Kind::kText, "\"请及时修改初始密码\"", "bulletin text",
         nullptr},
        {"bkz664", Kind::kText, "\"1\"",
         "\"1\": the password must be changed (until it is)", nullptr},
        {"bkeb20", Kind::kText, "\"AUTH0001\"",
         "fixed authorization code (default: AUTH and a counter)", nullptr},
    },
    nullptr};

// Person data on a card is free: the card-number query only looks for the
// number, and a scenario may describe the person as it likes.
const Level kCard{
    "each member of cards (besides aaz500, any person data: aac003, "
    "aac002, ...)",
    {
        {"aaz500", Kind::kText, "\"C99887766\"",
         "card number the card-number query knows (required)", nullptr},
    },
    "aaz500"};

// identity and data are kFree: any object passes, and its members are not looked at.
const Level kCertificate{
    "each member of certificates",
    {
        {"idcode", Kind::kText, "\"EC0001\"", "the certificate's code",
         nullptr},
        {"identity", Kind::kFree, "{\"aac003\":\"王五\"}",
         "any object, enciphered into identity_token", nullptr},
        {"data", Kind::kFree, "{\"bkz543\":\"ECTOKEN-1\"}",
         "any object: more members of the reply", nullptr},
        {"flag", Kind::kText, "\"0\"",
         "with cause: a refusal instead of a reply", nullptr},
        {"cause", Kind::kText, "\"电子凭证已过期\"", "the refusal's cause",
         nullptr},
    },
    nullptr};

// Text kinds also accept numbers and booleans, so a bae451 given as the number 1 passes.
const Level kReview{
    "each member of reviews",
    {
        {"bke724", Kind::kText, "\"DECLARED-PC\"",
         "computer name, or \"*\" for any other", nullptr},
        {"bae451", Kind::kText, "\"1\"", "review state returned", nullptr},
        {"cause", Kind::kText, "\"该终端已申报\"", "text returned with it",
         nullptr},
    },
    nullptr};

// The members of a canned answer; which may stand together is checked by
// CheckCannedAnswer.
const Level kCanned{
    "each canned answer (member of replies, or of POST /_sim/replies)",
    {
        {"flag", Kind::kText, "\"0\"",
         "with cause and data: the reply itself (other members: use reply)",
         nullptr},
        {"cause", Kind::kText, "\"服务维护中\"", "", nullptr},
        {"data", Kind::kAnyValue, "{\"bka540\":\"A10000000\"}",
         "any value, so a HIS test can feed its reader odd shapes", nullptr},
        {"reply", Kind::kFree, "{\"flag\":\"1\",\"x\":1}",
         "any object: the reply, in the request's form", nullptr},
        {"raw", Kind::kText, "\"not json\"", "these bytes exactly", nullptr},
        {"raw_base64", Kind::kText, "\"/////w==\"",
         "these bytes exactly, in base64", nullptr},
        {"fault", Kind::kText, "\"服务器内部错误\"",
         "a SOAP fault in XML, flag \"0\" in JSON", nullptr},
        {"status", Kind::kNumber, "500", "HTTP status (default 200)", nullptr},
        {"set_cookie", Kind::kText, "\"JSESSIONID=s1; Path=/\"",
         "sent as a Set-Cookie header", nullptr},
    },
    nullptr};

// Kinds only. ParseFault reads each of these members and adds the number ranges, the HTTP status
// test and the base64 test.
const Level kFault{
    "each fault (member of faults, or POST /_sim/faults)",
    {
        {"funid", Kind::kText, "\"F04.10.04.05\"",
         "only requests of this function (as sent, or before the test "
         "rewrite)",
         nullptr},
        {"path", Kind::kText, "\"/settle\"",
         "only request paths starting with this", nullptr},
        {"count", Kind::kNumber, "1",
         "matching requests it applies to (default 1; 0: every one)", nullptr},
        {"delay_ms", Kind::kNumber, "500", "wait this long before answering",
         nullptr},
        {"status", Kind::kNumber, "503", "answer with this HTTP status",
         nullptr},
        {"body", Kind::kText, "\"busy\"", "answer with this body instead",
         nullptr},
        {"body_base64", Kind::kText, "\"/////w==\"", "the same, in base64",
         nullptr},
        {"empty", Kind::kFlag, "true", "answer with an empty body", nullptr},
        {"chunk_size", Kind::kNumber, "16",
         "send the body in chunks of this size", nullptr},
        {"chunk_delay_ms", Kind::kNumber, "200", "pause between the chunks",
         nullptr},
        {"close", Kind::kFlag, "true",
         "end the connection after the headers, before the body", nullptr},
    },
    nullptr};

// field_key's example points into kFieldKeyExample, which must stay defined above this table.
// Within one file, statics are initialized in order of definition, so the pointer would otherwise
// point into a string not yet built.
const Level kTop{
    "the scenario (one JSON object)",
    {
        {"organisations", Kind::kList, "[{\"account\":\"org001\"}]",
         "organisations that can log in", &kOrganisation},
        {"users", Kind::kList, "[{\"account\":\"zhangsan\"}]", "operators",
         &kUser},
        {"cards", Kind::kList, "[{\"aaz500\":\"C99887766\"}]",
         "cards the card-number query knows (users' cards count too)", &kCard},
        {"certificates", Kind::kList, "[{\"idcode\":\"EC0001\"}]",
         "electronic certificates for N03.00.01.12", &kCertificate},
        {"reviews", Kind::kList, "[{\"bke724\":\"*\",\"bae451\":\"0\"}]",
         "review states of computers, for the tool", &kReview},
        {"check_authcode", Kind::kFlag, "true",
         "business, settlement, card query and password change need an "
         "authorization code issued by an operator login",
         nullptr},
        {"field_key", Kind::kText, kFieldKeyExample.c_str(),
         "key of the field cipher (wins over --field-key)", nullptr},
        {"plain_fields", Kind::kFlag, "true",
         "echo enciphered identity fields deciphered (wins over "
         "--plain-fields)",
         nullptr},
        {"replies", Kind::kReplies,
         "{\"F04.10.04.05\":{\"flag\":\"0\",\"cause\":\"服务维护中\"}}",
         "canned answers by function identifier, before any function",
         &kCanned},
        {"faults", Kind::kFaults,
         "[{\"funid\":\"yb04.07.01.04\",\"delay_ms\":3000,\"count\":0}]",
         "faults as POST /_sim/faults takes them, after those", &kFault},
    },
    nullptr};

// Fixes the order of the help sections and of ScenarioMemberNames. Unknown also searches other
// levels in this order, so the first level holding a near name is the one named.
const Level* const kLevels[] = {&kTop,    &kOrganisation, &kFunction,
                                &kUser,   &kCard,         &kCertificate,
                                &kReview, &kCanned,       &kFault};

bool IsWord(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '_')) return false;
  }
  return true;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string IndexPath(const std::string& where, unsigned index) {
  return where + "[" + std::to_string(index) + "]";
}

std::vector<std::string> Names(const Level& level) {
  std::vector<std::string> names;
  for (const Member& member : level.members) names.push_back(member.name);
  return names;
}

// path is the key's full place. At top level it equals the name, and then the " at " part is left
// out.
std::string Unknown(const std::string& name, const std::string& path,
                    const Level& level) {
  std::string text = "unknown key " + Quoted(name);
  if (path != name) text += " at " + path;
  const std::string nearest = comm::NearestWord(name, Names(level));
  // A near name at this level ends the message here, without the list of known members.
  if (!nearest.empty()) return text + "; did you mean " + Quoted(nearest) + "?";
  text += "; known here:";
  for (const Member& member : level.members) {
    text += std::string(" ") + member.name;
  }
  // A member written at the wrong level ("delay_ms" beside "users") is
  // pointed to where it belongs.
  for (const Level* other : kLevels) {
    const std::string elsewhere = comm::NearestWord(name, Names(*other));
    // The level being checked is skipped; reaching this loop means it had no near word anyway.
    if (other != &level && !elsewhere.empty()) {
      return text + "; " + Quoted(elsewhere) + " is a member of " +
             other->title;
    }
  }
  return text;
}

// Exact, case-sensitive match, so "Account" is an unknown key.
const Member* Find(const Level& level, const std::string& name) {
  for (const Member& member : level.members) {
    if (name == member.name) return &member;
  }
  return nullptr;
}

bool CheckLevel(const Json::Value& object, const std::string& where,
                const Level& level, std::string* error);

// On failure *error names the place, as in "users[2].face must be true or false".
bool CheckValue(const Json::Value& value, const std::string& path,
                const Member& member, std::string* error) {
  auto fail = [&](const char* must) {
    *error = path + " must be " + must;
    return false;
  };
  switch (member.kind) {
    case Kind::kText:
      // Numbers, booleans and null pass as text; only objects and arrays are refused.
      if (value.isObject() || value.isArray()) return fail("a text");
      return true;
    case Kind::kFlag:
      if (!value.isBool()) return fail("true or false");
      return true;
    case Kind::kNumber:
      if (!value.isInt()) return fail("an integer");
      return true;
    case Kind::kFree:
      if (!value.isObject()) return fail("a JSON object");
      return true;
    case Kind::kAnyValue:
      return true;
    case Kind::kListOrOdd:
      // An object is refused and any other non-array passes unchecked. An array falls through to
      // be checked as a list of the nested level.
      if (value.isObject()) return fail("an array");
      if (!value.isArray()) return true;
      [[fallthrough]];
    case Kind::kList:
      if (!value.isArray()) return fail("an array");
      for (unsigned i = 0; i < value.size(); ++i) {
        if (!CheckLevel(value[i], IndexPath(path, i), *member.nested, error)) {
          return false;
        }
      }
      return true;
    case Kind::kReplies:
      if (!value.isObject()) return fail("a JSON object");
      // Every key is accepted as a function identifier; only the answers are checked.
      for (const std::string& funid : value.getMemberNames()) {
        if (!CheckCannedAnswer(value[funid], MemberPath(path, funid), error)) {
          return false;
        }
      }
      return true;
    case Kind::kFaults:
      if (!value.isArray()) return fail("an array");
      for (unsigned i = 0; i < value.size(); ++i) {
        // A full parse into a throwaway Fault, so number ranges, the status and body_base64 are
        // checked here as well as the member kinds.
        Fault fault;
        if (!ParseFault(value[i], IndexPath(path, i), &fault, error)) {
          return false;
        }
      }
      return true;
  }
  return true;
}

bool CheckLevel(const Json::Value& object, const std::string& where,
                const Level& level, std::string* error) {
  // An empty where means the top level, which the message calls "the scenario".
  if (!object.isObject()) {
    *error =
        (where.empty() ? "the scenario" : where) + " must be a JSON object";
    return false;
  }
  for (const std::string& name : object.getMemberNames()) {
    const std::string path = MemberPath(where, name);
    const Member* member = Find(level, name);
    if (member == nullptr) {
      // At a level with a required member, unknown keys are free data.
      if (level.required != nullptr) continue;  // free members
      *error = Unknown(name, path, level);
      return false;
    }
    if (!CheckValue(object[name], path, *member, error)) return false;
  }
  // Checked after all present members, so a kind error is reported before a missing required
  // member.
  if (level.required != nullptr && !object.isMember(level.required)) {
    *error = where + " has no " + level.required;
    for (const std::string& name : object.getMemberNames()) {
      // Only the first key close to the required name is offered as a likely misspelling.
      if (!comm::NearestWord(name, {level.required}).empty()) {
        *error += "; is " + Quoted(name) + " a misspelling of it?";
        break;
      }
    }
    return false;
  }
  return true;
}

}  // namespace

std::string MemberPath(const std::string& where, const std::string& name) {
  if (!IsWord(name)) return where + "[" + Quoted(name) + "]";
  return where.empty() ? name : where + "." + name;
}

bool ParseScenario(const std::string& text, Json::Value* scenario,
                   std::string* error) {
  Json::Value parsed;
  std::string why;
  if (!comm::ParseJson(text, &parsed, &why)) {
    *error = "scenario is not JSON: " + why;
    return false;
  }
  // *scenario is set only when the whole check has passed, so a failure leaves the caller's
  // scenario unchanged.
  if (!CheckLevel(parsed, "", kTop, error)) return false;
  *scenario = parsed;
  return true;
}

bool CheckCannedAnswer(const Json::Value& answer, const std::string& where,
                       std::string* error) {
  if (!CheckLevel(answer, where, kCanned, error)) return false;
  // One form per answer: the reply members, `reply`, `raw`, `raw_base64` or
  // `fault`; `status` and `set_cookie` go with any.
  std::vector<std::string> forms;
  // The forms are collected in this fixed order, which the error message below follows.
  for (const char* form : {"reply", "raw", "raw_base64", "fault"}) {
    if (answer.isMember(form)) forms.push_back(form);
  }
  bool bare = false;
  for (const char* member : {"flag", "cause", "data"}) {
    if (answer.isMember(member)) bare = true;
  }
  // With bare reply members present, a second form means forms holds at least one entry; without
  // them it holds at least two, so both indexes below exist. {"flag":"0","raw":"x"} reports reply
  // members mixed with "raw". An answer with only status or set_cookie, or with no member at all,
  // passes.
  if (forms.size() + (bare ? 1 : 0) > 1) {
    *error =
        where + " mixes " +
        (bare ? "reply members (flag, cause, data) with " + Quoted(forms[0])
              : Quoted(forms[0]) + " with " + Quoted(forms[1])) +
        "; an answer takes one form";
    return false;
  }
  // Caught here rather than when the answer is sent, where the client would
  // see only a broken reply.
  if (answer.isMember("status") && !IsHttpStatus(answer["status"].asInt())) {
    *error = MemberPath(where, "status") + " must be an HTTP status from " +
             std::to_string(kLowestStatus) + " to " +
             std::to_string(kHighestStatus);
    return false;
  }
  if (answer.isMember("raw_base64") &&
      !IsBase64(comm::JsonText(answer["raw_base64"]))) {
    *error = MemberPath(where, "raw_base64") + " is not base64";
    return false;
  }
  return true;
}

// Inclusive at both ends. ParseFault lets 0 through separately, meaning keep the service's status.
bool IsHttpStatus(int status) {
  return status >= kLowestStatus && status <= kHighestStatus;
}

// Member names and kinds only; ParseFault adds the ranges and the status and base64 tests.
bool CheckFaultMembers(const Json::Value& fault, const std::string& where,
                       std::string* error) {
  return CheckLevel(fault, where, kFault, error);
}

std::string ScenarioHelp() {
  std::string out;
  for (const Level* level : kLevels) {
    out += "  ";
    out += level->title;
    out += ":\n";
    for (const Member& member : level->members) {
      // snprintf cuts any line longer than 511 characters.
      char line[512];
      // The name is padded to 15 columns after a 4-space indent, so the example starts at column
      // 20. The 20 spaces before a meaning line put its text in the same column.
      std::snprintf(line, sizeof(line), "    %-15s %s\n", member.name,
                    member.example);
      out += line;
      // An empty meaning prints no second line, so kOrganisation's members after usernm show only
      // their examples.
      if (member.meaning[0] != '\0') {
        out += "                    ";
        out += member.meaning;
        out += "\n";
      }
    }
  }
  return out;
}

// Names shared by several levels, such as account and password, appear once per level.
std::vector<std::string> ScenarioMemberNames() {
  std::vector<std::string> names;
  for (const Level* level : kLevels) {
    for (const Member& member : level->members) names.push_back(member.name);
  }
  return names;
}

}  // namespace sim
