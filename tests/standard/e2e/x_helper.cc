// varno-x-helper: what an operator does on the X display that xdotool cannot
// do, for the end-to-end tests (current DISPLAY):
//
//   varno-x-helper clipboard     prints the clipboard's text (UTF-8, no line
//                                end added): what the operator copied
//   varno-x-helper close WINDOW  asks the window to close, as a click on its
//                                close box does (WM_DELETE_WINDOW)
//   varno-x-helper owner WINDOW  prints the window the window manager is to
//                                keep it above (WM_TRANSIENT_FOR), decimal;
//                                0 when it names none

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>

// Xlib defines macros (Status, Bool) that Qt's headers must not see.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int PrintClipboard(int argc, char** argv) {
  // Standard error shares the caller's pipe: Qt's warnings stay out of it.
  qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString&) {});
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication application(argc, argv);
  const QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
  return 0;
}

int Close(const char* window_text) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const Window window =
      static_cast<Window>(std::strtoul(window_text, nullptr, 0));
  XEvent event;
  std::memset(&event, 0, sizeof(event));
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return sent != 0 ? 0 : 1;
}

int Owner(const char* window_text) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const Window window =
      static_cast<Window>(std::strtoul(window_text, nullptr, 0));
  Window owner = 0;
  if (XGetTransientForHint(display, window, &owner) == 0) owner = 0;
  std::printf("%lu", static_cast<unsigned long>(owner));
  XCloseDisplay(display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "clipboard") == 0) {
    return PrintClipboard(argc, argv);
  }
  if (argc == 3 && std::strcmp(argv[1], "close") == 0) return Close(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "owner") == 0) return Owner(argv[2]);
  std::fprintf(stderr,
               "usage: varno-x-helper clipboard | close WINDOW | owner WINDOW\n");
  return 2;
}
