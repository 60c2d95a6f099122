#ifndef TESTS_STANDARD_E2E_E2E_FIXTURE_H_
#define TESTS_STANDARD_E2E_E2E_FIXTURE_H_

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

#include "include/varnostandard.h"
#include "tests/support/simulator.h"

namespace varno_e2e {

// The thirteen functions of the library, looked up by name as a HIS would.
// The types come from the public header, so a prototype changed there is
// checked against every call here.
struct Exports {
  decltype(&::authorization) authorization = nullptr;
  decltype(&::business_handle) business_handle = nullptr;
  decltype(&::settle_handle) settle_handle = nullptr;
  decltype(&::authenticate) authenticate = nullptr;
  decltype(&::read_cardnum) read_cardnum = nullptr;
  decltype(&::read_cardnum_and_name) read_cardnum_and_name = nullptr;
  decltype(&::get_login_state) get_login_state = nullptr;
  decltype(&::get_funid_list) get_funid_list = nullptr;
  decltype(&::auth_by_org_and_user) auth_by_org_and_user = nullptr;
  decltype(&::auth_and_get_authcode) auth_and_get_authcode = nullptr;
  decltype(&::authorization_by_pwd) authorization_by_pwd = nullptr;
  decltype(&::cardno_exist) cardno_exist = nullptr;
  decltype(&::ec_decode) ec_decode = nullptr;
};

// What one call of a text function gave back.
struct Call {
  int rc = 0;
  std::string result;
  std::string error;
};

// Convenience wrappers over the exports with generous buffers; the texts are
// copied, so string literals can be passed.
class Host {
 public:
  explicit Host(const Exports& x) : x_(x) {}
  const Exports& x() const { return x_; }

  Call Authorization(const std::string& org, const std::string& pwd) const;
  Call Business(const std::string& request, int size = kBig) const;
  Call Settle(const std::string& request, int size = kBig) const;
  // "1" or "0".
  std::string LoginState() const;
  Call FunidList(const std::string& org, const std::string& pwd) const;
  Call AuthByOrgAndUser(const std::string& org, const std::string& pwd,
                        const std::string& user,
                        const std::string& user_pwd) const;
  Call AuthorizationByPwd(const std::string& user,
                          const std::string& pwd) const;
  Call CardNoExist(const std::string& card_no) const;
  Call EcDecode(const std::string& request) const;

  static constexpr int kBig = 1 << 20;

 private:
  const Exports& x_;
};

// A business request of the HIS as compact JSON text.
std::string Request(const std::string& funid, const Json::Value& data,
                    const std::string& usr = "hosp01",
                    const std::string& pwd = "pw01");

// `size` bytes that end exactly where an inaccessible page begins, filled
// with '#': writing past the end crashes the HIS process even without a
// sanitizer.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  char* data() { return data_; }
  // The text up to its NUL; fails the test when there is none.
  std::string Text() const;
  // Nothing was written.
  bool Untouched() const;

 private:
  size_t size_;
  size_t length_;
  char* base_;
  char* data_;
};

// One scenario: a temporary directory that holds a link to the built
// libvarnostandard.so, its manifest.json and, when asked for, the scripted UI
// module; the service simulator running with the e2e scenario. RunHis()
// loads the library in a fresh child process (the library keeps its state
// per process) under LC_ALL=zh_CN.GBK (or the locale of set_his_locale),
// with the directory's "host" folder as working directory, and runs the body
// there; expectations inside the body are reported by the child and fail the
// test. On Windows the child is this program again, copied to a folder of
// its own (where a DLL looked for by name is not found beside it), and runs
// the test up to the same RunHis() call with the directory and the
// simulator of the first process, whose answers to the control requests it
// is given (SimulatorProcess::Replay): the code of a test outside its bodies
// runs again there, so it must leave files as it found them when run twice.
class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // manifest.json: main_url and settle_url at the simulator, version
  // "v1.2.3", timeout "20", then `settings` assigned over them.
  void WriteManifest(const Json::Value& settings = Json::Value());
  // Puts the scripted UI module beside the library with this script.
  void UseScriptedUi(const Json::Value& script);
  // Lines of the scripted UI's log, each a parsed object.
  std::vector<Json::Value> UiLog() const;

  void RunHis(const std::function<void(const Host&)>& body);
  // The locale RunHis gives the HIS process (LC_ALL and LANG). Not on
  // Windows, where the process has the system's code page (under wine: the
  // one of the locale the test program started in).
  void set_his_locale(const std::string& locale) { his_locale_ = locale; }

  // Lines of the library's log files (log_dir is the directory's "log").
  std::string LibraryLog() const;

  // Journal entries, optionally only those of one function identifier.
  std::vector<varno_test::SimRequest> Journal(const std::string& funid = "");

  std::string dir() const { return dir_; }
  varno_test::SimulatorProcess& sim() { return sim_; }

 private:
  std::string dir_;
  // In a HIS process on Windows, the RunHis() call it is for; else -1.
  int his_call_ = -1;
  int his_calls_ = 0;
  bool scripted_ui_ = false;
  std::string his_locale_ = "zh_CN.GBK";
  varno_test::SimulatorProcess sim_;
};

// Text of a file, empty when missing.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace varno_e2e

#endif  // TESTS_STANDARD_E2E_E2E_FIXTURE_H_
