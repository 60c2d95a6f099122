#include "tests/standard/e2e/e2e_fixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/json/json.h"
#include "common/platform/library.h"
#include "common/platform/module.h"
#include "tests/support/built_file.h"
#include "tests/support/temp_directory.h"
#ifdef _WIN32
#include "tests/support/windows_process.h"
#endif

namespace varno_e2e {
namespace {

namespace fs = std::filesystem;

// Far above the longest scenario, even under the sanitizers.
constexpr int kHisSeconds = 180;

#ifdef _WIN32
// The exit code of a HIS process that did not come to its call when it ran
// the test again.
constexpr unsigned long kHisCallNotReached = 86;

// In a HIS process, only the failures of its call are news: those of the
// test run up to it were reported by the test's own process. Wraps the
// default printer and passes on those alone.
class HisCallPrinter : public ::testing::EmptyTestEventListener {
 public:
  explicit HisCallPrinter(::testing::TestEventListener* printer)
      : printer_(printer) {}
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (in_call) printer_->OnTestPartResult(result);
  }
  static bool in_call;

 private:
  std::unique_ptr<::testing::TestEventListener> printer_;
};
bool HisCallPrinter::in_call = false;

// The HIS program: a copy of this one in a folder of its own, as installed,
// where the system's search for a DLL by name does not find ours. One for
// the run, removed at its end; a copy, since no link to the file of a
// running program can be removed there.
std::string HisProgram() {
  static varno_test::TempDirectory folder("varno-his");
  static const std::string program = [] {
    const std::string self = comm::platform::ProgramPath();
    if (folder.path().empty()) return std::string();
    const std::string copy = folder.path().generic_string() + "/" +
                             self.substr(self.find_last_of('/') + 1);
    std::error_code error;
    fs::copy_file(self, copy, error);
    return error ? std::string() : copy;
  }();
  return program;
}
#endif

std::vector<char> Buffer(const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  return buffer;
}

// Output buffers are filled with a mark first, so that a test can see what
// was written and that nothing is left unterminated.
std::vector<char> OutBuffer(size_t size) { return std::vector<char>(size, '#'); }

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

template <typename F>
bool Resolve(const comm::platform::SharedLibrary& library, const char* name,
             F* out) {
  std::string error;
  void* address = library.Symbol(name, &error);
  *out = reinterpret_cast<F>(address);
  EXPECT_NE(nullptr, address) << error;
  return address != nullptr;
}

// Loads the library as a HIS does, looks up the thirteen functions and runs
// `body` with them; unloads it again.
void LoadAndCall(const std::string& path,
                 const std::function<void(const Host&)>& body) {
  comm::platform::SharedLibrary library;
  std::string error;
  bool loaded = comm::platform::SharedLibrary::Open(path, &library, &error);
  EXPECT_TRUE(loaded) << error;
  Exports x;
  if (loaded && Resolve(library, "authorization", &x.authorization) &&
      Resolve(library, "business_handle", &x.business_handle) &&
      Resolve(library, "settle_handle", &x.settle_handle) &&
      Resolve(library, "authenticate", &x.authenticate) &&
      Resolve(library, "read_cardnum", &x.read_cardnum) &&
      Resolve(library, "read_cardnum_and_name", &x.read_cardnum_and_name) &&
      Resolve(library, "get_login_state", &x.get_login_state) &&
      Resolve(library, "get_funid_list", &x.get_funid_list) &&
      Resolve(library, "auth_by_org_and_user", &x.auth_by_org_and_user) &&
      Resolve(library, "auth_and_get_authcode", &x.auth_and_get_authcode) &&
      Resolve(library, "authorization_by_pwd", &x.authorization_by_pwd) &&
      Resolve(library, "cardno_exist", &x.cardno_exist) &&
      Resolve(library, "ec_decode", &x.ec_decode)) {
    Host host(x);
    body(host);
  }
  // Unloading runs the library's teardown, which must not fail either.
}

}  // namespace

