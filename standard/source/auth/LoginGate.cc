#include "standard/source/auth/LoginGate.h"

#include <glog/logging.h>

#include <exception>
#include <mutex>
#include <string>

namespace varno {

const char LoginGate::kLoginOnThisThread[] =
    "a login is already running on this thread";

LoginGate::LoginGate() = default;

LoginGate::~LoginGate() = default;

bool LoginGate::OnThisThread() const {
  return running_ && runner_ == std::this_thread::get_id();
}

bool LoginGate::Run(Grant grant, const Login& login, std::string* error) {
  std::unique_lock<std::mutex> hold(lock_);
  if (OnThisThread()) {
    *error = kLoginOnThisThread;
    return false;
  }
  ++waiting_;
  ended_.wait(hold, [this] { return !running_; });
  --waiting_;
  return RunHeld(&hold, grant, login, error);
}

bool LoginGate::RunIfNeeded(const std::function<bool()>& needed,
                            const Login& login, std::string* error) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (!needed()) return true;
    if (!running_) break;
    if (OnThisThread()) {
      *error = kLoginOnThisThread;
      return false;
    }
    // The outcome this thread waits for is that of the login running now:
    // the first to end from here on.
    const uint64_t awaited = endedCount_ + 1;
    LOG(INFO) << "waiting for the login of another thread";
    ++waiting_;
    ended_.wait(hold, [&] { return endedCount_ >= awaited; });
    --waiting_;
    // Woken after a later login ended too: the outcome waited for is gone,
    // and the need is asked again.
    if (endedCount_ != awaited) continue;
    if (!last_.ok) {
      *error = last_.error;
      return false;
    }
    if (last_.grant == Grant::kOperator) return true;
  }
  return RunHeld(&hold, Grant::kOperator, login, error);
}

bool LoginGate::RunHeld(std::unique_lock<std::mutex>* hold, Grant grant,
                        const Login& login, std::string* error) {
  running_ = true;
  runner_ = std::this_thread::get_id();
  hold->unlock();
  Outcome outcome;
  outcome.grant = grant;
  // Whatever the login does, its end is announced: a thread waiting for it
  // must never wait for ever.
  struct Announce {
    LoginGate* gate;
    std::unique_lock<std::mutex>* hold;
    Outcome* outcome;
    ~Announce() {
      hold->lock();
      gate->running_ = false;
      gate->runner_ = std::thread::id();
      ++gate->endedCount_;
      gate->last_ = *outcome;
      gate->ended_.notify_all();
    }
  } announce{this, hold, &outcome};
  try {
    outcome.ok = login(&outcome.error);
  } catch (const std::exception& e) {
    outcome.error = e.what();
    throw;
  } catch (...) {
    outcome.error = "unexpected failure";
    throw;
  }
  if (!outcome.ok) *error = outcome.error;
  return outcome.ok;
}

int LoginGate::waiting() const {
  std::lock_guard<std::mutex> hold(lock_);
  return waiting_;
}

}  // namespace varno
