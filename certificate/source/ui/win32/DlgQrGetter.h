#ifndef CERTIFICATE_SOURCE_UI_WIN32_DLGQRGETTER_H_
#define CERTIFICATE_SOURCE_UI_WIN32_DLGQRGETTER_H_

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

#include "certificate/source/ui/DlgQrGetter.h"

namespace qem {
namespace ui {

// The certificate code dialog as a native Win32 dialog: template 103 of
// `module` (qem-certificate-ui.rc), the picture on top and, below it,
// "电子凭证编码:" and the edit box that a scanner types into. Enter with a
// code ends it with OK, Escape or closing with Cancel; an Enter on the empty
// box does nothing (QrGetterForm holds these rules). Made on the stack for
// one DoModal() by whoever asks for a code; runs its modal loop on the
// calling thread, which owns the window.
class CDlgQrGetter {
 public:
  // `module` holds the dialog's resources.
  explicit CDlgQrGetter(HINSTANCE module);
  ~CDlgQrGetter();
  CDlgQrGetter(const CDlgQrGetter&) = delete;
  CDlgQrGetter& operator=(const CDlgQrGetter&) = delete;

  // Shows the dialog, modal to the calling thread's active window when it
  // has one, and returns when the operator has ended it. False, with the
  // system's reason in `error`, when it cannot be shown.
  bool DoModal(std::string* error);

  // What the operator did; kCancelled until the dialog ended with OK.
  QrCodeChoice choice() const { return form_.choice(); }
  // After OK the code as typed, UTF-8; otherwise empty.
  std::string GetCode() const { return form_.code(); }

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam,
                                     LPARAM lparam);
  BOOL OnInitDialog(HWND dialog);
  BOOL OnCommand(HWND dialog, int id);
  INT_PTR OnStaticColour(HDC dc, HWND control);
  std::string EditText(HWND dialog) const;

  struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
  };
  template <typename Handle>
  using GdiObject =
      std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter>;

  HINSTANCE module_;
  QrGetterForm form_;
  // Made when the dialog opens; the window that uses them is gone before
  // they are deleted with the object.
  GdiObject<HBRUSH> white_brush_;
  GdiObject<HFONT> large_font_;
  GdiObject<HBITMAP> picture_;
};

}  // namespace ui
}  // namespace qem

#endif  // CERTIFICATE_SOURCE_UI_WIN32_DLGQRGETTER_H_
