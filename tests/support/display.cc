/*
 * Runs a private Xvfb server and drives it through xdotool for the end-to-end tests.
 * VirtualDisplay starts Xvfb with -displayfd so the server picks a free display number, reads that
 * number back through a pipe and exports it as DISPLAY; Stop and Restart end the server and bring
 * it back under the same name. Every window helper goes through XdoTool, which runs xdotool via
 * RunProcess: FindWindows searches once per process of ProcessFamily and filters titles with a
 * regex, the Wait helpers poll it through WaitUntil, and the input helpers focus the window before
 * each action.
 */
#include "tests/support/display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/codec/text.h"
#include "common/platform/process.h"

// Passed to posix_spawn so Xvfb inherits this process's current environment.
extern char** environ;

namespace varno_test {
namespace {

constexpr char kXvfb[] = "/usr/bin/Xvfb";

// True only when the program ran, exited normally and returned 0. Output is capped at 1 MiB and
// trimmed at both ends. When the process cannot be started at all, `output` is left as it was.
bool Run(const std::vector<std::string>& argv, std::string* output,
         int timeout_ms = 20000) {
  comm::platform::ProcessLimits limits;
  limits.timeout_ms = timeout_ms;
  limits.max_output = 1 << 20;
  comm::platform::ProcessResult result;
  std::string error;
  if (!comm::platform::RunProcess(argv, limits, &result, &error)) return false;
  if (output != nullptr) {
    *output = result.output;
    comm::TrimLeft(*output);
    comm::TrimRight(*output);
  }
  return result.status == comm::platform::ProcessStatus::kExited &&
         result.exit_code == 0;
}

bool Focus(const std::string& window_id) {
  // No window manager runs on the virtual display, so the window is focused
  // directly rather than activated.
  return XdoTool({"windowraise", window_id}) &&
         XdoTool({"windowfocus", "--sync", window_id});
}

}  // namespace

VirtualDisplay::VirtualDisplay() = default;

VirtualDisplay::~VirtualDisplay() { Stop(); }

// pid_ is cleared before signalling, so a second call, or the destructor after Stop, does nothing;
// name_ is kept for Restart. Xvfb gets up to about 2 s (100 checks, 20 ms apart) to exit on
// SIGTERM before SIGKILL, and it is reaped in either case.
void VirtualDisplay::Stop() {
  if (pid_ <= 0) return;
  const pid_t pid = pid_;
  pid_ = -1;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Passes the saved ":N" as the display argument instead of -displayfd, so clients find the server
// again under the DISPLAY that Start exported.
bool VirtualDisplay::Restart(std::string* error) {
  if (name_.empty() || pid_ > 0) {
    *error = "the display was never started, or still runs";
    return false;
  }
  std::vector<std::string> args = {kXvfb,    name_,          "-screen",
                                   "0",      "1280x1024x24", "-nolisten",
                                   "tcp",    "-noreset"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, kXvfb, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    *error = std::string("cannot start ") + kXvfb + ": " + strerror(spawned);
    return false;
  }
  // Recorded before waiting, so a server that never answers is still ended by Stop or the
  // destructor.
  pid_ = pid;
  // Up once a client gets an answer from it.
  if (!WaitUntil([] { return XdoTool({"getdisplaygeometry"}); }, 20000)) {
    *error = "Xvfb did not come back on " + name_;
    return false;
  }
  return true;
}

bool VirtualDisplay::Start(std::string* error) {
  int fds[2];
  // O_CLOEXEC keeps the pipe out of other children. The dup2 to descriptor 3 creates a copy
  // without that flag, so only Xvfb sees the write end.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return false;
  }
  // Xvfb writes the display number it chose to this descriptor.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {kXvfb,       "-displayfd", "3",
                                   "-screen",   "0",          "1280x1024x24",
                                   "-nolisten", "tcp",        "-noreset"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned =
      posix_spawn(&pid, kXvfb, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, read returns 0 when Xvfb exits without writing, so the
  // loop ends at once instead of waiting out the 20 s.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    *error = std::string("cannot start ") + kXvfb + ": " + strerror(spawned);
    return false;
  }
  pid_ = pid;

  std::string number;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Reads until a newline arrives, or the deadline, a poll timeout or EOF stops it. A number
  // without a newline is still used; for example "1\n" is trimmed to "1" and becomes ":1".
  while (number.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd readable = {fds[0], POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[32];
    ssize_t got = read(fds[0], buffer, sizeof(buffer));
    if (got <= 0) break;
    number.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  comm::TrimRight(number);
  if (number.empty()) {
    *error = "Xvfb did not report a display";
    return false;
  }
  name_ = ":" + number;
  setenv("DISPLAY", name_.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
  return true;
}

// The locale variables are set by env for the xdotool child only, leaving this process's locale
// unchanged.
bool XdoTool(const std::vector<std::string>& args, std::string* output) {
  std::vector<std::string> argv = {"env", "LC_ALL=C.UTF-8", "LANG=C.UTF-8",
                                   "xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, output);
}

// A failed query gives the same empty string as an untitled window.
std::string WindowTitle(const std::string& window_id) {
  std::string title;
  if (!XdoTool({"getwindowname", window_id}, &title)) return std::string();
  return title;
}

// A process joins when the parent field of its stat line is already in the list. For example, with
// root 100, child 101 and grandchild 102: if /proc lists 102 before 101, the first pass adds only
// 101, the second adds 102, and the third adds nothing and ends the loop. A process that vanishes
// mid-scan yields no ")" and is skipped.
std::vector<pid_t> ProcessFamily(pid_t root) {
  std::vector<pid_t> family = {root};
  // Parents come before their children in no particular order of /proc, so
  // the walk repeats until it finds nobody new.
  for (bool grew = true; grew;) {
    grew = false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(name));
      if (std::find(family.begin(), family.end(), pid) != family.end()) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // "pid (name) state ppid ...": the name may hold blanks and brackets.
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      std::string state;
      long parent = 0;
      // The first field after ")" is the state; the next is the parent pid.
      rest >> state >> parent;
      if (std::find(family.begin(), family.end(), static_cast<pid_t>(parent)) !=
          family.end()) {
        family.push_back(pid);
        grew = true;
      }
    }
  }
  return family;
}

// With an owner, one search runs per family process; without one, the empty --name search returns
// every visible window. Each id's title is then fetched separately and tested with regex_search,
// so the pattern may match anywhere in it, and the empty pattern matches every title.
std::vector<std::string> FindWindows(const std::string& title, pid_t owner) {
  std::vector<std::vector<std::string>> searches;
  if (owner > 0) {
    for (pid_t pid : ProcessFamily(owner)) {
      searches.push_back({"search", "--onlyvisible", "--pid", std::to_string(pid)});
    }
  } else {
    searches.push_back({"search", "--onlyvisible", "--name", ""});
  }
  std::vector<std::string> found;
  // A malformed pattern makes std::regex throw std::regex_error here.
  const std::regex pattern(title);
  for (const std::vector<std::string>& args : searches) {
    std::string ids;
    // xdotool exits with 1 while nothing matches.
    if (!XdoTool(args, &ids)) continue;
    for (const std::string& id : comm::SplitText(ids, "\n")) {
      if (std::regex_search(WindowTitle(id), pattern)) found.push_back(id);
    }
  }
  return found;
}

bool WaitForWindow(const std::string& title, int timeout_ms,
                   std::string* window_id, pid_t owner) {
  // `window_id` is written only when a window was found.
  return WaitUntil(
      [&] {
        const std::vector<std::string> found = FindWindows(title, owner);
        if (found.empty()) return false;
        *window_id = found.front();
        return true;
      },
      timeout_ms);
}

bool WaitForWindowGone(const std::string& title, int timeout_ms, pid_t owner) {
  return WaitUntil([&] { return FindWindows(title, owner).empty(); },
                   timeout_ms);
}

// Any byte of 0x80 or above, that is any multibyte UTF-8 character, switches the whole text to 150
// ms per key instead of 40. The "--" keeps text that starts with "-" from being read as an option.
bool TypeText(const std::string& window_id, const std::string& text) {
  bool ascii = true;
  for (unsigned char byte : text) ascii = ascii && byte < 0x80;
  return Focus(window_id) && XdoTool({"type", "--clearmodifiers", "--delay",
                                      ascii ? "40" : "150", "--", text});
}

bool PressKeys(const std::string& window_id, const std::string& keys) {
  return Focus(window_id) &&
         XdoTool({"key", "--clearmodifiers", "--delay", "60", keys});
}

// The pointer is placed relative to the window through --window, then button 1 is clicked wherever
// the pointer now rests.
bool ClickAt(const std::string& window_id, int x, int y) {
  return Focus(window_id) &&
         XdoTool({"mousemove", "--sync", "--window", window_id,
                  std::to_string(x), std::to_string(y)}) &&
         XdoTool({"click", "1"});
}

bool Screenshot(const std::string& path, const std::string& window_id) {
  std::vector<std::string> argv = {VARNO_BIN_DIR "/varno-screenshot", path};
  if (!window_id.empty()) argv.push_back(window_id);
  return Run(argv, nullptr);
}

// The condition is asked before the deadline is checked, so even a timeout of 0 asks once, and a
// condition that holds at the deadline still yields true.
bool WaitUntil(const std::function<bool()>& condition, int timeout_ms) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// The mkdir result is ignored; it fails with EEXIST on every call after the first.
std::string ScreenshotDir() {
  const std::string dir = VARNO_BUILD_DIR "/screenshots";
  mkdir(dir.c_str(), 0755);
  return dir;
}

}  // namespace varno_test
