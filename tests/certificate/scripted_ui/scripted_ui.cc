// A UI module of the certificate library for tests: answers the code dialog
// from a script instead of an operator and logs every time it was shown.
//
//   VARNO_UI_SCRIPT  JSON file: {"qr_code": ["EC001", "cancel", "fail"]}.
//                    Each dialog takes the next answer: a code, "cancel"
//                    (Escape), or "fail" (the dialog cannot be shown). When
//                    none is left the dialog is cancelled.
//   VARNO_UI_LOG     file that gets one compact JSON line per dialog:
//                    {"kind":"qr_code","answer":...}.
// The same variables serve the standard library's scripted module, so one
// script drives both.

#include <json/json.h>

#include <string>

#include "certificate/source/ui/Dialogs.h"
#include "tests/support/ui_script.h"

namespace {

class ScriptedDialogs : public qem::ui::Dialogs {
 public:
  bool GetQrCode(qem::ui::QrCodeChoice* choice, std::string* code,
                 std::string* error) override {
    const Json::Value answer = script_.Next("qr_code");
    const std::string said = answer.isNull() ? "cancel" : answer.asString();
    Json::Value entry;
    entry["kind"] = "qr_code";
    entry["answer"] = said;
    varno_test::UiScript::Log(entry);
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
  varno_test::UiScript script_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) qem::ui::Dialogs*
QemCertificateUiCreate(int interface_version) {
  if (interface_version != qem::ui::kDialogsInterfaceVersion) return nullptr;
  return new ScriptedDialogs();
}
