#ifndef TESTS_SUPPORT_UI_SCRIPT_H_
#define TESTS_SUPPORT_UI_SCRIPT_H_

#include <json/json.h>

#include <map>
#include <string>

namespace varno_test {

// What the scripted dialogs share: the operator's answers read from the
// JSON file named by VARNO_UI_SCRIPT ({"<kind>": [answer, ...], ...}), and a
// log of one compact JSON line per dialog in the file named by VARNO_UI_LOG.
// The same variables serve both libraries, so one script drives them all. A
// missing or unreadable script answers nothing.
class UiScript {
 public:
  UiScript();
  UiScript(const UiScript&) = delete;
  UiScript& operator=(const UiScript&) = delete;

  // The next answer of `kind`; null when none is left.
  Json::Value Next(const std::string& kind);

  // Appends `entry` to the log, if one is asked for.
  static void Log(const Json::Value& entry);

 private:
  Json::Value script_;
  std::map<std::string, Json::ArrayIndex> cursors_;
};

}  // namespace varno_test

#endif  // TESTS_SUPPORT_UI_SCRIPT_H_
