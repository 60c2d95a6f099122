#ifndef COMMON_UI_DISPLAY_H_
#define COMMON_UI_DISPLAY_H_

namespace comm {

// True when a windowing system is named: DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM is set and not empty. A host started without one (a
// service, a terminal session) never has a window tried for it.
bool HasDisplay();

}  // namespace comm

#endif  // COMMON_UI_DISPLAY_H_
