#ifndef COMMON_UI_MESSAGE_BOX_H_
#define COMMON_UI_MESSAGE_BOX_H_

#include <functional>
#include <string>

namespace comm {

// Shows `text` in a modal box titled `caption` with an OK button and returns
// when it is closed. Both texts are UTF-8. Without a handler of the module's
// UI the box becomes an ERROR log line "<caption>: <text>".
void ShowMessageBox(const std::string& text, const std::string& caption);

using MessageBoxHandler =
    std::function<void(const std::string& text, const std::string& caption)>;

// Routes every later ShowMessageBox of this module to `handler` (an empty
// handler restores the log line) and returns the handler it replaces. Any
// thread; a handler must not call SetMessageBoxHandler itself.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace comm

#endif  // COMMON_UI_MESSAGE_BOX_H_
