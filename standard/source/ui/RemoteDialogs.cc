/*
 * Carries each dialog as a named call with JSON arguments. On the library side, RemoteDialogs
 * sends the call to the dialog program and reads its reply; on the program side, the handlers from
 * ServeDialogs show a local Dialogs and answer with its outcome. During the login and
 * password-change calls the program calls back into the library, so RemoteDialogs registers
 * handlers that run the caller's delegate, while the program side hands its dialogs delegates that
 * forward the operator's actions over the peer. Both sides read replies through Text and Flag, so
 * a missing or mistyped member reads as empty or false.
 */
#include "standard/source/ui/RemoteDialogs.h"

#include <glog/logging.h>

#include <memory>
#include <string>
#include <utility>

#include "common/ui/dialog_program.h"
#include "common/ui/display_text.h"

namespace varno {
namespace ui {
namespace {

using comm::ui::DialogPeer;

// The bulletin choices as sent; on the library side any other text reads as close.
constexpr char kDoNotRemind[] = "do_not_remind";
constexpr char kClose[] = "close";

// Members of what the other end sent, read without trusting their kinds.
std::string Text(const Json::Value& object, const char* name) {
  const Json::Value& member = object[name];
  // A missing member, or one that is not a string (a number, say), reads as empty.
  return member.isString() ? member.asString() : std::string();
}

bool Flag(const Json::Value& object, const char* name) {
  const Json::Value& member = object[name];
  // Only a real boolean true counts: "ok": 1 or "ok": "true" read as false.
  return member.isBool() && member.asBool();
}

Json::Value Shown(bool ok, const std::string& error) {
  Json::Value result(Json::objectValue);
  result["ok"] = ok;
  // The error member is written only for a failure.
  if (!ok) result["error"] = error;
  return result;
}

// A dialog's return: false with the program's text when it could not be
// shown.
bool Succeeded(const Json::Value& result, std::string* error) {
  // A reply without a boolean ok, such as an empty object, counts as a failure.
  if (Flag(result, "ok")) return true;
  *error = Text(result, "error");
  // So a failure never reaches the caller without a reason.
  if (error->empty()) *error = "the dialog could not be shown";
  return false;
}

// The library's end.
class RemoteDialogs : public Dialogs {
 public:
  explicit RemoteDialogs(std::unique_ptr<comm::ui::DialogProgram> program)
      : program_(std::move(program)) {}

  void ShowMessage(const std::string& text,
                   const std::string& caption) override {
    // The cut text is both sent and, on failure, logged, so the log shows what the operator would
    // have seen.
    const std::string shown = comm::ui::CutForDisplay(text);
    Json::Value args;
    args["text"] = shown;
    args["caption"] = caption;
    Json::Value result;
    std::string error;
    // Only a failed call is logged; the reply's ok member is not read here.
    if (!program_->Call("message", args, {}, &result, &error)) {
      // The operator saw nothing; the log keeps what the box said.
      LOG(ERROR) << "message box [" << caption << "] " << shown
                 << " (not shown: " << error << ")";
    }
  }

  bool ShowBulletin(const std::string& text, BulletinChoice* choice,
                    std::string* error) override {
    Json::Value args;
    args["text"] = comm::ui::CutForDisplay(text, comm::ui::kMaxBulletinBytes);
    Json::Value result;
    if (!Call("the bulletin", "bulletin", args, {}, &result, error)) {
      return false;
    }
    *choice = Text(result, "choice") == kDoNotRemind
                  ? BulletinChoice::kDoNotRemind
                  : BulletinChoice::kClose;
    return true;
  }

