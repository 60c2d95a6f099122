#ifndef TOOL_SOURCE_UI_QT_BACKGROUNDCALL_H_
#define TOOL_SOURCE_UI_QT_BACKGROUNDCALL_H_

#include <functional>

class QWidget;

namespace varno {
namespace tool {

// Runs `work` on a worker thread and returns when it has ended, while the
// window keeps painting: `window` is disabled (so no button can start a second
// request), a busy cursor shows, and closing the window is refused until the
// work is done. `work` must not touch widgets. User-interface thread only.
void RunWhileResponsive(QWidget* window, const std::function<void()>& work);

}  // namespace tool
}  // namespace varno

#endif  // TOOL_SOURCE_UI_QT_BACKGROUNDCALL_H_
