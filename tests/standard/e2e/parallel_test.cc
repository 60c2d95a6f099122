// Calls of several HIS threads at once, through the C functions against the
// simulator: a call that waits for a slow service holds up no other thread's
// call, and threads that all need a login at the same moment share one.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/json/json.h"
#include "tests/standard/e2e/e2e_fixture.h"

namespace varno_e2e {
namespace {

using ParallelTest = E2eTest;

const char kFast[] = "F01.01.01.01";
const char kSlow[] = "F01.01.01.02";
const char kOrgLogin[] = "F04.10.04.05";
const char kUserLogin[] = "F04.10.04.01";
const char kCardQuery[] = "F04.02.01.20";
// How long the simulator holds the slow answer back. Only the order of
// events is asserted; this merely leaves the fast call ample time to end
// first on a loaded machine, under the sanitizers too.
constexpr int kSlowMs = 3000;
// "机构密码错误" in GBK, the simulator's refusal of a wrong organisation
// password.
const char kWrongOrgPassword[] =
    "\xBB\xFA\xB9\xB9\xC3\xDC\xC2\xEB\xB4\xED\xCE\xF3";

// True once the simulator's journal holds a request that `seen` accepts,
// false when `gave_up` turned true first. The simulator journals a request
// when it arrives, before any delay of its answer.
bool WaitForRequest(
    varno_test::SimulatorProcess* sim,
    const std::function<bool(const varno_test::SimRequest&)>& seen,
    const std::atomic<bool>& gave_up) {
  while (!gave_up) {
    for (const varno_test::SimRequest& entry : sim->Journal()) {
      if (seen(entry)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

varno_test::SimFault Delay(const std::string& funid, const std::string& path) {
  varno_test::SimFault fault;
  fault.delay_ms = kSlowMs;
  fault.funid = funid;
  fault.path = path;
  return fault;
}

// One kind of call that the service answers slowly, on a thread of its own,
// while the test's thread makes a business call of its own.
struct SlowCase {
  const char* what;
  varno_test::SimFault fault;
  std::function<Call(const Host&)> call;
};

TEST_F(ParallelTest, ACallThatWaitsForTheServiceHoldsUpNoOtherThread) {
  Json::Value data;
  data["note"] = std::string(1000, 'x');  // a 1 KiB request
  const SlowCase cases[] = {
      {"business request", Delay(kSlow, ""),
       [&](const Host& his) { return his.Business(Request(kSlow, data)); }},
      {"settlement", Delay("", "/settle"),
       [&](const Host& his) { return his.Settle(Request(kSlow, data)); }},
      {"card-number query", Delay(kCardQuery, ""),
       [](const Host& his) { return his.CardNoExist("C001"); }},
      // A login of the HIS's own holds up only threads that need a login;
      // this one is logged in already.
      {"organisation login", Delay(kOrgLogin, ""),
       [](const Host& his) { return his.Authorization("hosp01", "pw01"); }},
  };
  for (const SlowCase& c : cases) {
    ASSERT_TRUE(sim().ClearJournal());
    RunHis([&](const Host& his) {
      ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
      std::string error;
      ASSERT_TRUE(sim().SetFault(c.fault, &error)) << error;
      std::atomic<bool> slow_done{false};
      Call slow;
      std::thread slow_thread([&] {
        slow = c.call(his);
        slow_done = true;
      });
      // The slow call is under way once its request reached the service.
      const bool arrived = WaitForRequest(
          &sim(),
          [](const varno_test::SimRequest& entry) {
            return !entry.fault.empty();
          },
          slow_done);
      EXPECT_TRUE(arrived) << c.what;
      Call fast = his.Business(Request(kFast, data));
      // Ended while the other thread still waits for its answer.
      EXPECT_FALSE(slow_done) << c.what;
      EXPECT_EQ(0, fast.rc) << c.what << ": " << fast.error;
      slow_thread.join();
      EXPECT_EQ(0, slow.rc) << c.what << ": " << slow.error;
    });
  }
}

// Four threads of a HIS that nobody has logged in yet, starting together:
// thread 0's call (or each thread's) needs the login. The organisation login
// is answered slowly, so that every thread comes while it runs.
struct RaceCase {
  const char* what;
  const char* pwd;
  // Thread 0 logs in with `authorization`; the others call once its login
  // reached the service.
  bool behind_explicit_login;
  // The first `settlements` threads settle; the rest post business.
  int settlements;
  bool ok;
  size_t operator_logins;
};

TEST_F(ParallelTest, ThreadsThatNeedALoginAtOnceShareOne) {
  constexpr int kThreads = 4;
  const RaceCase cases[] = {
      {"four business calls", "pw01", false, 0, true, 1},
      {"business calls and settlements", "pw01", false, 2, true, 1},
      {"behind the HIS's own login", "pw01", true, 0, true, 1},
      {"a wrong password", "wrong", false, 0, false, 0},
  };
  for (const RaceCase& c : cases) {
    ASSERT_TRUE(sim().ClearJournal());
    varno_test::SimFault slow_login = Delay(kOrgLogin, "");
    slow_login.delay_ms = 2000;
    ASSERT_TRUE(sim().SetFault(slow_login));
    RunHis([&](const Host& his) {
      ASSERT_EQ("0", his.LoginState());
      std::atomic<int> ready{0};
      std::atomic<bool> never{false};
      std::vector<Call> calls(kThreads);
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          Json::Value data;
          data["thread"] = std::to_string(t);
          const std::string request = Request(kFast, data, "hosp01", c.pwd);
          if (c.behind_explicit_login && t == 0) {
            calls[t] = his.Authorization("hosp01", c.pwd);
            return;
          }
          if (c.behind_explicit_login) {
            EXPECT_TRUE(WaitForRequest(
                &sim(),
                [](const varno_test::SimRequest& entry) {
                  return entry.funid == kOrgLogin;
                },
                never));
          } else {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
          }
          calls[t] =
              t < c.settlements ? his.Settle(request) : his.Business(request);
        });
      }
      for (std::thread& thread : threads) thread.join();
      for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(c.ok ? 0 : -1, calls[t].rc)
            << c.what << " thread " << t << ": " << calls[t].error;
        // Failed alike: the text of the one login.
        EXPECT_EQ(c.ok ? "" : kWrongOrgPassword, calls[t].error)
            << c.what << " thread " << t;
      }
      EXPECT_EQ(c.ok ? "1" : "0", his.LoginState()) << c.what;
    });
    EXPECT_EQ(1u, Journal(kOrgLogin).size()) << c.what;
    const std::vector<varno_test::SimRequest> logins = Journal(kUserLogin);
    ASSERT_EQ(c.operator_logins, logins.size()) << c.what;
    const std::vector<varno_test::SimRequest> business = Journal(kFast);
    const int callers = c.behind_explicit_login ? kThreads - 1 : kThreads;
    EXPECT_EQ(c.ok ? static_cast<size_t>(callers) : 0u, business.size())
        << c.what;
    if (logins.empty()) continue;
    // Every request went out with the authorization code of that login.
    Json::Value reply;
    ASSERT_TRUE(comm::ParseJson(logins[0].reply, &reply)) << logins[0].reply;
    const std::string code = reply["data"]["bkeb20"].asString();
    ASSERT_FALSE(code.empty()) << c.what;
    for (const varno_test::SimRequest& entry : business) {
      if (entry.path == "/settle") {
        const std::string acsign = entry.deciphered["acsign"].asString();
        EXPECT_EQ(code, acsign.substr(acsign.find('#') + 1)) << c.what;
      } else {
        EXPECT_EQ(code, entry.request["bkeb20"].asString()) << c.what;
      }
    }
  }
}

// A dialog that the operator keeps open on one thread (the card-number
// confirmation of a request) holds up no other thread's request.
TEST_F(ParallelTest, AnOpenDialogHoldsUpNoOtherThread) {
  std::string error;
  ASSERT_TRUE(sim().LoadScenarioText(
      ReadFile(std::string(VARNO_FIXTURE_DIR) +
               "/standard/dialogs/scenario.json"),
      &error))
      << error;
  Json::Value settings;
  settings["field_key"] = "dlgkey88";
  WriteManifest(settings);
  const std::string release = dir() + "release";
  Json::Value script;
  script["login"][0][0]["password"]["user"] = "op01";
  script["login"][0][0]["password"]["password"] = "op01pw";
  script["card_confirm"][0]["typed"][0] = "C001";
  script["card_confirm"][0]["hold_until"] = release;
  UseScriptedUi(script);
  Json::Value card;
  card["aaz500"] = "C001";
  card["bke284"] = "01";

  RunHis([&](const Host& his) {
    ASSERT_EQ(0, his.Authorization("counter", "pw").rc);
    std::atomic<bool> held_done{false};
    Call held;
    std::thread held_thread([&] {
      held = his.Business(Request("F09.09.09.09", card, "counter", "pw"));
      held_done = true;
    });
    bool open = false;
    for (int wait = 0; wait < 3000 && !open && !held_done; ++wait) {
      for (const Json::Value& line : UiLog()) open = open || line["held"].asBool();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(open) << "the confirmation never opened: " << held.error;
    const Call fast = his.Business(
        Request("F01.01.01.01", Json::Value(Json::objectValue), "counter",
                "pw"));
    // Ended while the other thread's dialog is still open.
    EXPECT_FALSE(held_done);
    EXPECT_EQ(0, fast.rc) << fast.error;
    std::ofstream(release) << "released";
    held_thread.join();
    EXPECT_EQ(0, held.rc) << held.error;
  });
  EXPECT_EQ(1u, Journal("F09.09.09.09").size());
}

}  // namespace
}  // namespace varno_e2e