Call Host::Authorization(const std::string& org, const std::string& pwd) const {
  auto a = Buffer(org), b = Buffer(pwd);
  auto error = OutBuffer(4096);
  Call call;
  call.rc = x_.authorization(a.data(), b.data(), error.data());
  if (call.rc != 0) call.error = error.data();
  return call;
}

Call Host::Business(const std::string& request, int size) const {
  auto in = Buffer(request);
  auto result = OutBuffer(size > 0 ? size + 16 : 16);
  auto error = OutBuffer(4096);
  Call call;
  call.rc = x_.business_handle(in.data(), size, result.data(), error.data());
  if (call.rc == 0) call.result = result.data();
  else call.error = error.data();
  return call;
}

Call Host::Settle(const std::string& request, int size) const {
  auto in = Buffer(request);
  auto result = OutBuffer(size > 0 ? size + 16 : 16);
  auto error = OutBuffer(4096);
  Call call;
  call.rc = x_.settle_handle(in.data(), size, result.data(), error.data());
  if (call.rc == 0) call.result = result.data();
  else call.error = error.data();
  return call;
}

std::string Host::LoginState() const {
  char state[4] = {'#', '#', '#', '#'};
  int rc = x_.get_login_state(state, nullptr);
  EXPECT_EQ(0, rc);
  // Exactly two bytes are written.
  EXPECT_EQ('\0', state[1]);
  EXPECT_EQ('#', state[2]);
  return std::string(state, 1);
}

Call Host::FunidList(const std::string& org, const std::string& pwd) const {
  auto a = Buffer(org), b = Buffer(pwd);
  auto list = OutBuffer(65536);
  auto error = OutBuffer(4096);
  Call call;
  call.rc = x_.get_funid_list(a.data(), b.data(), list.data(), error.data());
  if (call.rc == 0) call.result = list.data();
  else call.error = error.data();
  return call;
}

Call Host::AuthByOrgAndUser(const std::string& org, const std::string& pwd,
                            const std::string& user,
                            const std::string& user_pwd) const {
  auto a = Buffer(org), b = Buffer(pwd), c = Buffer(user), d = Buffer(user_pwd);
  auto error = OutBuffer(4096);
  Call call;
  call.rc = x_.auth_by_org_and_user(a.data(), b.data(), c.data(), d.data(),
                                    error.data());
  if (call.rc != 0) call.error = error.data();
  return call;
}

Call Host::AuthorizationByPwd(const std::string& user,
                              const std::string& pwd) const {
  auto a = Buffer(user), b = Buffer(pwd);
  auto error = OutBuffer(4096);
  Call call;
  call.rc = x_.authorization_by_pwd(a.data(), b.data(), error.data());
  if (call.rc != 0) call.error = error.data();
  return call;
}

Call Host::CardNoExist(const std::string& card_no) const {
  auto a = Buffer(card_no);
  char exists[4] = {'#', '#', '#', '#'};
  auto error = OutBuffer(4096);
  Call call;
  call.rc = x_.cardno_exist(a.data(), exists, error.data());
  if (call.rc == 0) {
    EXPECT_EQ('\0', exists[1]);
    EXPECT_EQ('#', exists[2]);
    call.result = std::string(exists, 1);
  } else {
    EXPECT_EQ('#', exists[0]) << "exists written on failure";
    call.error = error.data();
  }
  return call;
}

Call Host::EcDecode(const std::string& request) const {
  auto in = Buffer(request);
  auto result = OutBuffer(request.size() + 65536);
  auto error = OutBuffer(4096);
  Call call;
  call.rc = x_.ec_decode(in.data(), result.data(), error.data());
  if (call.rc == 0) call.result = result.data();
  else call.error = error.data();
  return call;
}

