#ifndef TESTS_SUPPORT_SCRIPTED_UI_SCRIPTED_DIALOGS_H_
#define TESTS_SUPPORT_SCRIPTED_UI_SCRIPTED_DIALOGS_H_

// The dialogs of both libraries for tests: they answer from a script instead
// of an operator and keep a log of everything the operator would have seen.
// On Linux the scripted dialog program serves them to the libraries, on
// Windows the scripted UI modules.
//
//   VARNO_UI_SCRIPT  JSON file: {"bulletin": ["do_not_remind", "close", ...],
//                    "change_password": [{"old": "a", "new": "b",
//                                         "user": "typed, optional"},
//                                         "cancel"],
//                    "login": [[{"password": {"user": "u", "password": "p"}},
//                               {"face": "image text"},
//                               {"modify_password": true}], "cancel"],
//                    "card_confirm": [{"typed": ["c001", "C001"]}, "cancel"],
//                    "qr_code": ["EC001", "cancel", "fail"]}.
//                    Each call takes the next answer of its kind; when none is
//                    left a bulletin is closed and a password change, a login,
//                    a card confirmation and a code dialog cancelled. A login
//                    answer is the operator's actions in order: the dialog
//                    ends with OK on the first one that completes a step, and
//                    is closed when none does; a confirmation tries each typed
//                    text in turn; a code dialog takes a code, "cancel"
//                    (Escape) or "fail" (it cannot be shown). The answer "die"
//                    to any kind ends the program there (exit status 7), as a
//                    crash would; an answer object with "hold_until": PATH
//                    keeps its dialog open until PATH exists (at most a
//                    minute), having logged {"kind": ..., "held": true}.
//   VARNO_UI_LOG     file that gets one compact JSON line per call:
//                    {"kind": "message"|"bulletin"|"change_password"|"login"|
//                    "card_confirm"|"qr_code", ...}; a login line also carries
//                    the dialog's options "test_env" and "ssc_city".
// The same variables serve both libraries, so one script drives them all.

#include <memory>

#include "certificate/source/ui/Dialogs.h"
#include "standard/source/ui/Dialogs.h"

namespace varno_test {

std::unique_ptr<varno::ui::Dialogs> NewScriptedDialogs();
std::unique_ptr<qem::ui::Dialogs> NewScriptedQrDialogs();

}  // namespace varno_test

#endif  // TESTS_SUPPORT_SCRIPTED_UI_SCRIPTED_DIALOGS_H_
