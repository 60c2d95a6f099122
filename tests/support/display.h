#ifndef TESTS_SUPPORT_DISPLAY_H_
#define TESTS_SUPPORT_DISPLAY_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace varno_test {

// An X server of its own for one test program: Xvfb (1280 x 1024, 24 bits) on
// the first free display number, started by Start() and stopped (SIGTERM,
// then SIGKILL, reaped) by the destructor. Start() also sets DISPLAY in this
// process and drops WAYLAND_DISPLAY and QT_QPA_PLATFORM, so children started
// afterwards draw on it. Not thread-safe; the owning test's thread.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool Start(std::string* error);
  // Ends the X server, as a desktop session that goes away does; every
  // client loses its connection.
  void Stop();
  // Starts the X server again under the same name, after Stop().
  bool Restart(std::string* error);
  // ":N" once started.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Runs xdotool with `args` on the current DISPLAY (no shell) in a UTF-8
// locale, whatever the test's own, so that Chinese text and titles pass
// intact; its standard output, trimmed, in `output`. False when it fails or
// runs over 20 s.
bool XdoTool(const std::vector<std::string>& args,
             std::string* output = nullptr);

// The visible windows whose title (read as UTF-8 from _NET_WM_NAME; a Qt
// program under a GBK locale writes the legacy title in bytes xdotool's own
// --name search cannot match) contains a match of the regular expression
// `title`; with `owner` > 0 only the windows of that process and of the
// processes it started (the dialog program of a HIS). Oldest first within
// each process.
std::vector<std::string> FindWindows(const std::string& title, pid_t owner = 0);
// `root` and every process below it.
std::vector<pid_t> ProcessFamily(pid_t root);
// Waits up to `timeout_ms` for such a window and returns the first.
bool WaitForWindow(const std::string& title, int timeout_ms,
                   std::string* window_id, pid_t owner = 0);
// Waits until no such window is visible any more.
bool WaitForWindowGone(const std::string& title, int timeout_ms,
                       pid_t owner = 0);
// The window's title as UTF-8; empty when it has none or is gone.
std::string WindowTitle(const std::string& window_id);

// Keyboard and mouse as an operator uses them, aimed at `window_id` (the
// window is activated and focused first). `text` is UTF-8 and may be Chinese;
// `keys` are xdotool key names ("Return", "Escape", "Tab", "ctrl+a"). Text
// beyond ASCII is typed more slowly: xdotool remaps a spare key for each such
// character, and a busy program needs time to read each mapping.
bool TypeText(const std::string& window_id, const std::string& text);
bool PressKeys(const std::string& window_id, const std::string& keys);
// Clicks at (x, y) relative to the window's top-left corner.
bool ClickAt(const std::string& window_id, int x, int y);

// Writes a PNG of the window (or of the whole screen when `window_id` is
// empty) to `path`, through the bin/varno-screenshot helper.
bool Screenshot(const std::string& path, const std::string& window_id = "");

// Polls `condition` every 100 ms until it holds (true) or `timeout_ms` has
// passed (false); it is asked at least once, and once more at the deadline.
// For what the test waits on beside the windows: a child ending, a file
// appearing.
bool WaitUntil(const std::function<bool()>& condition, int timeout_ms);

// Directory for the screenshots of the end-to-end runs: screenshots/ in the
// build tree, created on first use.
std::string ScreenshotDir();

}  // namespace varno_test

#endif  // TESTS_SUPPORT_DISPLAY_H_