#ifdef _WIN32
GuardedBuffer::GuardedBuffer(size_t size) : size_(size) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const size_t page = system.dwPageSize;
  length_ = ((size + page - 1) / page + 1) * page;
  void* base =
      VirtualAlloc(nullptr, length_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (base == nullptr) std::abort();
  base_ = static_cast<char*>(base);
  char* guard = base_ + length_ - page;
  DWORD previous = 0;
  if (!VirtualProtect(guard, page, PAGE_NOACCESS, &previous)) std::abort();
  data_ = guard - size;
  std::memset(data_, '#', size);
}

GuardedBuffer::~GuardedBuffer() { VirtualFree(base_, 0, MEM_RELEASE); }
#else
GuardedBuffer::GuardedBuffer(size_t size) : size_(size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  length_ = ((size + page - 1) / page + 1) * page;
  void* base = mmap(nullptr, length_, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) std::abort();
  base_ = static_cast<char*>(base);
  char* guard = base_ + length_ - page;
  if (mprotect(guard, page, PROT_NONE) != 0) std::abort();
  data_ = guard - size;
  std::memset(data_, '#', size);
}

GuardedBuffer::~GuardedBuffer() { munmap(base_, length_); }
#endif

std::string GuardedBuffer::Text() const {
  const void* zero = std::memchr(data_, '\0', size_);
  EXPECT_NE(nullptr, zero) << "no NUL within " << size_ << " bytes";
  const char* end =
      zero == nullptr ? data_ + size_ : static_cast<const char*>(zero);
  return std::string(static_cast<const char*>(data_), end);
}

bool GuardedBuffer::Untouched() const {
  for (size_t i = 0; i < size_; ++i) {
    if (data_[i] != '#') return false;
  }
  return true;
}

std::string Request(const std::string& funid, const Json::Value& data,
                    const std::string& usr, const std::string& pwd) {
  Json::Value request(Json::objectValue);
  request["funid"] = funid;
  request["usr"] = usr;
  request["pwd"] = pwd;
  request["data"] = data.isNull() ? Json::Value(Json::objectValue) : data;
  return comm::WriteCompactJson(request);
}

void E2eTest::SetUp() {
#ifdef _WIN32
  if (const char* call = std::getenv("VARNO_E2E_HIS_CALL")) {
    // A HIS process of a test that runs in another process: the directory
    // and the simulator are that process's.
    his_call_ = std::atoi(call);
    dir_ = std::getenv("VARNO_E2E_DIR");
    std::string error;
    ASSERT_TRUE(sim_.Replay(std::atoi(std::getenv("VARNO_E2E_SIM_PORT")),
                            dir_ + "sim-transcript.json", &error))
        << error;
    ::testing::TestEventListeners& listeners =
        ::testing::UnitTest::GetInstance()->listeners();
    if (::testing::TestEventListener* printer =
            listeners.Release(listeners.default_result_printer())) {
      listeners.Append(new HisCallPrinter(printer));
    }
    return;
  }
#endif
  const fs::path made = varno_test::MakeTemporaryDirectory("varno-e2e");
  ASSERT_FALSE(made.empty());
  // One separator throughout, as the library joins its own paths.
  dir_ = made.generic_string() + "/";
  // The library and the camera library it links lie side by side, as
  // installed.
  for (const char* name : {
           VARNO_LIBRARY_FILE("varnostandard"),
#ifndef _WIN32
           "libvarno-camera.so",
#endif
       }) {
    varno_test::PlaceBuiltFile(std::string(VARNO_BIN_DIR) + "/" + name,
                               dir_ + name);
  }
  fs::create_directory(dir_ + "host");
  std::string error;
  ASSERT_TRUE(sim_.Start(std::string(VARNO_FIXTURE_DIR) +
                             "/standard/e2e/scenario.json",
                         {}, &error))
      << error;
  WriteManifest();
}

void E2eTest::TearDown() {
#ifdef _WIN32
  if (his_call_ >= 0) {
    // The HIS process ends in its call; here the test went another way, and
    // what failed on the way tells why.
    const ::testing::TestResult& result =
        *::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result.total_part_count(); ++i) {
      const ::testing::TestPartResult& part = result.GetTestPartResult(i);
      if (part.failed()) {
        std::printf("before the HIS call, %s:%d: %s\n",
                    part.file_name() ? part.file_name() : "?",
                    part.line_number(), part.message());
      }
    }
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(kHisCallNotReached));
  }
