/*
 * Frames JSON objects on a byte channel, each as a four-byte big-endian length followed by the
 * compact text, and runs nested calls over that framing. Send and Receive move single pieces.
 * NextPiece wraps Receive, runs the waiter first and passes notes to the note handler. Call sends
 * a call and then loops, serving incoming calls through Serve until its own return arrives;
 * ServeOne answers exactly one incoming call. HandlersScope keeps `handlers_` as a stack for as
 * long as Call or ServeOne waits, so Serve can fall back on the handlers of an outer call.
 */
#include "common/ui/dialog_peer.h"

#include <exception>
#include <string>
#include <utility>

#include "common/json/json.h"

namespace comm {
namespace ui {
namespace {

// Once a piece has begun, the rest follows at once unless the other side is
// stuck; the wait for it is bounded so that a half-written piece cannot hold
// a caller for ever.
constexpr int kRestOfPieceMs = 60000;

// Most significant byte first: a size of 300 (0x12C) gives the bytes 00 00 01 2C. Send rejects
// anything above kMaxPieceBytes first, so the size always fits in four bytes.
std::string Header(size_t size) {
  std::string header(4, '\0');
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<char>((size >> (8 * (3 - i))) & 0xFF);
  }
  return header;
}

// The inverse of Header: the bytes 00 00 01 2C give 300.
size_t HeaderSize(const std::string& header) {
  size_t size = 0;
  for (unsigned char byte : header) size = (size << 8) | byte;
  return size;
}

// Keeps a call's handlers on the stack for as long as the call waits.
class HandlersScope {
 public:
  HandlersScope(std::vector<const DialogPeer::Handlers*>* stack,
                const DialogPeer::Handlers* handlers)
      : stack_(stack) {
    stack_->push_back(handlers);
  }
  // Pops on every way out of Call or ServeOne, failures included, so the stack stays exactly as
  // deep as the calls under way.
  ~HandlersScope() { stack_->pop_back(); }
  HandlersScope(const HandlersScope&) = delete;
  HandlersScope& operator=(const HandlersScope&) = delete;

