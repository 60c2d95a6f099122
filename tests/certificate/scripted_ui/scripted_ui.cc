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

#include <cstdlib>
#include <fstream>
#include <string>

#include "certificate/source/ui/Dialogs.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

class ScriptedDialogs : public qem::ui::Dialogs {
 public:
  ScriptedDialogs() {
    std::ifstream in(Env("VARNO_UI_SCRIPT"), std::ios::binary);
    if (in) {
      Json::CharReaderBuilder builder;
      std::string errors;
      Json::parseFromStream(builder, in, &script_, &errors);
    }
  }

  bool GetQrCode(qem::ui::QrCodeChoice* choice, std::string* code,
                 std::string* error) override {
    const Json::Value& answers = script_["qr_code"];
    std::string said = "cancel";
    if (answers.isArray() && next_ < answers.size()) {
      said = answers[next_++].asString();
    }
    Log(said);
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
  void Log(const std::string& answer) {
    const std::string path = Env("VARNO_UI_LOG");
    if (path.empty()) return;
    Json::Value entry;
    entry["kind"] = "qr_code";
    entry["answer"] = answer;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << Json::writeString(builder, entry) << "\n";
  }

  Json::Value script_;
  Json::ArrayIndex next_ = 0;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) qem::ui::Dialogs*
QemCertificateUiCreate(int interface_version) {
  if (interface_version != qem::ui::kDialogsInterfaceVersion) return nullptr;
  return new ScriptedDialogs();
}
