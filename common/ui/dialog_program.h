#ifndef COMMON_UI_DIALOG_PROGRAM_H_
#define COMMON_UI_DIALOG_PROGRAM_H_

#include <json/json.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/platform/helper_process.h"
#include "common/ui/dialog_peer.h"

namespace comm {
namespace ui {

// The file name of the dialog program, which lies beside the libraries.
constexpr char kDialogProgramName[] = "varno-dialogs";

// The dialog program as a library sees it. No toolkit ever runs inside the
// HIS: a toolkit in a host process can hang it (windows bound to another
// thread), end it (a display that cannot be opened or goes away) or change
// its locale. So the windows are shown by a program of ours, started at the
// first call and kept for the life of the HIS process, and started anew at
// the next call after it ended. When it cannot be started, finds no usable
// display or dies, the call fails with a text and the host lives on.
//
// One call at a time: a second thread waits until the first call has
// returned; the thread of the call may call again from inside one of its
// handlers (a dialog opened from a dialog). Owned by the library that shows
// the windows; any thread.
class DialogProgram {
 public:
  using Log = std::function<void(const std::string& line)>;

  // `program` is the absolute path of the dialog program; `log` (may be
  // empty) gets what the program reports of itself and how it ended.
  DialogProgram(std::string program, Log log);
  // Stops the program.
  ~DialogProgram();
  DialogProgram(const DialogProgram&) = delete;
  DialogProgram& operator=(const DialogProgram&) = delete;

  // kDialogProgramName in the directory of the module holding this code.
  static std::string BesideThisModule();

  // Calls `name` in the program, starting it first when needed, and serves
  // its calls back with `handlers` until it returns `result`. False, with
  // `error` set, when there is no display, the program cannot start, or it
  // ends or fails before it answers.
  bool Call(const std::string& name, const Json::Value& args,
            const DialogPeer::Handlers& handlers, Json::Value* result,
            std::string* error);

  // Ends the program, once a call under way on another thread has
  // returned; the next call starts it again.
  void Stop();

  // How long the program has to report that it can show windows.
  static constexpr int kStartMs = 15000;

 private:
  // Makes sure a program is running and has said it is ready; a program
  // that ended since the last call is reaped and logged first.
  bool EnsureRunning(std::string* error);
  bool Start(std::string* error);
  // Stops the program after a failure and says how it ended in `error`.
  void Failed(const std::string& what, std::string* error);
  void TakeNote(const Json::Value& note);

  const std::string program_;
  const Log log_;
  std::recursive_mutex mutex_;
  // Calls under way on the thread that holds `mutex_`.
  int depth_ = 0;
  platform::HelperProcess process_;
  std::unique_ptr<DialogPeer> peer_;
  // The program's last words about itself, for the text of a failure.
  std::string last_words_;
  // The text of the last failure, which the call a failed one was nested in
  // reports as well.
  std::string last_failure_;
};

}  // namespace ui
}  // namespace comm

#endif  // COMMON_UI_DIALOG_PROGRAM_H_
