/*
 * Implements both dialog interfaces by taking each answer from a UiScript by kind and logging one
 * line per dialog. Each class goes through NextAnswer, which may end the process or stall before
 * the answer is used. Each method then turns the answer, or its absence, into the interface's
 * outputs and logs what the operator would have seen. The factories hand out new instances, each
 * holding its own UiScript object.
 */
#include "tests/support/scripted_ui/scripted_dialogs.h"

#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "standard/source/ui/CardNoValidForm.h"
#include "tests/support/ui_script.h"

namespace varno_test {
namespace {

// The exit status of a program told to die by its script.
constexpr int kScriptedDeath = 7;

// The next answer of `kind`; the answer "die" ends the program on the spot,
// as a crash in the middle of a dialog would, and an answer with
// "hold_until" keeps the dialog open until that file exists, as an operator
// who takes their time would.
Json::Value NextAnswer(UiScript* script, const std::string& kind) {
  // The log line is written before _Exit because _Exit runs no destructors or atexit handlers;
  // that entry is the only trace the dying dialog leaves.
  Json::Value answer = script->Next(kind);
  if (answer.isString() && answer.asString() == "die") {
    Json::Value entry;
    entry["kind"] = kind;
    entry["answer"] = "die";
    UiScript::Log(entry);
    std::_Exit(kScriptedDeath);
  }
  // The wait polls every 20 ms and gives up after 60 seconds; either way, the answer object is
  // then returned for the caller to read as usual.
  if (answer.isObject() && answer["hold_until"].isString()) {
    const std::string release = answer["hold_until"].asString();
    Json::Value entry;
    entry["kind"] = kind;
    entry["held"] = true;
    UiScript::Log(entry);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(release) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return answer;
}

// Every method here returns true except a scripted bulletin failure; cancelled or failed steps are
// reported through the outputs and the log, not the return value.
class ScriptedDialogs : public varno::ui::Dialogs {
 public:
  // Only logs; nothing is taken from the script, so messages never use up answers.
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
    // A string is the operator's choice; anything else, including no answer left, closes the
    // bulletin. Any string but "fail" and "do_not_remind" also closes it, while the log keeps the
    // string as given.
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
                      varno::PasswordChangeDelegate* delegate,
                      bool* changed, std::string* error) override {
    // A change is tried only for an object answer with a delegate; "cancel", other strings or no
    // answer leave changed false. The logged result is "changed" or the delegate's failure text.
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
    // Actions run against the delegate in order, and the loop stops after the first accepted one,
    // so later actions are neither run nor logged. A rejected password or failed face capture is
    // shown as a message, which logs its own line before the login line.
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
          // The outcome of this action is not recorded; only its name appears in the log.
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
    // Each typed text goes through the real card form. A rejected text shows the form's message
    // and the next one is tried, so each rejection before an accepted text adds one message line.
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
  Json::Value Next(const std::string& kind) {
    return NextAnswer(&script_, kind);
  }
  static void Log(const Json::Value& entry) { UiScript::Log(entry); }

  UiScript script_;
};

class ScriptedQrDialogs : public qem::ui::Dialogs {
 public:
  bool GetQrCode(qem::ui::QrCodeChoice* choice, std::string* code,
                 std::string* error) override {
    // No answer left means cancel, and "fail" reports an error; any other string is taken as the
    // confirmed code.
    const Json::Value answer = NextAnswer(&script_, "qr_code");
    const std::string said = answer.isNull() ? "cancel" : answer.asString();
    Json::Value entry;
    entry["kind"] = "qr_code";
    entry["answer"] = said;
    UiScript::Log(entry);
    if (said == "fail") {
      *error = "scripted dialog failure";
      return false;
    }
    if (said == "cancel") {
      *choice = qem::ui::QrCodeChoice::kCancelled;
      return true;
    }
    *choice = qem::ui::QrCodeChoice::kConfirmed;
    *code = said;
    return true;
  }

 private:
  UiScript script_;
};

}  // namespace

// Each call makes a new object with its own script reader, owned by the caller.
std::unique_ptr<varno::ui::Dialogs> NewScriptedDialogs() {
  return std::make_unique<ScriptedDialogs>();
}

std::unique_ptr<qem::ui::Dialogs> NewScriptedQrDialogs() {
  return std::make_unique<ScriptedQrDialogs>();
}

}  // namespace varno_test

