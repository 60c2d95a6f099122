/*
 * Reads the operator's answers once, when the object is made, and hands them out one at a time for
 * each kind; Log opens the log file named by the variable anew on each call.
 */
#include "tests/support/ui_script.h"

#include <cstdlib>
#include <fstream>

namespace varno_test {
namespace {

// An unset variable gives "", and Env never returns null.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

UiScript::UiScript() {
  // With the variable unset, the path is empty and the open fails, so script_ stays null.
  std::ifstream in(Env("VARNO_UI_SCRIPT"), std::ios::binary);
  if (!in) return;
  Json::CharReaderBuilder builder;
  std::string errors;
  // A script that does not parse answers nothing, as a missing one.
  if (!Json::parseFromStream(builder, in, &script_, &errors)) {
    script_ = Json::Value();
  }
}

Json::Value UiScript::Next(const std::string& kind) {
  if (!script_.isObject()) return Json::Value();
  const Json::Value& answers = script_[kind];
  // A kind that has not been asked for yet starts its cursor at 0; each kind keeps its own place.
  Json::ArrayIndex& cursor = cursors_[kind];
  if (!answers.isArray() || cursor >= answers.size()) return Json::Value();
  return answers[cursor++];
}

void UiScript::Log(const Json::Value& entry) {
  const std::string path = Env("VARNO_UI_LOG");
  if (path.empty()) return;
  Json::StreamWriterBuilder builder;
  // No indentation keeps each entry on one line, so the log holds one JSON value per line.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << Json::writeString(builder, entry) << "\n";
}

}  // namespace varno_test
