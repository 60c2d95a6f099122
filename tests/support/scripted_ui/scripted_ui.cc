// A UI module for tests: answers the library's dialogs from a script instead
// of an operator, and keeps a log of everything the operator would have seen.
//
//   VARNO_UI_SCRIPT  JSON file: {"bulletin": ["do_not_remind", "close", ...],
//                    "change_password": [{"old": "a", "new": "b",
//                                         "user": "typed, optional"},
//                                         "cancel"],
//                    "login": [[{"password": {"user": "u", "password": "p"}},
//                               {"face": "image text"},
//                               {"modify_password": true}], "cancel"],
//                    "card_confirm": [{"typed": ["c001", "C001"]}, "cancel"]}.
//                    Each call takes the next answer of its kind; when none is
//                    left a bulletin is closed and a password change, a login
//                    and a card confirmation cancelled. A login answer is the
//                    operator's actions in order: the dialog ends with OK on
//                    the first one that completes a step, and is closed when
//                    none does; a confirmation tries each typed text in turn.
//   VARNO_UI_LOG     file that gets one compact JSON line per call:
//                    {"kind": "message"|"bulletin"|"change_password"|"login"|
//                    "card_confirm", ...}; a login line also carries the
//                    dialog's options "test_env" and "ssc_city".

#include <json/json.h>

#include <string>

#include "standard/source/ui/Dialogs.h"
#include "standard/source/ui/DlgCardNoValid.h"
#include "tests/support/ui_script.h"

namespace {

class ScriptedDialogs : public varno::ui::Dialogs {
 public:
  void ShowMessage(const std::string& text,
                   const std::string& caption) override {
    Json::Value entry;
    entry["kind"] = "message";
    entry["caption"] = caption;
    entry["text"] = text;
    Log(entry);
  }

  bool ShowBulletin(const std::string& text, varno::ui::BulletinChoice* choice,
                    std::string* error) override {
    Json::Value answer = Next("bulletin");
    std::string said = answer.isString() ? answer.asString() : "close";
    Json::Value entry;
    entry["kind"] = "bulletin";
    entry["text"] = text;
    entry["answer"] = said;
    Log(entry);
    if (said == "fail") {
      *error = "scripted bulletin failure";
      return false;
    }
    *choice = said == "do_not_remind" ? varno::ui::BulletinChoice::kDoNotRemind
                                      : varno::ui::BulletinChoice::kClose;
    return true;
  }

  bool ChangePassword(const std::string& user,
                      varno::DlgPasswordModify::Delegate* delegate,
                      bool* changed, std::string* error) override {
    Json::Value answer = Next("change_password");
    Json::Value entry;
    entry["kind"] = "change_password";
    entry["user"] = user;
    *changed = false;
    if (answer.isObject() && delegate != nullptr) {
      std::string failure;
      // The operator may type the user name the dialog did not bring.
      std::string typed_user =
          answer.isMember("user") ? answer["user"].asString() : user;
      *changed = delegate->ChangePassword(typed_user, answer["old"].asString(),
                                          answer["new"].asString(), &failure);
      entry["result"] = *changed ? "changed" : failure;
    } else {
      entry["result"] = "cancel";
    }
    Log(entry);
    return true;
  }

  bool ShowLogin(const varno::ui::LoginOptions& options,
                 varno::AuthDelegate* delegate, bool* accepted,
                 std::string* error) override {
    Json::Value answer = Next("login");
    Json::Value entry;
    entry["kind"] = "login";
    entry["test_env"] = options.test_env;
    entry["ssc_city"] = options.ssc_city;
    entry["actions"] = Json::Value(Json::arrayValue);
    *accepted = false;
    if (answer.isArray()) {
      for (const Json::Value& action : answer) {
        if (*accepted) break;
        Json::Value done;
        std::string failure;
        if (action.isMember("password")) {
          const Json::Value& typed = action["password"];
          done["action"] = "password";
          *accepted =
              delegate->Password(typed["user"].asString(),
                                 typed["password"].asString(), "", &failure);
          done["result"] = *accepted;
          if (!*accepted) ShowMessage(failure, "");
        } else if (action.isMember("face")) {
          std::string auth_code;
          done["action"] = "face";
          bool taken =
              delegate->Face(action["face"].asString(), &auth_code, &failure);
          done["result"] = taken;
          done["auth_code"] = auth_code;
          // A picture that only went into the request keeps the capture on.
          *accepted = taken && !auth_code.empty();
          if (!taken) ShowMessage(failure, "");
        } else if (action.isMember("modify_password")) {
          done["action"] = "modify_password";
          delegate->ModifyPassword();
        }
        entry["actions"].append(done);
      }
    }
    entry["result"] = *accepted ? "ok" : "cancel";
    Log(entry);
    return true;
  }

  bool ConfirmCardNo(const std::string& expected, bool* confirmed,
                     std::string* error) override {
    Json::Value answer = Next("card_confirm");
    varno::CardNoValidForm form(expected);
    Json::Value entry;
    entry["kind"] = "card_confirm";
    entry["expected"] = expected;
    *confirmed = false;
    const Json::Value typed_texts =
        answer.isObject() ? answer["typed"] : Json::Value(Json::arrayValue);
    for (const Json::Value& typed : typed_texts) {
      std::string message;
      if (form.Accept(typed.asString(), &message)) {
        *confirmed = true;
        break;
      }
      ShowMessage(message, "");
    }
    entry["result"] = *confirmed ? "ok" : "cancel";
    Log(entry);
    return true;
  }

 private:
  Json::Value Next(const std::string& kind) { return script_.Next(kind); }
  static void Log(const Json::Value& entry) {
    varno_test::UiScript::Log(entry);
  }

  varno_test::UiScript script_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) varno::ui::Dialogs*
VarnoStandardUiCreate(int interface_version) {
  if (interface_version != varno::ui::kDialogsInterfaceVersion) return nullptr;
  return new ScriptedDialogs();
}
