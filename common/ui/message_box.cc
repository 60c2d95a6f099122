#include "common/ui/message_box.h"

#include <glog/logging.h>

#include <mutex>
#include <utility>

namespace comm {
namespace {

// Plain statics, not leaked ones: the HIS may unload the library and load it
// again, and each load would otherwise leave its handler behind.
std::mutex& HandlerMutex() {
  static std::mutex mutex;
  return mutex;
}

MessageBoxHandler& CurrentHandler() {
  static MessageBoxHandler handler;
  return handler;
}

}  // namespace

void ShowMessageBox(const std::string& text, const std::string& caption) {
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    handler = CurrentHandler();
  }
  // Called outside the lock: a modal box may run for minutes.
  if (handler) {
    handler(text, caption);
    return;
  }
  LOG(ERROR) << caption << ": " << text;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(HandlerMutex());
  std::swap(CurrentHandler(), handler);
  return handler;
}

}  // namespace comm
