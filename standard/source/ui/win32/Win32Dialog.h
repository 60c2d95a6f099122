#ifndef STANDARD_SOURCE_UI_WIN32_WIN32DIALOG_H_
#define STANDARD_SOURCE_UI_WIN32_WIN32DIALOG_H_

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace varno {
namespace ui {

// A dialog template built in memory, in dialog units, with the library's
// dialog font ("宋体" at 9 points, as the library's resources have it).
// Texts are UTF-8.
class DialogTemplate {
 public:
  // The classes of the system's controls, by their atoms.
  enum class Control : WORD {
    kButton = 0x0080,
    kEdit = 0x0081,
    kStatic = 0x0082
  };

  // A modal dialog with a title bar, or a panel: a child without a frame,
  // made hidden, that lies on a dialog.
  enum class Kind { kDialog, kPanel };

  DialogTemplate(const std::string& title, short width, short height,
                 Kind kind = Kind::kDialog);

  // One control; WS_CHILD and WS_VISIBLE are added to `style`.
  void Add(Control kind, int id, const std::string& text, DWORD style, short x,
           short y, short width, short height);

  const DLGTEMPLATE* get() const {
    return reinterpret_cast<const DLGTEMPLATE*>(words_.data());
  }

 private:
  void AddWord(WORD word) { words_.push_back(word); }
  void AddDword(DWORD value);
  void AddText(const std::string& utf8);
  void AlignToDword();

  std::vector<WORD> words_;
  size_t count_at_ = 0;  // where the number of controls is written
};

// A modal dialog of the UI module over a template, owned by the HIS's active
// window. Subclasses set up their controls in OnInit and answer the buttons;
// "确定" (IDOK, also Enter) and "取消" (IDCANCEL, also Escape) by default end
// the dialog with their id. Lives on the stack of the call that shows it;
// the calling thread runs its modal loop.
class Win32Dialog {
 public:
  virtual ~Win32Dialog() = default;
  Win32Dialog(const Win32Dialog&) = delete;
  Win32Dialog& operator=(const Win32Dialog&) = delete;

  // Shows the dialog and returns the id it ended with (IDOK, IDCANCEL), or
  // -1 with `error` set when the system could not show it.
  int Run(std::string* error);

 protected:
  explicit Win32Dialog(DialogTemplate layout) : layout_(std::move(layout)) {}

  // WM_INITDIALOG: true lets the system put the focus in the first field.
  virtual bool OnInit() { return true; }
  virtual void OnOk() { End(IDOK); }
  virtual void OnCancel() { End(IDCANCEL); }
  // The close box of the title bar.
  virtual void OnCloseBox() { OnCancel(); }
  // Any message before the handling above (other buttons, timers, colours):
  // true when handled, with `*result` the dialog procedure's answer.
  virtual bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam,
                         INT_PTR* result) {
    return false;
  }

  void End(int result) { EndDialog(window_, result); }
  // UTF-8 texts of the controls.
  std::string ItemText(int id) const;
  void SetItemText(int id, const std::string& text) const;
  void Focus(int id) const { SetFocus(GetDlgItem(window_, id)); }
  // A panel (DialogTemplate::Kind::kPanel) on this dialog, hidden; it goes
  // with the dialog.
  HWND CreatePanel(const DialogTemplate& layout) const;
  // A message box over this dialog, titled as the library's message boxes.
  void Message(const std::string& text) const;

  HWND window() const { return window_; }

 private:
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam);
  static INT_PTR CALLBACK PanelProcedure(HWND window, UINT message,
                                         WPARAM wparam, LPARAM lparam);

  DialogTemplate layout_;
  HWND window_ = nullptr;
};

// The window a dialog or message box of the library belongs to: the calling
// thread's active window, null when that thread shows none. Never another
// thread's window: a modal dialog disables its owner, which waits on the
// owner's thread, and that thread may itself be waiting for this call.
HWND HisWindow();

// A message box with an OK button, modal to `owner` (to the calling thread's
// windows when there is none). Texts are UTF-8.
void ShowMessageBox(HWND owner, const std::string& text,
                    const std::string& caption);

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_WIN32_WIN32DIALOG_H_
