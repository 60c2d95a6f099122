#include "certificate/source/ui/win32/DlgQrGetter.h"

#include <string>

#include "certificate/source/ui/win32/resource.h"
#include "common/platform/windows/wide_win.h"

namespace qem {
namespace ui {
namespace {

constexpr int kLargePoints = 23;
constexpr wchar_t kFontFace[] = L"宋体";

}  // namespace

CDlgQrGetter::CDlgQrGetter(HINSTANCE module) : module_(module) {}

CDlgQrGetter::~CDlgQrGetter() = default;

bool CDlgQrGetter::DoModal(std::string* error) {
  // The HIS window that called stays disabled while the dialog runs. Only a
  // window of the calling thread is taken: disabling one of another thread
  // waits for that thread, which may itself be waiting for this call.
  const INT_PTR result = DialogBoxParamW(
      module_, MAKEINTRESOURCEW(IDD_QR_GETTER), GetActiveWindow(),
      &CDlgQrGetter::DialogProc, reinterpret_cast<LPARAM>(this));
  if (result == -1 || result == 0) {
    *error = "the certificate code dialog cannot be shown: " +
             comm::platform::SystemErrorText(GetLastError());
    return false;
  }
  return true;
}

INT_PTR CALLBACK CDlgQrGetter::DialogProc(HWND dialog, UINT message,
                                          WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    return reinterpret_cast<CDlgQrGetter*>(lparam)->OnInitDialog(dialog);
  }
  auto* self =
      reinterpret_cast<CDlgQrGetter*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (self == nullptr) return FALSE;
  switch (message) {
    case WM_COMMAND:
      return self->OnCommand(dialog, LOWORD(wparam));
    case WM_CTLCOLORDLG:
      return reinterpret_cast<INT_PTR>(self->white_brush_.get());
    case WM_CTLCOLORSTATIC:
      return self->OnStaticColour(reinterpret_cast<HDC>(wparam),
                                  reinterpret_cast<HWND>(lparam));
    default:
      return FALSE;
  }
}

BOOL CDlgQrGetter::OnInitDialog(HWND dialog) {
  white_brush_.reset(CreateSolidBrush(RGB(255, 255, 255)));

  HDC screen = GetDC(dialog);
  const int height =
      -MulDiv(kLargePoints, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(dialog, screen);
  large_font_.reset(CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                DEFAULT_PITCH | FF_DONTCARE, kFontFace));
  for (int id : {IDC_QR_CODE, IDC_QR_LABEL}) {
    SendDlgItemMessageW(dialog, id, WM_SETFONT,
                        reinterpret_cast<WPARAM>(large_font_.get()), FALSE);
  }

  // The black frame of the template becomes the picture, at its own size
  // and centred in the frame's area.
  picture_.reset(
      static_cast<HBITMAP>(LoadImageW(module_, MAKEINTRESOURCEW(IDB_QR_PICTURE),
                                      IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS)));
  HWND picture = GetDlgItem(dialog, IDC_QR_PICTURE);
  const LONG_PTR style = GetWindowLongPtrW(picture, GWL_STYLE);
  SetWindowLongPtrW(picture, GWL_STYLE,
                    (style & ~SS_TYPEMASK) | SS_BITMAP | SS_CENTERIMAGE);
  SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP,
               reinterpret_cast<LPARAM>(picture_.get()));

  // The default result puts the keyboard into the edit box, the first
  // control that takes it: the operator looks at the scanner, not the
  // screen.
  return TRUE;
}

BOOL CDlgQrGetter::OnCommand(HWND dialog, int id) {
  switch (id) {
    case IDOK:
      // Enter, also a scanner's closing carriage return: the dialog
      // manager turns it into OK whatever the box holds, and the form
      // decides.
      if (form_.Enter(EditText(dialog), true)) EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      // Escape, or the window was closed.
      form_.Cancel();
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR CDlgQrGetter::OnStaticColour(HDC dc, HWND control) {
  if (GetDlgCtrlID(control) == IDC_QR_PICTURE) return FALSE;
  // The label shows on the dialog's white.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  return reinterpret_cast<INT_PTR>(GetStockObject(HOLLOW_BRUSH));
}

std::string CDlgQrGetter::EditText(HWND dialog) const {
  HWND edit = GetDlgItem(dialog, IDC_QR_CODE);
  std::wstring text(GetWindowTextLengthW(edit) + 1, L'\0');
  text.resize(GetWindowTextW(edit, &text[0], static_cast<int>(text.size())));
  return comm::platform::Narrow(text);
}

}  // namespace ui
}  // namespace qem
