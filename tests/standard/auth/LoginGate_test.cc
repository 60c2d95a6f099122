#include "standard/source/auth/LoginGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace varno {
namespace {

// A login that runs until the test lets it end, so that other threads can
// be made to arrive while it runs.
class HeldLogin {
 public:
  // What the login does once let go: its outcome, and the state it leaves.
  explicit HeldLogin(std::function<bool(std::string*)> outcome)
      : outcome_(std::move(outcome)) {}

  bool operator()(std::string* error) {
    std::unique_lock<std::mutex> hold(lock_);
    started_ = true;
    changed_.notify_all();
    changed_.wait(hold, [this] { return released_; });
    return outcome_(error);
  }
  void WaitUntilStarted() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return started_; });
  }
  void Release() {
    std::lock_guard<std::mutex> hold(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::function<bool(std::string*)> outcome_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool started_ = false;
  bool released_ = false;
};

// Until `count` threads wait at the gate, or `done` of them came back
// without waiting (which the assertions afterwards report).
void WaitForWaiters(const LoginGate& gate, int count,
                    const std::atomic<int>& done) {
  while (gate.waiting() + done.load() < count) std::this_thread::yield();
}

struct Result {
  bool ok = false;
  std::string error;
};

// Threads that need a login on demand while another thread's login runs,
// as a request of each of them would: the login they would run themselves
// counts its runs.
struct WaiterCase {
  const char* what;
  LoginGate::Grant grant;  // of the login that runs first
  bool first_succeeds;
  // What every waiter gets, and how many logins ran in all.
  bool waiters_ok;
  std::string waiters_error;
  int logins;
};

void PrintTo(const WaiterCase& c, std::ostream* out) { *out << c.what; }

class LoginGateWaiters : public ::testing::TestWithParam<WaiterCase> {};

TEST_P(LoginGateWaiters, TakeTheOutcomeOfTheRunningLogin) {
  const WaiterCase& c = GetParam();
  constexpr int kWaiters = 3;
  LoginGate gate;
  std::atomic<bool> logged_in{false};
  std::atomic<int> logins{0};
  HeldLogin first([&](std::string* error) {
    ++logins;
    if (!c.first_succeeds) {
      *error = "refused";
      return false;
    }
    if (c.grant == LoginGate::Grant::kOperator) logged_in = true;
    return true;
  });
  Result first_result;
  std::thread runner([&] {
    first_result.ok = gate.Run(
        c.grant, [&](std::string* error) { return first(error); },
        &first_result.error);
  });
  first.WaitUntilStarted();

  std::vector<Result> results(kWaiters);
  std::vector<std::thread> waiters;
  std::atomic<int> done{0};
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      results[i].ok = gate.RunIfNeeded([&] { return !logged_in; },
                                       [&](std::string*) {
                                         ++logins;
                                         logged_in = true;
                                         return true;
                                       },
                                       &results[i].error);
      ++done;
    });
  }
  WaitForWaiters(gate, kWaiters, done);
  first.Release();
  runner.join();
  for (std::thread& waiter : waiters) waiter.join();

  EXPECT_EQ(c.first_succeeds, first_result.ok) << c.what;
  for (const Result& result : results) {
    EXPECT_EQ(c.waiters_ok, result.ok) << c.what;
    EXPECT_EQ(c.waiters_error, result.error) << c.what;
  }
  EXPECT_EQ(c.logins, logins.load()) << c.what;
  EXPECT_EQ(0, gate.waiting()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, LoginGateWaiters,
    ::testing::Values(
        // The operator logged in once serves every waiting request.
        WaiterCase{"operator login succeeds", LoginGate::Grant::kOperator, true,
                   true, "", 1},
        // A refused login is refused for every request that waited for it,
        // with its text, and nobody tries again meanwhile.
        WaiterCase{"operator login fails", LoginGate::Grant::kOperator, false,
                   false, "refused", 1},
        WaiterCase{"organisation login fails", LoginGate::Grant::kOrganisation,
                   false, false, "refused", 1},
        // The organisation's function list logs no operator in: one of the
        // waiters logs in afterwards, and the others take its outcome.
        WaiterCase{"organisation login succeeds",
                   LoginGate::Grant::kOrganisation, true, true, "", 2}));