#endif
  sim_.Stop();
  if (dir_.empty()) return;
  std::error_code error;
  fs::remove_all(dir_, error);
  if (error) {
    std::fprintf(stderr, "%s left behind: %s\n", dir_.c_str(),
                 error.message().c_str());
  }
}

void E2eTest::WriteManifest(const Json::Value& settings) {
  // A HIS process finds what the test's own process wrote.
  if (his_call_ >= 0) return;
  Json::Value manifest(Json::objectValue);
  manifest["main_url"] = sim_.business_url();
  manifest["settle_url"] = sim_.settle_url();
  manifest["version"] = "v1.2.3";
  manifest["timeout"] = "20";
  // The logs stay in the scenario's directory, where tests read them.
  manifest["log_dir"] = dir_ + "log";
  if (settings.isObject()) {
    for (const std::string& key : settings.getMemberNames()) {
      manifest[key] = settings[key];
    }
  }
  WriteFile(dir_ + "manifest.json", comm::WriteCompactJson(manifest));
}

void E2eTest::UseScriptedUi(const Json::Value& script) {
  scripted_ui_ = true;
  if (his_call_ >= 0) return;
  // What serves the scripted dialogs to both libraries: the dialog program
  // on Linux, the UI modules on Windows.
#ifdef _WIN32
  const char* const kServers[] = {"varnostandard-ui.dll",
                                  "qem-certificate-ui.dll"};
#else
  const char* const kServers[] = {"varno-dialogs"};
#endif
  for (const char* server : kServers) {
    varno_test::PlaceBuiltFile(std::string(VARNO_TEST_UI_DIR) + "/" + server,
                               dir_ + server);
  }
  WriteFile(dir_ + "ui-script.json", comm::WriteCompactJson(script));
}

std::vector<Json::Value> E2eTest::UiLog() const {
  std::vector<Json::Value> lines;
  std::istringstream in(ReadFile(dir_ + "ui-log.jsonl"));
  std::string line;
  while (std::getline(in, line)) {
    Json::Value value;
    if (comm::ParseJson(line, &value)) lines.push_back(value);
  }
  return lines;
}

