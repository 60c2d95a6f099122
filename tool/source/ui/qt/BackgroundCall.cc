#include "tool/source/ui/qt/BackgroundCall.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <thread>

namespace varno {
namespace tool {
namespace {

// Swallows the close box while a request is in flight: the request still uses
// the objects that closing would destroy.
class CloseBlocker : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      event->ignore();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void RunWhileResponsive(QWidget* window, const std::function<void()>& work) {
  const bool was_enabled = window->isEnabled();
  // Disabling the window takes the focus away; the operator finds it where
  // it was once the request is over.
  const QPointer<QWidget> focus = window->focusWidget();
  CloseBlocker blocker;
  window->installEventFilter(&blocker);
  window->setEnabled(false);
  QApplication::setOverrideCursor(Qt::BusyCursor);

  QEventLoop loop;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
    QMetaObject::invokeMethod(
        &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  // The quit may arrive before exec() starts; `done` covers that.
  if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  // A quit queued after the check above is still in the queue: drain it here
  // so it cannot end some later loop.
  QCoreApplication::sendPostedEvents(&loop);

  QApplication::restoreOverrideCursor();
  window->setEnabled(was_enabled);
  window->removeEventFilter(&blocker);
  if (focus != nullptr && focus->isEnabled() && focus->isVisible()) {
    focus->setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace tool
}  // namespace varno
