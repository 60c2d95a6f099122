#include "tests/standard/e2e/e2e_fixture.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace varno_e2e {
namespace {

namespace fs = std::filesystem;

// Far above the longest scenario, even under the sanitizers.
constexpr int kHisSeconds = 180;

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
  std::string pattern =
      (fs::temp_directory_path() / "varno-e2e-XXXXXX").string();
  std::vector<char> name = Buffer(pattern);
  ASSERT_NE(nullptr, mkdtemp(name.data()));
  dir_ = std::string(name.data()) + "/";
  // The library and the camera library it links lie side by side, as
  // installed.
  for (const char* name : {"libvarnostandard.so", "libvarno-camera.so"}) {
    fs::create_symlink(std::string(VARNO_BIN_DIR) + "/" + name, dir_ + name);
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
  sim_.Stop();
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

void E2eTest::WriteManifest(const Json::Value& settings) {
  Json::Value manifest(Json::objectValue);
  manifest["main_url"] = sim_.business_url();
  manifest["settle_url"] = sim_.settle_url();
  manifest["version"] = "v1.2.3";
  manifest["timeout"] = "20";
  if (settings.isObject()) {
    for (const std::string& key : settings.getMemberNames()) {
      manifest[key] = settings[key];
    }
  }
  WriteFile(dir_ + "manifest.json", comm::WriteCompactJson(manifest));
}

void E2eTest::UseScriptedUi(const Json::Value& script) {
  std::error_code ignored;
  fs::remove(dir_ + "libvarnostandard-ui.so", ignored);
  fs::create_symlink(std::string(VARNO_TEST_UI_DIR) + "/libvarnostandard-ui.so",
                     dir_ + "libvarnostandard-ui.so");
  WriteFile(dir_ + "ui-script.json", comm::WriteCompactJson(script));
  scripted_ui_ = true;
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
    {
      comm::platform::SharedLibrary library;
      std::string error;
      bool loaded = comm::platform::SharedLibrary::Open(
          dir_ + "libvarnostandard.so", &library, &error);
      EXPECT_TRUE(loaded) << error;
      Exports x;
      if (loaded && Resolve(library, "authorization", &x.authorization) &&
          Resolve(library, "business_handle", &x.business_handle) &&
          Resolve(library, "settle_handle", &x.settle_handle) &&
          Resolve(library, "authenticate", &x.authenticate) &&
          Resolve(library, "read_cardnum", &x.read_cardnum) &&
          Resolve(library, "read_cardnum_and_name",
                  &x.read_cardnum_and_name) &&
          Resolve(library, "get_login_state", &x.get_login_state) &&
          Resolve(library, "get_funid_list", &x.get_funid_list) &&
          Resolve(library, "auth_by_org_and_user", &x.auth_by_org_and_user) &&
          Resolve(library, "auth_and_get_authcode",
                  &x.auth_and_get_authcode) &&
          Resolve(library, "authorization_by_pwd", &x.authorization_by_pwd) &&
          Resolve(library, "cardno_exist", &x.cardno_exist) &&
          Resolve(library, "ec_decode", &x.ec_decode)) {
        Host host(x);
        body(host);
      }
      // Unloading runs the library's teardown, which must not fail either.
    }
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

}  // namespace varno_e2e
