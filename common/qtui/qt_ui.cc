#include "common/qtui/qt_ui.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStringList>
#include <QtGlobal>
#include <cstdlib>
#include <utility>

#include "common/ui/display_text.h"

namespace comm {
namespace qtui {
namespace {

struct QtMessageRoute {
  QtMessageSink sink;
  int fatal_exit_status = 1;
};

QtMessageRoute& Route() {
  static QtMessageRoute* route = new QtMessageRoute;
  return *route;
}

void HandleQtMessage(QtMsgType type, const QMessageLogContext&,
                     const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  const bool fatal = type == QtFatalMsg;
  if (Route().sink) Route().sink(fatal, message.toStdString());
  if (fatal) std::_Exit(Route().fatal_exit_status);
}

MessageHook& Hook() {
  static MessageHook* hook = new MessageHook;
  return *hook;
}

void AddFontSubstitutes() {
  // Song style first for "宋体", then any CJK face; Liberation Sans has the
  // metrics of Arial.
  const QStringList song = {"AR PL UMing CN", "AR PL UMing TW",
                            "Noto Serif CJK SC", "Noto Sans CJK SC",
                            "WenQuanYi Zen Hei"};
  QFont::insertSubstitutions(QString::fromUtf8("宋体"), song);
  QFont::insertSubstitutions("SimSun", song);
  QStringList dialog = {"Liberation Sans", "DejaVu Sans"};
  dialog.append(song);
  QFont::insertSubstitutions("MS Shell Dlg", dialog);
  QFont::insertSubstitutions("MS Shell Dlg 2", dialog);
  QFont::insertSubstitutions("Arial", {"Liberation Sans", "DejaVu Sans"});
}

// Qt ends the whole process when its platform cannot start, as with a
// DISPLAY that names a server nobody runs (a stale variable in a service's
// environment). The host must never die for a dialog, so the X server is
// asked first. Other platforms are left to Qt.
bool PlatformReachable(std::string* reason) {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  const QByteArray display = qgetenv("DISPLAY");
  if (!platform.isEmpty() && !platform.startsWith("xcb")) return true;
  if (platform.isEmpty() && display.isEmpty()) return true;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool failed = xcb_connection_has_error(connection) != 0;
  xcb_disconnect(connection);
  if (failed) {
    *reason = "cannot connect to the display \"" + display.toStdString() + "\"";
    return false;
  }
  return true;
}

}  // namespace

bool EnsureApplication(std::string* reason) {
  static bool fonts_added = false;
  QCoreApplication* existing = QCoreApplication::instance();
  if (existing == nullptr) {
    if (!PlatformReachable(reason)) return false;
    // QApplication keeps references to both for its whole life.
    static int argc = 1;
    static char name[] = "varno";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
  } else if (qobject_cast<QApplication*>(existing) == nullptr) {
    *reason = "the host runs Qt without widgets";
    return false;
  }
  if (!fonts_added) {
    fonts_added = true;
    AddFontSubstitutes();
  }
  return true;
}

QFont PointFont(const QString& family, int points, int weight) {
  QFont font(family);
  font.setPointSize(points);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

void ShowMessage(QWidget* parent, const QString& text, const QString& caption) {
  if (Hook()) {
    Hook()(text, caption);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, caption,
                  QString::fromStdString(
                      comm::ui::CutForDisplay(text.toStdString())),
                  QMessageBox::Ok, parent);
  // Service texts are text: markup in them must neither load a file nor
  // show a link.
  box.setTextFormat(Qt::PlainText);
  // Qt ships no Chinese translation of its own buttons here.
  box.button(QMessageBox::Ok)->setText(QString::fromUtf8("确定"));
  // A short text would leave the box narrower than its caption. A spacer
  // across the box's grid widens it without touching the label, whose
  // word wrapping Qt sizes itself.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(280, 0, QSizePolicy::Minimum,
                                  QSizePolicy::Expanding),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  box.exec();
}

void RouteQtMessages(QtMessageSink sink, int fatal_exit_status) {
  Route().sink = std::move(sink);
  Route().fatal_exit_status = fatal_exit_status;
  qInstallMessageHandler(&HandleQtMessage);
}

MessageHook SetMessageHookForTesting(MessageHook hook) {
  std::swap(Hook(), hook);
  return hook;
}

}  // namespace qtui
}  // namespace comm
