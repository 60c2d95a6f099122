#include "common/ui/dialog_program.h"

#include <string>
#include <utility>

#include "common/platform/module.h"
#include "common/ui/display.h"

namespace comm {
namespace ui {
namespace {

// A program that has ended, or is ending, gets this long to be collected
// before it is killed.
constexpr int kGraceMs = 1000;

class Depth {
 public:
  explicit Depth(int* depth) : depth_(depth) { ++*depth_; }
  ~Depth() { --*depth_; }
  Depth(const Depth&) = delete;
  Depth& operator=(const Depth&) = delete;

 private:
  int* depth_;
};

}  // namespace

DialogProgram::DialogProgram(std::string program, Log log)
    : program_(std::move(program)), log_(std::move(log)) {}

DialogProgram::~DialogProgram() { Stop(); }

std::string DialogProgram::BesideThisModule() {
  // An address inside this static library: every module that links it
  // finds the program beside itself.
  return platform::ModuleDirectoryOf(
             reinterpret_cast<const void*>(&DialogProgram::BesideThisModule)) +
         kDialogProgramName;
}

void DialogProgram::Stop() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  peer_.reset();
  process_.Stop(kGraceMs);
}

void DialogProgram::TakeNote(const Json::Value& note) {
  const std::string kind =
      note["note"].isString() ? note["note"].asString() : std::string();
  const std::string text =
      note["text"].isString() ? note["text"].asString() : std::string();
  if (kind != "log" && kind != "fatal") return;
  // An error text is one line.
  last_words_ = text;
  for (char& c : last_words_) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  if (log_) log_("dialog program: " + text);
}

void DialogProgram::Failed(const std::string& what, std::string* error) {
  const std::string how = process_.Stop(kGraceMs);
  std::string text = what;
  if (!how.empty() || !last_words_.empty()) {
    text += " (";
    text += how;
    if (!how.empty() && !last_words_.empty()) text += ": ";
    text += last_words_;
    text += ")";
  }
  if (log_) log_(text);
  last_failure_ = text;
  *error = text;
}

bool DialogProgram::Start(std::string* error) {
  last_words_.clear();
  last_failure_.clear();
  if (!HasDisplay()) {
    *error = "no display";
    return false;
  }
  if (!process_.Start({program_}, error)) {
    *error = "the dialog program cannot start: " + *error;
    if (log_) log_(*error);
    return false;
  }
  auto peer = std::make_unique<DialogPeer>(process_.channel());
  for (;;) {
    Json::Value piece;
    std::string failure;
    switch (peer->Receive(&piece, kStartMs, &failure)) {
      case DialogPeer::Received::kPiece:
        break;
      case DialogPeer::Received::kTimedOut:
        Failed("the dialog program did not start within " +
                   std::to_string(kStartMs / 1000) + " s",
               error);
        return false;
      case DialogPeer::Received::kEnd:
        Failed("the dialog program could not show windows", error);
        return false;
      case DialogPeer::Received::kError:
        Failed("the dialog program failed to start: " + failure, error);
        return false;
    }
    if (piece["note"] == "ready") break;
    TakeNote(piece);
  }
  peer->set_note_handler([this](const Json::Value& note) { TakeNote(note); });
  peer_ = std::move(peer);
  return true;
}

bool DialogProgram::EnsureRunning(std::string* error) {
  if (peer_ != nullptr && process_.running()) {
    // Between calls the program has nothing to say but notes; anything
    // else, or the end of the channel, means it is gone (a display that
    // went away ends it at once).
    bool alive = true;
    while (alive && process_.channel()->WaitReadable(0)) {
      Json::Value piece;
      std::string failure;
      if (peer_->Receive(&piece, 0, &failure) != DialogPeer::Received::kPiece ||
          !piece.isMember("note")) {
        alive = false;
        break;
      }
      TakeNote(piece);
    }
    if (alive) return true;
    std::string ignored;
    Failed("the dialog program had ended", &ignored);
    peer_.reset();
  }
  return Start(error);
}

bool DialogProgram::Call(const std::string& name, const Json::Value& args,
                         const DialogPeer::Handlers& handlers,
                         Json::Value* result, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Depth depth(&depth_);
  if (depth_ == 1) {
    if (!EnsureRunning(error)) return false;
    // What the program said of itself before this call (a warning at its
    // start) is not why this call might fail.
    last_words_.clear();
  } else if (peer_ == nullptr || !process_.channel()->is_open()) {
    *error = "the dialog program has ended";
    return false;
  }
  std::string failure;
  if (peer_->Call(name, args, handlers, result, &failure)) return true;
  if (process_.running()) {
    Failed(failure, error);
  } else {
    // A nested call found the program gone and said how.
    *error = last_failure_.empty() ? failure : last_failure_;
  }
  // A nested call leaves the peer to the call it is nested in, which fails
  // on its next read of the closed channel.
  if (depth_ == 1) peer_.reset();
  return false;
}

}  // namespace ui
}  // namespace comm
