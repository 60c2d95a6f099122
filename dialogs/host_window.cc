/*
 * Finds the HIS's X11 window through xcb and makes each dialog without a parent transient for it
 * when the dialog is shown. On a Show event for a top-level widget with no transient parent, the
 * event filter asks HostWindow for the host's window. HostWindow reads the root's
 * _NET_ACTIVE_WINDOW, or else the input focus, and climbs from that window to the first ancestor
 * whose _NET_WM_PID is the host's pid. The window found is wrapped in a foreign QWindow, kept in
 * foreign_ and reused while its id stays the same.
 */
#include "dialogs/host_window.h"

#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace varno {
namespace dialogs {
namespace {

// xcb replies are allocated with malloc and must be released with free, which this pointer does
// when it goes out of scope.
template <typename Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  // only_if_exists is 1, so a name the server has never interned gives XCB_ATOM_NONE instead of
  // creating a new atom.
  XcbReply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(
          connection,
          xcb_intern_atom(connection, 1, static_cast<uint16_t>(strlen(name)),
                          name),
          nullptr),
      &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A 32-bit property of one value; false when it is not there.
bool Property(xcb_connection_t* connection, xcb_window_t window,
              xcb_atom_t name, xcb_atom_t type, uint32_t* value) {
  if (name == XCB_ATOM_NONE || window == XCB_WINDOW_NONE) return false;
  XcbReply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(
          connection,
          xcb_get_property(connection, 0, window, name, type, 0, 1), nullptr),
      &std::free);
  // A missing property comes back with format 0 and no value, which this check turns into false.
  if (!reply || reply->format != 32 ||
      xcb_get_property_value_length(reply.get()) < 4) {
    return false;
  }
  *value = *static_cast<uint32_t*>(xcb_get_property_value(reply.get()));
  return true;
}

// `window` or the first of its ancestors below the root that the process
// `pid` says is its own (_NET_WM_PID, which toolkits set on their top-level
// windows).
xcb_window_t OwnWindow(xcb_connection_t* connection, xcb_window_t window,
                       xcb_atom_t pid_atom, long long pid) {
  // The climb goes at most 32 levels up and stops below the root. A top-level window is therefore
  // the last one checked, and the root is never checked.
  for (int depth = 0; depth < 32 && window != XCB_WINDOW_NONE; ++depth) {
    uint32_t owner = 0;
    if (Property(connection, window, pid_atom, XCB_ATOM_CARDINAL, &owner) &&
        owner == pid) {
      return window;
    }
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window),
                             nullptr),
        &std::free);
    if (!tree || tree->parent == tree->root) break;
    window = tree->parent;
  }
  return XCB_WINDOW_NONE;
}

}  // namespace

HostWindowKeeper::HostWindowKeeper(long long host_pid) : host_pid_(host_pid) {}

HostWindowKeeper::~HostWindowKeeper() { delete foreign_; }

QWindow* HostWindowKeeper::HostWindow() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  // Returns null when there is no X11 connection, for example under Wayland, and when the pid is
  // zero or less.
  if (x11 == nullptr || host_pid_ <= 0) return nullptr;
  xcb_connection_t* connection = x11->connection();
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  if (screen == nullptr) return nullptr;
  const xcb_atom_t pid_atom = Atom(connection, "_NET_WM_PID");
  xcb_window_t host = XCB_WINDOW_NONE;
  uint32_t active = XCB_WINDOW_NONE;
  if (Property(connection, screen->root,
               Atom(connection, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW,
               &active)) {
    host = OwnWindow(connection, active, pid_atom, host_pid_);
  }
  if (host == XCB_WINDOW_NONE) {
    // No window manager says which window is active: the keyboard focus.
    XcbReply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection),
                                  nullptr),
        &std::free);
    // The values 0 and 1 are None and PointerRoot, and neither names a window.
    if (focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT) {
      host = OwnWindow(connection, focus->focus, pid_atom, host_pid_);
    }
  }
  if (host == XCB_WINDOW_NONE) return nullptr;
  // A new foreign window is made only when the host's id has changed, and the previous wrapper is
  // deleted first.
  if (foreign_ == nullptr || foreign_->winId() != host) {
    delete foreign_;
    foreign_ = QWindow::fromWinId(host);
  }
  return foreign_;
}

bool HostWindowKeeper::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && widget->isWindow() &&
        widget->parentWidget() == nullptr && widget->windowHandle() != nullptr &&
        widget->windowHandle()->transientParent() == nullptr) {
      if (QWindow* host = HostWindow()) {
        widget->windowHandle()->setTransientParent(host);
      }
    }
  }
  // The event passes on unchanged; the filter only adds the owner window.
  return QObject::eventFilter(watched, event);
}

}  // namespace dialogs
}  // namespace varno
