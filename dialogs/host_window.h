#ifndef DIALOGS_HOST_WINDOW_H_
#define DIALOGS_HOST_WINDOW_H_

#include <QObject>

class QEvent;
class QWindow;

namespace varno {
namespace dialogs {

// Keeps every dialog that has no window of its own above it over the HIS's
// window, where the windowing system lets a window name another process's
// window as its owner (X11: WM_TRANSIENT_FOR). The HIS's window is the
// active one, else the one holding the keyboard focus, if it belongs to the
// process `host_pid`; otherwise the dialog stands on its own. Installed on
// the application for the life of the program; user-interface thread only.
class HostWindowKeeper : public QObject {
 public:
  explicit HostWindowKeeper(long long host_pid);
  ~HostWindowKeeper() override;
  HostWindowKeeper(const HostWindowKeeper&) = delete;
  HostWindowKeeper& operator=(const HostWindowKeeper&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The HIS's window now, as a foreign window; null when none is found.
  QWindow* HostWindow();

  const long long host_pid_;
  QWindow* foreign_ = nullptr;  // owned
};

}  // namespace dialogs
}  // namespace varno

#endif  // DIALOGS_HOST_WINDOW_H_