TEST(LoginGate, AnExplicitLoginRunsAfterTheRunningOneEnds) {
  LoginGate gate;
  std::vector<std::string> order;
  std::mutex order_lock;
  auto note = [&](const std::string& what) {
    std::lock_guard<std::mutex> hold(order_lock);
    order.push_back(what);
  };
  HeldLogin first([&](std::string*) {
    note("first ends");
    return true;
  });
  std::string error;
  std::thread runner([&] {
    gate.Run(
        LoginGate::Grant::kOperator, [&](std::string* e) { return first(e); },
        &error);
  });
  first.WaitUntilStarted();
  bool second_ok = false;
  std::string second_error;
  std::atomic<int> done{0};
  std::thread second([&] {
    second_ok = gate.Run(
        LoginGate::Grant::kOperator,
        [&](std::string* e) {
          note("second runs");
          *e = "second refused";
          return false;
        },
        &second_error);
    ++done;
  });
  WaitForWaiters(gate, 1, done);
  first.Release();
  runner.join();
  second.join();
  // Its own outcome, not the first one's.
  EXPECT_FALSE(second_ok);
  EXPECT_EQ("second refused", second_error);
  EXPECT_EQ((std::vector<std::string>{"first ends", "second runs"}), order);
}

TEST(LoginGate, NoLoginWhenNoneIsNeeded) {
  LoginGate gate;
  bool ran = false;
  std::string error;
  EXPECT_TRUE(gate.RunIfNeeded([] { return false; },
                               [&](std::string*) {
                                 ran = true;
                                 return true;
                               },
                               &error));
  EXPECT_FALSE(ran);
}

// A dialog of the login may call back into the library on the login's own
// thread; a login asked for there must not wait for the one around it.
TEST(LoginGate, ALoginAskedForInsideALoginFailsAtOnce) {
  LoginGate gate;
  Result on_demand;
  Result explicit_login;
  std::string error;
  EXPECT_TRUE(gate.Run(
      LoginGate::Grant::kOperator,
      [&](std::string*) {
        on_demand.ok = gate.RunIfNeeded([] { return true; },
                                        [](std::string*) { return true; },
                                        &on_demand.error);
        explicit_login.ok = gate.Run(
            LoginGate::Grant::kOperator, [](std::string*) { return true; },
            &explicit_login.error);
        return true;
      },
      &error));
  EXPECT_FALSE(on_demand.ok);
  EXPECT_EQ(LoginGate::kLoginOnThisThread, on_demand.error);
  EXPECT_FALSE(explicit_login.ok);
  EXPECT_EQ(LoginGate::kLoginOnThisThread, explicit_login.error);
}

TEST(LoginGate, ALoginThatThrowsEndsForItsWaitersWithItsText) {
  LoginGate gate;
  HeldLogin first(
      [](std::string*) -> bool { throw std::runtime_error("bad conversion"); });
  bool thrown = false;
  std::thread runner([&] {
    std::string error;
    try {
      gate.Run(
          LoginGate::Grant::kOperator, [&](std::string* e) { return first(e); },
          &error);
    } catch (const std::runtime_error&) {
      thrown = true;
    }
  });
  first.WaitUntilStarted();
  Result waiter;
  std::atomic<int> done{0};
  std::thread waiting([&] {
    waiter.ok = gate.RunIfNeeded(
        [] { return true; }, [](std::string*) { return true; }, &waiter.error);
    ++done;
  });
  WaitForWaiters(gate, 1, done);
  first.Release();
  runner.join();
  waiting.join();
  EXPECT_TRUE(thrown);
  EXPECT_FALSE(waiter.ok);
  EXPECT_EQ("bad conversion", waiter.error);
  // The gate is free again.
  std::string error;
  EXPECT_TRUE(gate.Run(
      LoginGate::Grant::kOperator, [](std::string*) { return true; }, &error));
}

}  // namespace
}  // namespace varno
