#include "standard/source/ui/win32/Win32Dialog.h"

#include "common/platform/windows/wide_win.h"
#include "standard/source/ui/Dialogs.h"

namespace varno {
namespace ui {
namespace {

constexpr char kDialogFont[] = "宋体";
constexpr WORD kDialogFontPoints = 9;
constexpr BYTE kChineseCharset = GB2312_CHARSET;

// The module that holds this code: the dialogs belong to it, not to the HIS.
HINSTANCE ThisModule() {
  return comm::platform::ModuleOf(reinterpret_cast<const void*>(&ThisModule));
}

}  // namespace

DialogTemplate::DialogTemplate(const std::string& title, short width,
                               short height, Kind kind) {
  AddWord(1);  // extended template
  AddWord(0xFFFF);
  AddDword(0);  // help id
  AddDword(0);  // extended style
  AddDword(kind == Kind::kPanel
               ? DS_SETFONT | DS_CONTROL | WS_CHILD
               : DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP |
                     WS_CAPTION | WS_SYSMENU);
  count_at_ = words_.size();
  AddWord(0);  // the number of controls, counted by Add
  AddWord(0);  // x and y: centred by DS_CENTER
  AddWord(0);
  AddWord(static_cast<WORD>(width));
  AddWord(static_cast<WORD>(height));
  AddWord(0);  // no menu
  AddWord(0);  // the dialog class
  AddText(title);
  AddWord(kDialogFontPoints);
  AddWord(FW_NORMAL);
  AddWord(MAKEWORD(FALSE, kChineseCharset));  // italic, character set
  AddText(kDialogFont);
}

void DialogTemplate::Add(Control kind, int id, const std::string& text,
                         DWORD style, short x, short y, short width,
                         short height) {
  AlignToDword();
  AddDword(0);  // help id
  AddDword(0);  // extended style
  AddDword(style | WS_CHILD | WS_VISIBLE);
  AddWord(static_cast<WORD>(x));
  AddWord(static_cast<WORD>(y));
  AddWord(static_cast<WORD>(width));
  AddWord(static_cast<WORD>(height));
  AddDword(static_cast<DWORD>(id));
  AddWord(0xFFFF);
  AddWord(static_cast<WORD>(kind));
  AddText(text);
  AddWord(0);  // no creation data
  ++words_[count_at_];
}

void DialogTemplate::AddDword(DWORD value) {
  AddWord(LOWORD(value));
  AddWord(HIWORD(value));
}

void DialogTemplate::AddText(const std::string& utf8) {
  for (wchar_t c : comm::platform::Widen(utf8)) AddWord(static_cast<WORD>(c));
  AddWord(0);
}

// Each control starts at an offset that is a multiple of four; the storage
// itself comes from operator new, aligned for far more.
void DialogTemplate::AlignToDword() {
  if (words_.size() % 2 != 0) AddWord(0);
}

int Win32Dialog::Run(std::string* error) {
  const INT_PTR result = DialogBoxIndirectParamW(
      ThisModule(), layout_.get(), HisWindow(), &Win32Dialog::Procedure,
      reinterpret_cast<LPARAM>(this));
  window_ = nullptr;
  if (result == -1 || result == 0) {
    *error = "the dialog could not be created: " +
             comm::platform::SystemErrorText(GetLastError());
    return -1;
  }
  return static_cast<int>(result);
}

HWND Win32Dialog::CreatePanel(const DialogTemplate& layout) const {
  return CreateDialogIndirectParamW(ThisModule(), layout.get(), window_,
                                    &Win32Dialog::PanelProcedure, 0);
}

// A panel's controls answer nothing of their own: the system's handling.
INT_PTR CALLBACK Win32Dialog::PanelProcedure(HWND, UINT, WPARAM, LPARAM) {
  return FALSE;
}

std::string Win32Dialog::ItemText(int id) const {
  HWND item = GetDlgItem(window_, id);
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
  text.resize(static_cast<size_t>(
      GetWindowTextW(item, text.data(), static_cast<int>(text.size()))));
  return comm::platform::Narrow(text);
}

void Win32Dialog::SetItemText(int id, const std::string& text) const {
  SetDlgItemTextW(window_, id, comm::platform::Widen(text).c_str());
}

void Win32Dialog::Message(const std::string& text) const {
  ShowMessageBox(window_, text, kMessageCaption);
}

INT_PTR CALLBACK Win32Dialog::Procedure(HWND window, UINT message,
                                        WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<Win32Dialog*>(lparam);
    SetWindowLongPtrW(window, DWLP_USER, lparam);
    dialog->window_ = window;
    return dialog->OnInit() ? TRUE : FALSE;
  }
  auto* dialog =
      reinterpret_cast<Win32Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
  if (dialog == nullptr) return FALSE;
  INT_PTR result = FALSE;
  if (dialog->OnMessage(message, wparam, lparam, &result)) return result;
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wparam) != BN_CLICKED) return FALSE;
      if (LOWORD(wparam) == IDOK) {
        dialog->OnOk();
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        dialog->OnCancel();
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      // The system would turn it into "取消"; the bulletin tells them apart.
      dialog->OnCloseBox();
      return TRUE;
    default:
      return FALSE;
  }
}

HWND HisWindow() { return GetActiveWindow(); }

void ShowMessageBox(HWND owner, const std::string& text,
                    const std::string& caption) {
  MessageBoxW(owner, comm::platform::Widen(text).c_str(),
              comm::platform::Widen(caption).c_str(),
              MB_OK | (owner == nullptr ? MB_TASKMODAL : 0));
}

}  // namespace ui
}  // namespace varno
