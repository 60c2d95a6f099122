/*
 * Carries the code dialog across the dialog program's call channel. RemoteDialogs, on the
 * library's side, sends a "qr_code" call with an empty object and turns the reply into a choice
 * and a code. ServeDialogs, on the program's side, runs a real Dialogs and builds that reply. Both
 * ends rely on the keys "ok", "error", "choice" and "code" and on the two choice strings, so
 * changing one end means changing the other.
 */
#include "certificate/source/ui/RemoteDialogs.h"

#include <memory>
#include <string>
#include <utility>

#include "common/ui/dialog_program.h"

namespace qem {
namespace ui {
namespace {

constexpr char kConfirmed[] = "confirmed";
constexpr char kCancelled[] = "cancelled";

class RemoteDialogs : public Dialogs {
 public:
  explicit RemoteDialogs(std::unique_ptr<comm::ui::DialogProgram> program)
      : program_(std::move(program)) {}

  bool GetQrCode(QrCodeChoice* choice, std::string* code,
                 std::string* error) override {
    Json::Value result;
    std::string why;
    // A failed call hands on the channel's own reason in the error text.
    if (!program_->Call("qr_code", Json::Value(Json::objectValue), {}, &result,
                        &why)) {
      *error = "the certificate code dialog cannot be shown: " + why;
      return false;
    }
    const Json::Value& ok = result["ok"];
    // A missing or non-boolean "ok" counts as failure, just as an explicit false does.
    if (!ok.isBool() || !ok.asBool()) {
      const Json::Value& text = result["error"];
      *error = "the certificate code dialog cannot be shown: " +
               (text.isString() ? text.asString() : std::string());
      return false;
    }
    const Json::Value& typed = result["code"];
    // Anything other than "confirmed" with a non-empty string code becomes kCancelled, so the
    // caller never gets an empty confirmed code.
    const bool confirmed = result["choice"] == kConfirmed && typed.isString() &&
                           !typed.asString().empty();
    *choice = confirmed ? QrCodeChoice::kConfirmed : QrCodeChoice::kCancelled;
    if (confirmed) *code = typed.asString();
    return true;
  }

 private:
  std::unique_ptr<comm::ui::DialogProgram> program_;
};

}  // namespace

std::unique_ptr<Dialogs> NewRemoteDialogs(
    std::unique_ptr<comm::ui::DialogProgram> program) {
  return std::make_unique<RemoteDialogs>(std::move(program));
}

comm::ui::DialogPeer::Handlers ServeDialogs(Dialogs* dialogs) {
  comm::ui::DialogPeer::Handlers handlers;
  handlers["qr_code"] = [dialogs](const Json::Value&) {
    QrCodeChoice choice = QrCodeChoice::kCancelled;
    std::string code;
    std::string error;
    Json::Value result(Json::objectValue);
    result["ok"] = dialogs->GetQrCode(&choice, &code, &error);
    if (!result["ok"].asBool()) {
      result["error"] = error;
      return result;
    }
    const bool confirmed = choice == QrCodeChoice::kConfirmed;
    result["choice"] = confirmed ? kConfirmed : kCancelled;
    // On cancel the code is always sent as an empty string, which the other end reads as no code.
    result["code"] = confirmed ? code : std::string();
    return result;
  };
  return handlers;
}

}  // namespace ui
}  // namespace qem
