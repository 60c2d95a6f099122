#ifndef CERTIFICATE_SOURCE_UI_QT_DLGQRGETTER_H_
#define CERTIFICATE_SOURCE_UI_QT_DLGQRGETTER_H_

#include <QDialog>
#include <string>

#include "certificate/source/ui/DlgQrGetter.h"

class QEvent;
class QLabel;
class QLineEdit;
class QObject;
class QPaintEvent;
class QShowEvent;

namespace qem {
namespace ui {

// The certificate code dialog: a frameless white pop-up with the picture on
// top and, below it, "电子凭证编码:" and the edit box that a scanner types
// into. Enter with a code ends it with OK, Escape or closing with Cancel; an
// Enter on the empty box does nothing (QrGetterForm holds these rules). There
// are no buttons. Made on the stack for one exec() by whoever asks for a
// code; user-interface thread only.
//
// Widgets by objectName: "picture", "codeLabel", "codeEdit".
class CDlgQrGetter : public QDialog {
 public:
  explicit CDlgQrGetter(QWidget* parent = nullptr);
  ~CDlgQrGetter() override;
  CDlgQrGetter(const CDlgQrGetter&) = delete;
  CDlgQrGetter& operator=(const CDlgQrGetter&) = delete;

  // What the operator did; kCancelled until the dialog ended with OK.
  QrCodeChoice choice() const { return form_.choice(); }
  // After OK the code as typed, UTF-8; otherwise empty.
  std::string GetCode() const { return form_.code(); }

  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QrGetterForm form_;
  QLineEdit* edit_ = nullptr;
};

}  // namespace ui
}  // namespace qem

#endif  // CERTIFICATE_SOURCE_UI_QT_DLGQRGETTER_H_
