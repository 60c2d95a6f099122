/*
 * The Win32 login dialog, built from an in-memory DialogTemplate. It uses the same
 * NamePasswordForm and LoginDialogForm rules as the Qt view, with control ids in place of widgets.
 * OnInit sets up the GDI brush and font, creates the hidden face panel, starts the first
 * verify-code timer and posts the notice message. OnMessage then handles timers, colours and
 * button clicks. Each new code comes from CodeForSeed with the current time, and the panel form's
 * state is copied back into the edits. The brush and font are owned by the dialog and deleted in
 * the destructor.
 */
#include "standard/source/ui/win32/DlgLogin.h"

#include <ctime>

#include "common/platform/windows/wide_win.h"
#include "common/verifycode/VerifyCodeRules.h"

namespace varno {
namespace ui {
namespace {

using Control = DialogTemplate::Control;

// The ids of the login dialog's resources.
constexpr int kUserEdit = 1003;
// Control ids, passed to GetDlgItem, SetItemText and in WM_COMMAND. kPictureArea belongs to the
// face panel's own template.
constexpr int kPasswordEdit = 1005;
constexpr int kRefreshButton = 1016;
constexpr int kTypedCodeEdit = 1018;
constexpr int kLoginButton = 1025;
constexpr int kCodeEdit = 1044;
constexpr int kModifyPasswordButton = 1047;
constexpr int kPictureArea = 1007;  // of the face panel
// A timer id, checked against wparam in WM_TIMER; it is separate from the control ids.
constexpr UINT_PTR kCodeTimer = 1013;
// Posted from the opening, so that the notice shows over the dialog.
constexpr UINT kShowNotice = WM_APP + 1;

constexpr COLORREF kBackground = RGB(228, 228, 228);
constexpr char kCodeFont[] = "宋体";
constexpr int kCodeFontPoints = 10;

// The controls are added in tab order. Edits and buttons carry WS_TABSTOP, the static labels do
// not, and the password edit adds ES_PASSWORD.
DialogTemplate LoginLayout(const std::string& title) {
  constexpr DWORD kField = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
  // The dialog takes its title from the form.
  DialogTemplate layout(title, 236, 110);
  layout.Add(Control::kStatic, -1, "用户名：", SS_RIGHT, 8, 17, 52, 10);
  layout.Add(Control::kStatic, -1, "密码：", SS_RIGHT, 8, 37, 52, 10);
  layout.Add(Control::kStatic, -1, "验证码:", SS_RIGHT, 8, 57, 52, 10);
  // In the order the operator fills them in; the code to copy comes right
  // after the field it is copied into.
  layout.Add(Control::kEdit, kUserEdit, "", kField, 64, 14, 158, 14);
  layout.Add(Control::kEdit, kPasswordEdit, "", kField | ES_PASSWORD, 64, 34,
             158, 14);
  layout.Add(Control::kEdit, kTypedCodeEdit, "", kField, 64, 54, 64, 14);
  layout.Add(Control::kEdit, kCodeEdit, "",
             ES_CENTER | ES_READONLY | WS_BORDER | WS_TABSTOP, 132, 54, 52, 14);
  layout.Add(Control::kButton, kLoginButton, "登录", kButton, 52, 82, 64, 16);
  layout.Add(Control::kButton, kRefreshButton, "刷新", kButton, 188, 54, 34,
             14);
  layout.Add(Control::kButton, kModifyPasswordButton, "修改密码",
             kButton | BS_FLAT, 124, 82, 64, 16);
  return layout;
}

// The face panel: the camera's picture area and the panel's own "确认" and
// "退出", which the login dialog hides.
DialogTemplate FacePanelLayout() {
  // A panel kind, with no title. Its IDOK and IDCANCEL buttons are hidden in OnInit after
  // creation.
  DialogTemplate layout("", 236, 76, DialogTemplate::Kind::kPanel);
  layout.Add(Control::kStatic, kPictureArea, "", SS_BLACKFRAME, 8, 6, 220, 48);
  layout.Add(Control::kButton, IDOK, "确认", BS_PUSHBUTTON | BS_FLAT, 52, 58, 64,
             14);
  layout.Add(Control::kButton, IDCANCEL, "退出", BS_PUSHBUTTON, 124, 58, 64,
             14);
  return layout;
}

// Copies each UTF-16 wchar_t into one char16_t, relying on wchar_t being 16-bit on Windows.
std::u16string AsU16(const std::wstring& wide) {
  return std::u16string(wide.begin(), wide.end());
}

// Widens char16_t back to wchar_t and narrows it with comm::platform::Narrow.
std::string AsUtf8(const std::u16string& text) {
  return comm::platform::Narrow(std::wstring(text.begin(), text.end()));
}

}  // namespace

// The base class is built before form_, so the title comes from a temporary LoginDialogForm over
// the same options.
CDlgLogin::CDlgLogin(const LoginOptions& options, AuthDelegate* delegate)
    : Win32Dialog(LoginLayout(LoginDialogForm(options).Title())),
      form_(options),
      panel_(options.ssc_city),
      delegate_(delegate) {}

// The handles exist only after OnInit, so each is deleted only if it was created.
CDlgLogin::~CDlgLogin() {
  if (code_font_ != nullptr) DeleteObject(code_font_);
  if (background_ != nullptr) DeleteObject(background_);
}

// Called once the window exists, which GetDC, SendDlgItemMessage and CreatePanel all need.
bool CDlgLogin::OnInit() {
  background_ = CreateSolidBrush(kBackground);
  HDC screen = GetDC(window());
  // The point size becomes pixels at the screen's DPI, e.g. 10 pt at 96 DPI gives MulDiv(10, 96,
  // 72) = 13. The minus sign asks for a character height rather than a cell height.
  const int height =
      -MulDiv(kCodeFontPoints, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(window(), screen);
  code_font_ = CreateFontW(
      height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
      DEFAULT_PITCH | FF_DONTCARE, comm::platform::Widen(kCodeFont).c_str());
  // FALSE skips the immediate redraw; the edit is drawn with the font when it is first painted.
  SendDlgItemMessageW(window(), kCodeEdit, WM_SETFONT,
                      reinterpret_cast<WPARAM>(code_font_), FALSE);
  // Made with the dialog, as the dialog's other view makes it, and in front
  // only as the form says; no control brings it forward, so this view has no
  // camera to start.
  face_panel_ = CreatePanel(FacePanelLayout());
  // The panel's own buttons stay hidden; only the picture area is visible when the panel shows.
  for (int button : {IDOK, IDCANCEL}) {
    ShowWindow(GetDlgItem(face_panel_, button), SW_HIDE);
  }
  // Shown only when the form names the face panel as the first one.
  ShowWindow(face_panel_,
             LoginDialogForm::kFirstPanel == LoginDialogForm::Panel::kFace
                 ? SW_SHOW
                 : SW_HIDE);
  // Win32 timers repeat, so ShowNewCode kills this timer first to make it fire once.
  SetTimer(window(), kCodeTimer, NamePasswordForm::kFirstCodeDelayMs, nullptr);
  // A posted message waits in the queue until the opening has been handled, so the notice appears
  // over the dialog.
  PostMessageW(window(), kShowNotice, 0, 0);
  return true;
}

// Enter goes through the same key rule as the Qt panel, using the focused field, and only kLogin
// acts.
void CDlgLogin::OnOk() {
  if (NamePasswordForm::OnKey(NamePasswordForm::Key::kEnter, FocusedField()) ==
      NamePasswordForm::KeyAction::kLogin) {
    Login();
  }
}

void CDlgLogin::OnCancel() {
  // Escape: the panel keeps it, whatever field has the focus.
}

// The close box is the only way the dialog ends with cancel, since OnCancel ignores Escape.
void CDlgLogin::OnCloseBox() { End(IDCANCEL); }

// Returning false leaves the message to the default dialog handling. Returning true with *result
// set answers it here.
bool CDlgLogin::OnMessage(UINT message, WPARAM wparam, LPARAM lparam,
                          INT_PTR* result) {
  switch (message) {
    case WM_TIMER:
      // Timers with other ids go to the default handling.
      if (wparam != kCodeTimer) return false;
      ShowNewCode();
      return true;
    case kShowNotice: {
      std::string notice;
      if (form_.TakeOpeningNotice(&notice)) Message(notice);
      return true;
    }
    // Read-only edits send WM_CTLCOLORSTATIC, so the code field is left out by handle and keeps
    // the system colours. The dialog and the static labels get the grey brush.
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      // The read-only code field keeps the system's colours.
      if (message == WM_CTLCOLORSTATIC &&
          reinterpret_cast<HWND>(lparam) == GetDlgItem(window(), kCodeEdit)) {
        return false;
      }
      // The grey is used both as the text background and as the returned brush, so the labels
      // blend into the dialog.
      SetBkColor(reinterpret_cast<HDC>(wparam), kBackground);
      *result = reinterpret_cast<INT_PTR>(background_);
      return true;
    case WM_COMMAND:
      // Only button clicks are handled; notifications from the edits fall through.
      if (HIWORD(wparam) != BN_CLICKED) return false;
      switch (LOWORD(wparam)) {
        case kLoginButton:
          Login();
          return true;
        case kRefreshButton:
          // Pressed again before it fired, the timer starts over: one code.
          SetTimer(window(), kCodeTimer, NamePasswordForm::kRefreshDelayMs,
                   nullptr);
          return true;
        case kModifyPasswordButton:
          ModifyPassword();
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

// Kills the timer first, so each SetTimer call yields exactly one new code.
void CDlgLogin::ShowNewCode() {
  KillTimer(window(), kCodeTimer);
  // The code is seeded with the current time in seconds. The fields are then refilled from the
  // panel form's state, and the focus returns to the user name.
  panel_.ShowCode(comm::verifycode::CodeForSeed(std::time(nullptr)));
  SetItemText(kCodeEdit, AsUtf8(panel_.code()));
  SetItemText(kUserEdit, panel_.user());
  SetItemText(kPasswordEdit, panel_.password());
  SetItemText(kTypedCodeEdit, AsUtf8(panel_.typed_code()));
  Focus(kUserEdit);
}

// The typed code is widened and converted to UTF-16 for the form, while user and password stay
// UTF-8.
void CDlgLogin::Login() {
  std::string message;
  if (!panel_.ReadForLogin(
          ItemText(kUserEdit), ItemText(kPasswordEdit),
          AsU16(comm::platform::Widen(ItemText(kTypedCodeEdit))), &message)) {
    Message(message);
    return;
  }
  std::string error;
  // delegate_ is dereferenced here and in ModifyPassword without a check, so it must be non-null;
  // QtDialogs::ShowLogin checks for null only on the Qt path.
  const bool ok = delegate_->Password(panel_.user(), panel_.password(),
                                      std::string(), &error);
  // Any outcome other than kAccept shows the delegate's error and keeps the dialog open.
  if (LoginDialogForm::AfterPassword(ok) == LoginDialogForm::Outcome::kAccept) {
    End(IDOK);
    return;
  }
  Message(error);
}

// The panel form gates the change, as in the Qt panel; when allowed, the delegate is called
// directly.
void CDlgLogin::ModifyPassword() {
  std::string message;
  if (!panel_.MayModifyPassword(&message)) {
    Message(message);
    return;
  }
  delegate_->ModifyPassword();
}

// Compares the focused window with the three input edits. The code edit, the buttons and any other
// window give kOther.
NamePasswordForm::Field CDlgLogin::FocusedField() const {
  const HWND focused = GetFocus();
  if (focused == GetDlgItem(window(), kUserEdit)) {
    return NamePasswordForm::Field::kUserName;
  }
  if (focused == GetDlgItem(window(), kPasswordEdit)) {
    return NamePasswordForm::Field::kPassword;
  }
  if (focused == GetDlgItem(window(), kTypedCodeEdit)) {
    return NamePasswordForm::Field::kVerifyCode;
  }
  return NamePasswordForm::Field::kOther;
}

}  // namespace ui
}  // namespace varno