  bool ChangePassword(const std::string& user,
                      PasswordChangeDelegate* delegate, bool* changed,
                      std::string* error) override {
    // Checked before the call, so the program is never asked to show a dialog whose change could
    // go nowhere.
    if (delegate == nullptr) {
      *error = "the password-change dialog has nobody to send the change";
      return false;
    }
    DialogPeer::Handlers handlers;
    // The program calls back "change" with what the operator typed, and the delegate's answer goes
    // back as {ok, error}. The handler keeps the raw delegate pointer, and the handlers map lives
    // only in this method.
    handlers["change"] = [delegate](const Json::Value& args) {
      std::string failure;
      const bool ok = delegate->ChangePassword(
          Text(args, "user"), Text(args, "old"),
          Text(args, "new"), &failure);
      return Shown(ok, failure);
    };
    Json::Value args;
    args["user"] = user;
    Json::Value result;
    // On failure, changed is not written and keeps the caller's value.
    if (!Call("the password-change dialog", "change_password", args, handlers,
              &result, error)) {
      return false;
    }
    *changed = Flag(result, "changed");
    return true;
  }

  bool ShowLogin(const LoginOptions& options, AuthDelegate* delegate,
                 bool* accepted, std::string* error) override {
    if (delegate == nullptr) {
      *error = "the login dialog has nobody to report to";
      return false;
    }
    DialogPeer::Handlers handlers;
    handlers["password"] = [delegate](const Json::Value& args) {
      std::string failure;
      const bool ok = delegate->Password(Text(args, "user"),
                                         Text(args, "password"),
                                         Text(args, "extra"), &failure);
      return Shown(ok, failure);
    };
    // auth_code is set in every reply and is empty when Face failed.
    handlers["face"] = [delegate](const Json::Value& args) {
      std::string auth_code;
      std::string failure;
      const bool ok =
          delegate->Face(Text(args, "image"), &auth_code, &failure);
      Json::Value result = Shown(ok, failure);
      result["auth_code"] = auth_code;
      return result;
    };
    // The reply is an empty object with no ok member.
    handlers["modify_password"] = [delegate](const Json::Value&) {
      delegate->ModifyPassword();
      return Json::Value(Json::objectValue);
    };
    Json::Value args;
    // Only these two options are sent; the program side rebuilds LoginOptions from them alone.
    args["test_env"] = options.test_env;
    args["ssc_city"] = options.ssc_city;
    Json::Value result;
    if (!Call("the login dialog", "login", args, handlers, &result, error)) {
      return false;
    }
    *accepted = Flag(result, "accepted");
    return true;
  }

  bool ConfirmCardNo(const std::string& expected, bool* confirmed,
                     std::string* error) override {
    Json::Value args;
    args["expected"] = expected;
    Json::Value result;
    if (!Call("the card number confirmation", "card_confirm", args, {},
              &result, error)) {
      return false;
    }
    *confirmed = Flag(result, "confirmed");
    return true;
  }

 private:
  // One dialog: false, with "<what> cannot be shown: <why>", when the program
  // could not show it.
  bool Call(const std::string& what, const std::string& name,
            const Json::Value& args, const DialogPeer::Handlers& handlers,
            Json::Value* result, std::string* error) {
    std::string why;
    // A call that fails in transport and a reply whose ok is not true both end here, with why
    // holding the transport error or the program's text. Example: the reply {"ok": false, "error":
    // "no display"} for the login dialog gives "the login dialog cannot be shown: no display".
    if (program_->Call(name, args, handlers, result, &why) &&
        Succeeded(*result, &why)) {
      return true;
    }
    *error = what + " cannot be shown: " + why;
    return false;
  }

  std::unique_ptr<comm::ui::DialogProgram> program_;
};

// The program's end of a login dialog: what the operator does there goes
// back to the library, which answers once the service has.
class RemoteAuthDelegate : public AuthDelegate {
 public:
  // Used on the program side: each method becomes a call back to the library over peer, and the
  // reply is read with Succeeded.
  explicit RemoteAuthDelegate(DialogPeer* peer) : peer_(peer) {}

  bool Face(const std::string& image, std::string* auth_code,
            std::string* error) override {
    Json::Value args;
    args["image"] = image;
    Json::Value result;
    // auth_code is read only once the reply's ok is true.
    if (!Ask("face", args, &result, error)) return false;
    *auth_code = Text(result, "auth_code");
    return true;
  }

