// The Win32 code dialog in qem-certificate-ui.dll, on a real desktop (wine on
// a virtual X display): the module loaded by file name and its factory looked
// up as qem-certificate.dll does, the dialog opened on a thread of its own as
// a HIS thread opens it, and typed into as a scanner types.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "certificate/source/ui/Dialogs.h"
#include "common/platform/windows/wide_win.h"
#include "gtest/gtest.h"

namespace qem {
namespace ui {
namespace {

constexpr int kEditId = 1001;
constexpr int kLabelId = 1002;
constexpr int kPictureId = 1003;

// Polls `condition` every 20 ms for up to `timeout_ms`.
template <typename Condition>
bool WaitFor(Condition condition, int timeout_ms = 10000) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The keys of a keyboard, posted to the focused edit box as the system posts
// them: the dialog's modal loop reads them, as it reads a scanner's.
void PostKey(HWND window, WPARAM key, wchar_t character) {
  PostMessageW(window, WM_KEYDOWN, key, 1);
  if (character != 0) PostMessageW(window, WM_CHAR, character, 1);
  PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

void TypeText(HWND window, const std::wstring& text) {
  for (wchar_t c : text) PostMessageW(window, WM_CHAR, c, 1);
}

// The module's dialogs object, and one dialog running on its own thread.
class CodeDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(L"qem-certificate-ui.dll");
    ASSERT_NE(nullptr, module_)
        << comm::platform::SystemErrorText(GetLastError());
    factory_ = reinterpret_cast<DialogsFactory>(
        reinterpret_cast<void*>(GetProcAddress(module_, kDialogsFactoryName)));
    ASSERT_NE(nullptr, factory_);
    dialogs_ = factory_(kDialogsInterfaceVersion);
    ASSERT_NE(nullptr, dialogs_);
  }

  void TearDown() override {
    if (thread_.joinable()) {
      // A dialog the test could not end: Escape through the dialog manager.
      if (dialog_ != nullptr) PostMessageW(dialog_, WM_COMMAND, IDCANCEL, 0);
      thread_.join();
    }
    delete dialogs_;
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // Opens the dialog on a thread and finds its window, the one top-level
  // dialog of that thread, by its empty title.
  void Open() {
    thread_ = std::thread([this] {
      thread_id_ = GetCurrentThreadId();
      shown_ = dialogs_->GetQrCode(&choice_, &code_, &error_);
      done_ = true;
    });
    ASSERT_TRUE(WaitFor([this] {
      HWND found = FindWindowW(L"#32770", L"");
      if (found == nullptr || done_) return done_.load();
      if (GetWindowThreadProcessId(found, nullptr) != thread_id_) return false;
      dialog_ = found;
      return IsWindowVisible(found) != FALSE;
    })) << "no dialog window";
    ASSERT_FALSE(done_) << error_;
    ASSERT_NE(nullptr, dialog_);
    edit_ = GetDlgItem(dialog_, kEditId);
    ASSERT_NE(nullptr, edit_);
  }

  // Waits for the dialog to end; true when it did.
  bool Ended() {
    if (!WaitFor([this] { return done_.load(); })) return false;
    thread_.join();
    return true;
  }

  HMODULE module_ = nullptr;
  DialogsFactory factory_ = nullptr;
  Dialogs* dialogs_ = nullptr;
  std::thread thread_;
  std::atomic<DWORD> thread_id_{0};
  std::atomic<bool> done_{false};
  HWND dialog_ = nullptr;
  HWND edit_ = nullptr;
  bool shown_ = false;
  QrCodeChoice choice_ = QrCodeChoice::kCancelled;
  std::string code_ = "untouched";
  std::string error_;
};

TEST_F(CodeDialog, FactoryRefusesAnotherInterfaceVersion) {
  EXPECT_EQ(nullptr, factory_(kDialogsInterfaceVersion + 1));
}

struct Scanned {
  std::wstring typed;
  std::string code;  // UTF-8
};

class CodeDialogScanned : public CodeDialog,
                          public ::testing::WithParamInterface<Scanned> {};

// The characters one by one, then the scanner's carriage return: the dialog
// ends at once with OK and the code as typed.
TEST_P(CodeDialogScanned, EnterEndsWithOkAndTheCode) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TypeText(edit_, GetParam().typed);
  PostKey(edit_, VK_RETURN, L'\r');
  ASSERT_TRUE(Ended());
  EXPECT_TRUE(shown_) << error_;
  EXPECT_EQ(QrCodeChoice::kConfirmed, choice_);
  EXPECT_EQ(GetParam().code, code_);
  EXPECT_FALSE(IsWindow(dialog_));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CodeDialogScanned,
    ::testing::Values(
        // A certificate code as scanners type it, untrimmed.
        Scanned{L"6501e7a3C0DE0123456789abcdef ",
                "6501e7a3C0DE0123456789abcdef "},
        // Typed by hand, beyond ASCII: UTF-16 in the box, UTF-8 out.
        Scanned{L"电子凭证",
                "\xe7\x94\xb5\xe5\xad\x90\xe5\x87\xad\xe8\xaf\x81"}));

TEST_F(CodeDialog, EnterOnTheEmptyBoxLeavesItOpen) {
  ASSERT_NO_FATAL_FAILURE(Open());
  PostKey(edit_, VK_RETURN, L'\r');
  // The keys are read once the box can take more: a character after them
  // lands in it.
  TypeText(edit_, L"7");
  ASSERT_TRUE(WaitFor([this] { return GetWindowTextLengthW(edit_) == 1; }));
  EXPECT_FALSE(done_);
  EXPECT_TRUE(IsWindowVisible(dialog_));

  PostKey(edit_, VK_RETURN, L'\r');
  ASSERT_TRUE(Ended());
  EXPECT_EQ(QrCodeChoice::kConfirmed, choice_);
  EXPECT_EQ("7", code_);
}

TEST_F(CodeDialog, EscapeEndsWithCancelAndTakesNoCode) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TypeText(edit_, L"123");
  PostKey(edit_, VK_ESCAPE, 0);
  ASSERT_TRUE(Ended());
  EXPECT_TRUE(shown_) << error_;
  EXPECT_EQ(QrCodeChoice::kCancelled, choice_);
  EXPECT_EQ("untouched", code_);
  EXPECT_FALSE(IsWindow(dialog_));
}

TEST_F(CodeDialog, ClosingTheWindowCancels) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TypeText(edit_, L"123");
  PostMessageW(dialog_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(Ended());
  EXPECT_EQ(QrCodeChoice::kCancelled, choice_);
  EXPECT_EQ("untouched", code_);
}

// Writes the window's pixels, as shown, to a 24-bit BMP file.
bool SaveWindow(HWND window, const std::string& path) {
  RECT rect;
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  HDC screen = GetWindowDC(window);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap =
      CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const bool copied =
      BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY) != FALSE;
  GdiFlush();
  const DWORD stride = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER header = {};
  header.bfType = 0x4D42;
  header.bfOffBits = sizeof(header) + sizeof(info.bmiHeader);
  header.bfSize = header.bfOffBits + stride * height;
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(&header), sizeof(header));
  file.write(reinterpret_cast<const char*>(&info.bmiHeader),
             sizeof(info.bmiHeader));
  file.write(static_cast<const char*>(bits), stride * height);
  const bool written = file.good();
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, screen);
  return copied && written;
}

