/*
 * Builds the in-memory layouts of the card-number, bulletin and password-change dialogs and
 * answers their buttons, leaving each decision to the dialog's form. Each constructor hands its
 * layout to Win32Dialog. OnInit fills the fields and places the focus itself, returning false so
 * the system does not move it to the first field. OnOk reads the typed texts and asks the form,
 * and it ends the dialog only when the form allows; otherwise the dialog stays open for another
 * try. The bulletin records which of its three ways out ended it, for choice() to map later.
 */
#include "standard/source/ui/win32/StandardDialogs.h"

namespace varno {
namespace ui {
namespace {

using Control = DialogTemplate::Control;

// The ids of the library's dialog resources.
constexpr int kCardNoEdit = 1044;
// Control ids need be unique only within one dialog, so the three dialogs can reuse one value.
constexpr int kBulletinEdit = 1044;
constexpr int kOldPasswordEdit = 1044;
constexpr int kNewPasswordEdit = 1045;
constexpr int kNewAgainEdit = 1046;
constexpr int kUserEdit = 1047;

constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kDefaultButton = BS_DEFPUSHBUTTON | WS_TABSTOP;
constexpr DWORD kField = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

// The closing pair of a dialog `width` units wide, centred on one row.
void AddButtons(DialogTemplate* layout, short width, short y,
                const std::string& ok, const std::string& cancel) {
  constexpr short kButtonWidth = 64;
  constexpr short kGap = 8;
  // Centres the pair with a gap between: for width 230, x = (230 - 128 - 8) / 2 = 47, so the
  // second button starts at 119 and ends at 183, leaving 47 units on each side.
  const short x = static_cast<short>((width - 2 * kButtonWidth - kGap) / 2);
  layout->Add(Control::kButton, IDOK, ok, kDefaultButton, x, y, kButtonWidth,
              16);
  layout->Add(Control::kButton, IDCANCEL, cancel, kButton,
              static_cast<short>(x + kButtonWidth + kGap), y, kButtonWidth, 16);
}

DialogTemplate CardNoValidLayout() {
  constexpr short kWidth = 230;
  DialogTemplate layout("请输入卡号进行校验:", kWidth, 70);
  layout.Add(Control::kStatic, -1, "请输入卡号：", SS_LEFT, 16, 19, 54, 10);
  layout.Add(Control::kEdit, kCardNoEdit, "", kField, 72, 16, 142, 14);
  AddButtons(&layout, kWidth, 44, "确定", "取消");
  return layout;
}

DialogTemplate BoardMessageLayout() {
  constexpr short kWidth = 300;
  DialogTemplate layout(BoardMessageForm::kTitle, kWidth, 190);
  layout.Add(Control::kEdit, kBulletinEdit, "",
             ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL |
                 WS_BORDER | WS_TABSTOP,
             10, 10, 280, 148);
  AddButtons(&layout, kWidth, 166, "不再提示", "关闭");
  return layout;
}

DialogTemplate PasswordModifyLayout() {
  constexpr short kWidth = 250;
  DialogTemplate layout("用户密码修改", kWidth, 128);
  struct Row {
    const char* label;
    int id;
    DWORD style;
  };
  const Row rows[] = {
      {"用户名：", kUserEdit, 0},
      {"输入旧密码：", kOldPasswordEdit, ES_PASSWORD},
      {"输入新密码：", kNewPasswordEdit, ES_PASSWORD},
      {"再次输入新密码：", kNewAgainEdit, ES_PASSWORD},
  };
  // Rows are 20 units apart from 14, so the fields sit at 14, 34, 54 and 74. Each label sits 3
  // units lower to line up with its field's text, and the last field ends at 88, above the buttons
  // at 102.
  short y = 14;
  for (const Row& row : rows) {
    layout.Add(Control::kStatic, -1, row.label, SS_RIGHT, 10, y + 3, 78, 10);
    layout.Add(Control::kEdit, row.id, "", kField | row.style, 92, y, 140, 14);
    y = static_cast<short>(y + 20);
  }
  AddButtons(&layout, kWidth, 102, "确定", "取消");
  return layout;
}

// A multi-line edit control breaks lines at CR LF only.
std::string WithWindowsLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Adds a CR only before an LF that lacks one, so "a\nb\r\nc" becomes "a\r\nb\r\nc" and
    // existing CR LF pairs are not doubled.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

CDlgCardNoValid::CDlgCardNoValid(const std::string& expected)
    : Win32Dialog(CardNoValidLayout()), form_(expected) {}

bool CDlgCardNoValid::OnInit() {
  Focus(kCardNoEdit);
  return false;
}

void CDlgCardNoValid::OnOk() {
  std::string message;
  if (form_.Accept(ItemText(kCardNoEdit), &message)) {
    End(IDOK);
    return;
  }
  // A refused number keeps the dialog open and shows the form's reason.
  Message(message);
}

CDlgBoardMessage::CDlgBoardMessage(const std::string& text)
    : Win32Dialog(BoardMessageLayout()), text_(text) {}

bool CDlgBoardMessage::OnInit() {
  SetItemText(kBulletinEdit, WithWindowsLineEnds(text_));
  // On the default button, not in the text, which would select all of it.
  Focus(IDOK);
  return false;
}

void CDlgBoardMessage::OnOk() {
  // The default button is "不再提示", so Enter also ends the dialog here.
  ending_ = BoardMessageForm::Ending::kDoNotRemindButton;
  End(IDOK);
}

void CDlgBoardMessage::OnCancel() {
  ending_ = BoardMessageForm::Ending::kCloseButton;
  End(IDCANCEL);
}

void CDlgBoardMessage::OnCloseBox() {
  ending_ = BoardMessageForm::Ending::kCloseBox;
  End(IDCANCEL);
}

DlgPasswordModify::DlgPasswordModify(Delegate* delegate,
                                     const std::string& user)
    : Win32Dialog(PasswordModifyLayout()), form_(user, delegate) {}

bool DlgPasswordModify::OnInit() {
  SetItemText(kUserEdit, form_.fields().user);
  // A user name brought by the service only needs the passwords.
  Focus(form_.fields().user.empty() ? kUserEdit : kOldPasswordEdit);
  return false;
}

void DlgPasswordModify::OnOk() {
  PasswordModifyForm::Fields typed;
  typed.user = ItemText(kUserEdit);
  typed.old_password = ItemText(kOldPasswordEdit);
  typed.new_password = ItemText(kNewPasswordEdit);
  typed.new_again = ItemText(kNewAgainEdit);
  std::string message;
  const PasswordModifyForm::Result result = form_.Submit(typed, &message);
  // The form's message is shown whatever the result; only kChanged closes the dialog, so a failed
  // change can be retyped.
  Message(message);
  if (result == PasswordModifyForm::Result::kChanged) End(IDOK);
}

}  // namespace ui
}  // namespace varno
