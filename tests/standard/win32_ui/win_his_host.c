/*
 * varno-win-his-host COMMAND...: a minimal Windows HIS for the end-to-end
 * runs against the Win32 dialogs. It opens a main window ("HIS 主窗口"), as
 * a HIS has one, links varnostandard.dll and qem-certificate.dll as a HIS
 * links them, and runs the commands in order on its one thread, printing one
 * line per call ("<command> rc=<n> text=<result or error>", texts as the
 * library gave them). The arguments go to the library in the system code
 * page, as a Chinese HIS passes them:
 *
 *   authorization ORG PASSWORD               authorization
 *   login ORG PASSWORD USER USER_PASSWORD    auth_by_org_and_user
 *   business REQUEST_FILE                    business_handle
 *   certificate REQUEST_FILE                 EcTrans
 *
 * While a call runs, every window it opens on this thread is reported once,
 * by its title in UTF-8: "window <title> owner=<main|other|none> main=<enabled|
 * disabled>" and, for a message box, " text=<its text>", so the test sees
 * which window owns a dialog, whether the main window waits for it and what
 * a message box said.
 *
 * Exit status 0 when every call returned 0, 1 when one failed, 2 on bad use.
 */

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qem_certificate.h"
#include "varnostandard.h"

/* EcTrans writes up to 64 KiB and is not told so. */
enum { kErrorSize = 4096, kResultSize = 1 << 20, kCertificateSize = 65536 };

static char* Narrow(const wchar_t* wide, UINT code_page) {
  int size = WideCharToMultiByte(code_page, 0, wide, -1, NULL, 0, NULL, NULL);
  char* text = malloc(size > 0 ? (size_t)size : 1);
  if (text == NULL) exit(2);
  text[0] = '\0';
  if (size > 0)
    WideCharToMultiByte(code_page, 0, wide, -1, text, size, NULL, NULL);
  return text;
}

static char* ReadWholeFile(const wchar_t* path) {
  FILE* file = _wfopen(path, L"rb");
  if (file == NULL) return NULL;
  fseek(file, 0, SEEK_END);
  long size = ftell(file);
  fseek(file, 0, SEEK_SET);
  char* text = malloc((size_t)size + 1);
  if (text == NULL || fread(text, 1, (size_t)size, file) != (size_t)size) {
    fclose(file);
    free(text);
    return NULL;
  }
  text[size] = '\0';
  fclose(file);
  return text;
}

/* Handles what is waiting, so the main window is drawn and active before a
 * call blocks this thread in a dialog. */
static void PumpMessages(void) {
  MSG message;
  while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

static HWND OpenMainWindow(void) {
  WNDCLASSW window_class;
  memset(&window_class, 0, sizeof(window_class));
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(NULL);
  window_class.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
  window_class.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  window_class.lpszClassName = L"VarnoWinHisHost";
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(0, L"VarnoWinHisHost", L"HIS 主窗口",
                                WS_OVERLAPPEDWINDOW, 40, 40, 900, 640, NULL,
                                NULL, GetModuleHandleW(NULL), NULL);
  if (window == NULL) return NULL;
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  SetForegroundWindow(window);
  SetActiveWindow(window);
  PumpMessages();
  return window;
}

enum { kMaxReported = 32 };
static HWND main_window;
static HWND reported[kMaxReported];
static int reported_count;

static BOOL CALLBACK ReportWindow(HWND window, LPARAM unused) {
  (void)unused;
  if (window == main_window || !IsWindowVisible(window)) return TRUE;
  for (int i = 0; i < reported_count; ++i) {
    if (reported[i] == window) return TRUE;
  }
  if (reported_count == kMaxReported) return FALSE;
  reported[reported_count++] = window;
  wchar_t title[256] = L"";
  GetWindowTextW(window, title, 256);
  char* text = Narrow(title, CP_UTF8);
  HWND owner = GetWindow(window, GW_OWNER);
  printf("window %s owner=%s main=%s", text,
         owner == main_window ? "main"
         : owner != NULL      ? "other"
                              : "none",
         IsWindowEnabled(main_window) ? "enabled" : "disabled");
  free(text);
  /* A message box's text is its label 0xFFFF. */
  HWND label = GetDlgItem(window, 0xFFFF);
  if (label != NULL) {
    wchar_t message[1024] = L"";
    GetWindowTextW(label, message, 1024);
    text = Narrow(message, CP_UTF8);
    printf(" text=%s", text);
    free(text);
  }
  printf("\n");
  fflush(stdout);
  return TRUE;
}

/* A timer of the main window: the modal loops of the library's dialogs
 * dispatch it too. */
static void CALLBACK WatchWindows(HWND window, UINT message, UINT_PTR id,
                                  DWORD time) {
  (void)window;
  (void)message;
  (void)id;
  (void)time;
  EnumThreadWindows(GetCurrentThreadId(), ReportWindow, 0);
}

static int Report(const char* command, int rc, const char* text) {
  printf("%s rc=%d text=%s\n", command, rc, text);
  fflush(stdout);
  return rc;
}

int wmain(int argc, wchar_t** argv) {
  HWND window = OpenMainWindow();
  if (window == NULL) {
    fprintf(stderr, "varno-win-his-host: no main window\n");
    return 2;
  }
  main_window = window;
  SetTimer(window, 1, 100, WatchWindows);
  char* result = malloc(kResultSize);
  if (result == NULL) return 2;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    char error[kErrorSize] = "";
    const wchar_t* command = argv[i];
    if (wcscmp(command, L"login") == 0 && i + 4 < argc) {
      char* org = Narrow(argv[i + 1], CP_ACP);
      char* org_pwd = Narrow(argv[i + 2], CP_ACP);
      char* user = Narrow(argv[i + 3], CP_ACP);
      char* user_pwd = Narrow(argv[i + 4], CP_ACP);
      i += 4;
      if (Report("login",
                 auth_by_org_and_user(org, org_pwd, user, user_pwd, error),
                 error) != 0) {
        status = 1;
      }
      free(org);
      free(org_pwd);
      free(user);
      free(user_pwd);
    } else if (wcscmp(command, L"authorization") == 0 && i + 2 < argc) {
      char* org = Narrow(argv[i + 1], CP_ACP);
      char* org_pwd = Narrow(argv[i + 2], CP_ACP);
      i += 2;
      if (Report("authorization", authorization(org, org_pwd, error), error) !=
          0) {
        status = 1;
      }
      free(org);
      free(org_pwd);
    } else if (wcscmp(command, L"business") == 0 && i + 1 < argc) {
      char* request = ReadWholeFile(argv[++i]);
      if (request == NULL) {
        fprintf(stderr, "varno-win-his-host: cannot read the request\n");
        return 2;
      }
      result[0] = '\0';
      const int rc = business_handle(request, kResultSize, result, error);
      if (Report("business", rc, rc == 0 ? result : error) != 0) status = 1;
      free(request);
    } else if (wcscmp(command, L"certificate") == 0 && i + 1 < argc) {
      char* request = ReadWholeFile(argv[++i]);
      if (request == NULL) {
        fprintf(stderr, "varno-win-his-host: cannot read the request\n");
        return 2;
      }
      memset(result, 0, kCertificateSize);
      /* The result, or the error reply, comes in the same buffer. */
      if (Report("certificate", EcTrans(request, result), result) != 0) {
        status = 1;
      }
      free(request);
    } else {
      fprintf(stderr, "varno-win-his-host: bad command\n");
      return 2;
    }
    PumpMessages();
  }
  free(result);
  DestroyWindow(window);
  return status;
}