#ifdef _WIN32
// Windows cannot fork: the HIS process is this program again, running the
// test alone up to the same call (see SetUp and SimulatorProcess::Replay),
// where it loads the library and runs the body.
void E2eTest::RunHis(const std::function<void(const Host&)>& body) {
  const int call = his_calls_++;
  if (his_call_ >= 0) {
    if (call != his_call_) return;
    sim_.GoLive();
    const ::testing::TestResult& result =
        *::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int parts_before = result.total_part_count();
    HisCallPrinter::in_call = true;
    // The host runs elsewhere: nothing of the library may depend on the
    // working directory, except the cookie file it reads from there. (The
    // test ran up to here in ours, where the paths of the build resolve.)
    std::error_code changed;
    fs::current_path(dir_ + "host", changed);
    EXPECT_FALSE(changed) << changed.message();
    LoadAndCall(dir_ + VARNO_LIBRARY_FILE("varnostandard"), body);
    std::fflush(nullptr);
    int failed = 0;
    for (int i = parts_before; i < result.total_part_count(); ++i) {
      if (result.GetTestPartResult(i).failed()) failed = 1;
    }
    std::_Exit(failed);
  }
  std::string error;
  ASSERT_TRUE(sim_.SaveTranscript(dir_ + "sim-transcript.json", &error))
      << error;
  const std::string his_program = HisProgram();
  ASSERT_FALSE(his_program.empty());
  const ::testing::TestInfo& test =
      *::testing::UnitTest::GetInstance()->current_test_info();
  const std::vector<std::string> argv = {
      his_program, std::string("--gtest_filter=") + test.test_suite_name() +
                       "." + test.name()};
  // The HIS process has the code page of the system, which is ours.
  varno_test::WindowsProcess::Environment environment = {
      {"VARNO_E2E_HIS_CALL", std::to_string(call)},
      {"VARNO_E2E_DIR", dir_},
      {"VARNO_E2E_SIM_PORT", std::to_string(sim_.port())},
      // The scripted module needs no display; this only lets the library
      // look for a module at all.
      {"QT_QPA_PLATFORM", scripted_ui_ ? "offscreen" : ""},
      {"VARNO_UI_SCRIPT", scripted_ui_ ? dir_ + "ui-script.json" : ""},
      {"VARNO_UI_LOG", scripted_ui_ ? dir_ + "ui-log.jsonl" : ""}};
  std::fflush(nullptr);
  varno_test::WindowsProcess his;
  ASSERT_TRUE(his.Start(argv, environment, "", false, &error)) << error;
  unsigned long status = 0;
  if (!his.Wait(kHisSeconds * 1000, &status)) {
    his.Kill();
    FAIL() << "the HIS process did not end within " << kHisSeconds << " s";
  }
  ASSERT_NE(kHisCallNotReached, status)
      << "the test went another way in the HIS process, before its call";
  EXPECT_EQ(0u, status) << "expectations failed in the HIS process";
}
#else
void E2eTest::RunHis(const std::function<void(const Host&)>& body) {
  // The child inherits the failures the test has had so far; only those it
  // adds itself decide its exit status, so one failed scenario of a test
  // does not fail every later one.
  const ::testing::TestResult& result =
      *::testing::UnitTest::GetInstance()->current_test_info()->result();
  const int parts_before = result.total_part_count();
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_NE(-1, pid);
  if (pid == 0) {
    setenv("LC_ALL", his_locale_.c_str(), 1);
    setenv("LANG", his_locale_.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    if (scripted_ui_) {
      // The scripted module needs no display; this only lets the library
      // look for a module at all.
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      setenv("VARNO_UI_SCRIPT", (dir_ + "ui-script.json").c_str(), 1);
      setenv("VARNO_UI_LOG", (dir_ + "ui-log.jsonl").c_str(), 1);
    }
    // The host runs elsewhere: nothing of the library may depend on the
    // working directory, except the cookie file it reads from there.
    if (chdir((dir_ + "host").c_str()) != 0) _exit(3);
    LoadAndCall(dir_ + VARNO_LIBRARY_FILE("varnostandard"), body);
    std::fflush(nullptr);
    for (int i = parts_before; i < result.total_part_count(); ++i) {
      if (result.GetTestPartResult(i).failed()) _exit(1);
    }
    _exit(0);
  }
  // A HIS process that hangs fails its test instead of the whole run.
  int status = 0;
  pid_t ended = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(kHisSeconds);
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the HIS process did not end within " << kHisSeconds << " s";
  }
  ASSERT_EQ(pid, ended);
  ASSERT_TRUE(WIFEXITED(status)) << "the HIS process crashed, status "
                                 << status;
  EXPECT_EQ(0, WEXITSTATUS(status)) << "expectations failed in the HIS process";
}
#endif

std::vector<varno_test::SimRequest> E2eTest::Journal(const std::string& funid) {
  std::vector<varno_test::SimRequest> all = sim_.Journal();
  if (funid.empty()) return all;
  std::vector<varno_test::SimRequest> some;
  for (auto& entry : all) {
    if (entry.request["funid"].asString() == funid) some.push_back(entry);
  }
  return some;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool FileExists(const std::string& path) { return fs::exists(path); }

std::string E2eTest::LibraryLog() const {
  std::string text;
  std::error_code ignored;
  for (const auto& file :
       std::filesystem::directory_iterator(dir() + "log", ignored)) {
    if (file.is_regular_file()) text += ReadFile(file.path().string());
  }
  return text;
}

}  // namespace varno_e2e