bool IsBlue(COLORREF c) {
  return GetBValue(c) > 150 && GetBValue(c) > GetRValue(c) + 60;
}

// What the operator sees: the picture on top, the label and the edit box in
// 23-point "宋体" on white below it, the keyboard in the edit box.
TEST_F(CodeDialog, ShowsThePictureAndTheLargeTextOnWhite) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TypeText(edit_, L"6501e7a3");
  ASSERT_TRUE(WaitFor([this] { return GetWindowTextLengthW(edit_) == 8; }));

  EXPECT_EQ(0, GetWindowTextLengthW(dialog_));
  const LONG style = GetWindowLongW(dialog_, GWL_STYLE);
  EXPECT_EQ(0, style & WS_CAPTION & ~WS_BORDER) << "a title bar";
  EXPECT_EQ(0, style & WS_SYSMENU);
  EXPECT_NE(0, style & WS_BORDER);

  GUITHREADINFO gui = {};
  gui.cbSize = sizeof(gui);
  ASSERT_TRUE(GetGUIThreadInfo(thread_id_, &gui));
  EXPECT_EQ(edit_, gui.hwndFocus);

  HDC screen = GetDC(nullptr);
  const int large_height = -MulDiv(23, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  for (int id : {kEditId, kLabelId}) {
    HWND control = GetDlgItem(dialog_, id);
    HFONT font =
        reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    LOGFONTW described = {};
    ASSERT_NE(0, GetObjectW(font, sizeof(described), &described)) << id;
    EXPECT_EQ(large_height, described.lfHeight) << id;
    EXPECT_EQ(std::wstring(L"宋体"), described.lfFaceName) << id;
  }
  wchar_t label[64] = {};
  GetDlgItemTextW(dialog_, kLabelId, label, 64);
  EXPECT_EQ(std::wstring(L"电子凭证编码:"), label);

  // The picture fills its area; the dialog's white shows below it, around
  // the label.
  HWND picture = GetDlgItem(dialog_, kPictureId);
  EXPECT_EQ(SS_BITMAP | SS_CENTERIMAGE, GetWindowLongW(picture, GWL_STYLE) &
                                            (SS_TYPEMASK | SS_CENTERIMAGE));
  RECT area, label_box;
  GetWindowRect(picture, &area);
  GetWindowRect(GetDlgItem(dialog_, kLabelId), &label_box);
  MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&area), 2);
  MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&label_box), 2);
  RedrawWindow(dialog_, nullptr, nullptr,
               RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  HDC client = GetDC(dialog_);
  const COLORREF corner = GetPixel(client, area.left + 4, area.top + 4);
  const COLORREF middle = GetPixel(client, (area.left + area.right) / 2,
                                   (area.top + area.bottom) / 2);
  const COLORREF below = GetPixel(client, 4, label_box.bottom + 4);
  ReleaseDC(dialog_, client);
  EXPECT_TRUE(IsBlue(corner)) << std::hex << corner;
  EXPECT_NE(corner, middle);
  EXPECT_EQ(RGB(255, 255, 255), below) << std::hex << below;

  const std::filesystem::path shots =
      std::filesystem::path(VARNO_BIN_DIR).parent_path() / "screenshots";
  std::filesystem::create_directories(shots);
  EXPECT_TRUE(SaveWindow(
      dialog_, (shots / "certificate_code_dialog_win32.bmp").string()));

  PostKey(edit_, VK_ESCAPE, 0);
  ASSERT_TRUE(Ended());
}

}  // namespace
}  // namespace ui
}  // namespace qem
