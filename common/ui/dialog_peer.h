#ifndef COMMON_UI_DIALOG_PEER_H_
#define COMMON_UI_DIALOG_PEER_H_

#include <json/json.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/platform/helper_process.h"

namespace comm {
namespace ui {

// One side of the conversation between a library and the dialog program
// that shows its windows. Each side may call the other: the library asks
// for a dialog ("login"), and while the dialog is open the program calls
// back with what the operator did ("password"), which the library answers
// (perhaps after asking for another dialog itself). Calls nest strictly, so
// every piece that arrives while a call waits is either its return, a call
// to serve first, or a one-way note. A piece is four bytes of length (most
// significant first) and a compact JSON object in UTF-8:
//   {"call": name, "args": {...}}   {"return": {...}}   {"note": kind, ...}
// Owned by whoever owns the channel, which must outlive it; one thread at a
// time.
class DialogPeer {
 public:
  // Serves one call of the other side: its arguments in, its return out.
  using Handler = std::function<Json::Value(const Json::Value& args)>;
  using Handlers = std::map<std::string, Handler>;
  // Receives the other side's notes (log lines, the start-up note).
  using NoteHandler = std::function<void(const Json::Value& note)>;
  // Returns once the channel is readable; a program with windows keeps them
  // painted meanwhile. Without one the wait simply blocks.
  using Waiter = std::function<void(platform::ByteChannel* channel)>;

  // The largest piece either side sends or takes: far above a face picture,
  // and texts are cut for the screen before they are sent.
  static constexpr size_t kMaxPieceBytes = 32u << 20;

  explicit DialogPeer(platform::ByteChannel* channel);
  DialogPeer(const DialogPeer&) = delete;
  DialogPeer& operator=(const DialogPeer&) = delete;

  void set_note_handler(NoteHandler handler) { note_handler_ = std::move(handler); }
  void set_waiter(Waiter waiter) { waiter_ = std::move(waiter); }

  // Calls `name` on the other side and waits for its return in `result`,
  // serving the other side's calls meanwhile with `handlers`, or with those
  // of the calls this one is nested in. False, with `error` set, when the
  // channel failed, the other side ended first, or it sent something that
  // is not a piece of this conversation.
  bool Call(const std::string& name, const Json::Value& args,
            const Handlers& handlers, Json::Value* result, std::string* error);

  // Sends a one-way note; false with `error` set when the channel failed.
  bool Note(const std::string& kind, const Json::Value& fields,
            std::string* error);

  // Waits for one call of the other side and serves it with `handlers`;
  // notes that come first go to the note handler. False when the other side
  // ended (with `error` empty) or the channel failed (`error` set).
  bool ServeOne(const Handlers& handlers, std::string* error);

  enum class Received { kPiece, kEnd, kTimedOut, kError };
  // The next piece as it is, waiting at most `timeout_ms` (negative: as
  // long as it takes) for it to begin; no waiter, no serving.
  Received Receive(Json::Value* piece, int timeout_ms, std::string* error);

 private:
  bool Send(const Json::Value& piece, std::string* error);
  // The next piece that is not a note, waiting with the waiter; notes on
  // the way go to the note handler.
  Received NextPiece(Json::Value* piece, std::string* error);
  // Serves the call `piece` with the innermost handler of its name and
  // sends the return.
  bool Serve(const Json::Value& piece, std::string* error);

  platform::ByteChannel* channel_;  // not owned
  NoteHandler note_handler_;
  Waiter waiter_;
  // The handlers of the calls under way, innermost last.
  std::vector<const Handlers*> handlers_;
};

}  // namespace ui
}  // namespace comm

#endif  // COMMON_UI_DIALOG_PEER_H_