  bool Password(const std::string& user, const std::string& password,
                const std::string& extra, std::string* error) override {
    Json::Value args;
    args["user"] = user;
    args["password"] = password;
    args["extra"] = extra;
    Json::Value result;
    return Ask("password", args, &result, error);
  }

  // The reply and any error are dropped, since the method has no result.
  void ModifyPassword() override {
    Json::Value result;
    std::string ignored;
    Ask("modify_password", Json::Value(Json::objectValue), &result, &ignored);
  }

 private:
  bool Ask(const std::string& name, const Json::Value& args,
           Json::Value* result, std::string* error) {
    // A transport failure and an ok-false reply both return false with error set.
    if (!peer_->Call(name, args, {}, result, error)) return false;
    return Succeeded(*result, error);
  }

  DialogPeer* peer_;  // not owned
};

// The program side's delegate for the password-change dialog: it sends "change" to the library and
// returns the library's verdict.
class RemotePasswordDelegate : public PasswordChangeDelegate {
 public:
  explicit RemotePasswordDelegate(DialogPeer* peer) : peer_(peer) {}

  bool ChangePassword(const std::string& user, const std::string& old_password,
                      const std::string& new_password,
                      std::string* error) override {
    Json::Value args;
    args["user"] = user;
    args["old"] = old_password;
    args["new"] = new_password;
    Json::Value result;
    if (!peer_->Call("change", args, {}, &result, error)) return false;
    return Succeeded(result, error);
  }

 private:
  DialogPeer* peer_;  // not owned
};

}  // namespace

std::unique_ptr<Dialogs> NewRemoteDialogs(
    std::unique_ptr<comm::ui::DialogProgram> program) {
  return std::make_unique<RemoteDialogs>(std::move(program));
}

// Each handler answers one library call. The pointers are captured raw, and every reply carries
// that call's result member even on failure, then at its false or close default.
DialogPeer::Handlers ServeDialogs(Dialogs* dialogs, DialogPeer* peer) {
  DialogPeer::Handlers handlers;
  handlers["message"] = [dialogs](const Json::Value& args) {
    dialogs->ShowMessage(Text(args, "text"), Text(args, "caption"));
    // ShowMessage reports nothing, so the message call always answers ok.
    return Shown(true, std::string());
  };
  handlers["bulletin"] = [dialogs](const Json::Value& args) {
    // Starts at close, so a bulletin that failed reports close.
    BulletinChoice choice = BulletinChoice::kClose;
    std::string error;
    const bool ok = dialogs->ShowBulletin(Text(args, "text"), &choice,
                                          &error);
    Json::Value result = Shown(ok, error);
    result["choice"] =
        choice == BulletinChoice::kDoNotRemind ? kDoNotRemind : kClose;
    return result;
  };
  handlers["change_password"] = [dialogs, peer](const Json::Value& args) {
    // Lives on this handler's stack only while the dialog runs; the dialog's change requests go
    // back over peer through it.
    RemotePasswordDelegate delegate(peer);
    bool changed = false;
    std::string error;
    const bool ok = dialogs->ChangePassword(Text(args, "user"), &delegate,
                                            &changed, &error);
    Json::Value result = Shown(ok, error);
    result["changed"] = changed;
    return result;
  };
  handlers["login"] = [dialogs, peer](const Json::Value& args) {
    LoginOptions options;
    // Read with Flag, so a test_env that is not a boolean true means false.
    options.test_env = Flag(args, "test_env");
    options.ssc_city = Text(args, "ssc_city");
    RemoteAuthDelegate delegate(peer);
    bool accepted = false;
    std::string error;
    const bool ok = dialogs->ShowLogin(options, &delegate, &accepted, &error);
    Json::Value result = Shown(ok, error);
    result["accepted"] = accepted;
    return result;
  };
  handlers["card_confirm"] = [dialogs](const Json::Value& args) {
    bool confirmed = false;
    std::string error;
    const bool ok =
        dialogs->ConfirmCardNo(Text(args, "expected"), &confirmed, &error);
    Json::Value result = Shown(ok, error);
    result["confirmed"] = confirmed;
    return result;
  };
  return handlers;
}

}  // namespace ui
}  // namespace varno
