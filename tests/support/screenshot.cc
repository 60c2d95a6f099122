// varno-screenshot OUT.png [WINDOW_ID]: a PNG of one X window, or of the
// whole screen, on the current DISPLAY. For the end-to-end tests, which look
// at the windows an operator would see.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: varno-screenshot OUT.png [WINDOW_ID]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication application(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 1;
  const WId window =
      argc == 3 ? static_cast<WId>(std::strtoull(argv[2], nullptr, 0)) : 0;
  const QPixmap picture = screen->grabWindow(window);
  if (picture.isNull() ||
      !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "varno-screenshot: cannot grab or save\n");
    return 1;
  }
  return 0;
}