 private:
  std::vector<const DialogPeer::Handlers*>* stack_;
};

// The return sent when a call cannot be served, so the other side still gets an answer.
Json::Value Failure(const std::string& text) {
  Json::Value failure(Json::objectValue);
  failure["ok"] = false;
  failure["error"] = text;
  return failure;
}

}  // namespace

DialogPeer::DialogPeer(platform::ByteChannel* channel) : channel_(channel) {}

bool DialogPeer::Send(const Json::Value& piece, std::string* error) {
  const std::string text = WriteCompactJson(piece);
  if (text.size() > kMaxPieceBytes) {
    *error = "a dialog message of " + std::to_string(text.size()) +
             " bytes is too large";
    return false;
  }
  // The header and the text go out in one Write.
  return channel_->Write(Header(text.size()) + text, error);
}

DialogPeer::Received DialogPeer::Receive(Json::Value* piece, int timeout_ms,
                                         std::string* error) {
  // What a read of the channel means for the piece.
  auto received = [](platform::ByteChannel::ReadResult result) {
    switch (result) {
      case platform::ByteChannel::ReadResult::kData:
        return Received::kPiece;
      case platform::ByteChannel::ReadResult::kEnd:
        return Received::kEnd;
      case platform::ByteChannel::ReadResult::kTimedOut:
        return Received::kTimedOut;
      case platform::ByteChannel::ReadResult::kError:
        break;
    }
    return Received::kError;
  };
  std::string header;
  // Only the start of a piece waits the caller's timeout; the body gets kRestOfPieceMs.
  Received got = received(channel_->Read(4, &header, timeout_ms, error));
  if (got != Received::kPiece) return got;
  const size_t size = HeaderSize(header);
  // Checked before the body is read, so a bad header cannot make this side wait for or hold a huge
  // body.
  if (size > kMaxPieceBytes) {
    *error = "a dialog message announced " + std::to_string(size) + " bytes";
    return Received::kError;
  }
  std::string text;
  got = received(channel_->Read(size, &text, kRestOfPieceMs, error));
  // The header is already consumed, so this is an error, not kTimedOut: a caller that retried
  // would read body bytes as a header.
  if (got == Received::kTimedOut) {
    *error = "a dialog message stopped half-way";
    return Received::kError;
  }
  if (got != Received::kPiece) return got;
  if (!ParseJson(text, piece) || !piece->isObject()) {
    *error = "a dialog message is not a JSON object";
    return Received::kError;
  }
  return Received::kPiece;
}

bool DialogPeer::Note(const std::string& kind, const Json::Value& fields,
                      std::string* error) {
  // A `note` member in `fields` is overwritten by `kind`.
  Json::Value piece = fields.isObject() ? fields : Json::Value(Json::objectValue);
  piece["note"] = kind;
  return Send(piece, error);
}

bool DialogPeer::Serve(const Json::Value& piece, std::string* error) {
  const std::string name = piece["call"].asString();
  const Json::Value& args = piece["args"];
  Json::Value result;
  const Handler* handler = nullptr;
  // Searches from the innermost level outward, so an inner handler hides an outer one of the same
  // name.
  for (auto level = handlers_.rbegin(); level != handlers_.rend(); ++level) {
    auto found = (*level)->find(name);
    if (found != (*level)->end()) {
      handler = &found->second;
      break;
    }
  }
  if (handler == nullptr) {
    result = Failure("nothing here answers \"" + name + "\"");
  } else {
    // An exception becomes a failure return, so the other side still gets its answer.
    try {
      result = (*handler)(args.isObject() ? args : Json::Value(Json::objectValue));
    } catch (const std::exception& e) {
      result = Failure(e.what());
    }
  }
  Json::Value answer(Json::objectValue);
  // A handler result that is not an object is sent as an empty object.
  answer["return"] = result.isObject() ? result : Json::Value(Json::objectValue);
  return Send(answer, error);
}

DialogPeer::Received DialogPeer::NextPiece(Json::Value* piece,
                                           std::string* error) {
  for (;;) {
    if (waiter_) waiter_(channel_);
    const Received got = Receive(piece, -1, error);
    // Any piece with a `note` member counts as a note, even if it also has `call` or `return`.
    if (got != Received::kPiece || !piece->isMember("note")) return got;
    if (note_handler_) note_handler_(*piece);
  }
}

bool DialogPeer::Call(const std::string& name, const Json::Value& args,
                      const Handlers& handlers, Json::Value* result,
                      std::string* error) {
  Json::Value call(Json::objectValue);
  call["call"] = name;
  call["args"] = args.isObject() ? args : Json::Value(Json::objectValue);
  if (!Send(call, error)) return false;
  HandlersScope scope(&handlers_, &handlers);
  for (;;) {
    Json::Value piece;
    const Received got = NextPiece(&piece, error);
    if (got == Received::kEnd) *error = "the dialog program ended";
    if (got != Received::kPiece) return false;
    // Checked before `call`, so a piece with both members is taken as the return.
    if (piece.isMember("return")) {
      *result = piece["return"];
      return true;
    }
    if (!piece.isMember("call")) {
      *error = "a dialog message of no known kind";
      return false;
    }
    // Serve sends the answer, then the loop waits again for this call's own return.
    if (!Serve(piece, error)) return false;
  }
}

bool DialogPeer::ServeOne(const Handlers& handlers, std::string* error) {
  HandlersScope scope(&handlers_, &handlers);
  Json::Value piece;
  const Received got = NextPiece(&piece, error);
  // For ServeOne the end of the channel is a normal finish, so `error` is emptied.
  if (got == Received::kEnd) error->clear();
  if (got != Received::kPiece) return false;
  if (!piece.isMember("call")) {
    *error = "a dialog message that is no call";
    return false;
  }
  return Serve(piece, error);
}

}  // namespace ui
}  // namespace comm
