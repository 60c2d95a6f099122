#ifndef STANDARD_SOURCE_AUTH_LOGINGATE_H_
#define STANDARD_SOURCE_AUTH_LOGINGATE_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace varno {

// Lets one login run at a time in the whole library: the organisation and
// operator logins of the exports and the login a request makes on demand.
// A login may show dialogs for minutes, so the gate is held by nothing but
// logins: a thread that needs no login never comes here. A thread that needs
// a login on demand while another one is running does not start one of its
// own; it waits for that one's outcome and takes it. Owned by the manager;
// lives from library load to unload; any thread.
class LoginGate {
 public:
  // What a login leaves behind when it succeeds.
  enum class Grant {
    kOperator,      // an operator's authorization code
    kOrganisation,  // the organisation's data alone (its function list)
  };
  // The login itself; false with a text in `error` (UTF-8).
  using Login = std::function<bool(std::string* error)>;

  LoginGate();
  ~LoginGate();
  LoginGate(const LoginGate&) = delete;
  LoginGate& operator=(const LoginGate&) = delete;

  // A login the HIS asked for: waits until no login runs, then runs `login`
  // as the one that runs, and returns its outcome. A thread that asks again
  // from inside its own login (a callback on the thread of a dialog the
  // login shows) fails at once with kLoginOnThisThread instead of waiting
  // for itself.
  bool Run(Grant grant, const Login& login, std::string* error);

  // A login a request needs: `needed` is asked with the gate's own lock held
  // (so no login starts or ends meanwhile; it must take no lock but brief
  // ones) and true is returned at once when it says no. While another
  // thread's login runs, waits for it: its failure fails this call with the
  // same text, its success is this call's success when it granted an
  // operator authorization; after a login that granted less, `needed` is
  // asked again. When no login runs, runs `login` as Run does.
  bool RunIfNeeded(const std::function<bool()>& needed, const Login& login,
                   std::string* error);

  // Threads waiting for a login's outcome or for their turn; for tests.
  int waiting() const;

  static const char kLoginOnThisThread[];

 private:
  // The outcome of the login that ended last.
  struct Outcome {
    bool ok = false;
    Grant grant = Grant::kOperator;
    std::string error;
  };

  // Runs `login` as the running one; `hold` is locked on entry and on
  // return, unlocked while the login runs.
  bool RunHeld(std::unique_lock<std::mutex>* hold, Grant grant,
               const Login& login, std::string* error);
  // The caller's thread runs the login; `hold` is locked.
  bool OnThisThread() const;

  mutable std::mutex lock_;
  std::condition_variable ended_;
  bool running_ = false;     // guarded by lock_
  std::thread::id runner_;   // guarded by lock_
  uint64_t endedCount_ = 0;  // logins ended; guarded by lock_
  Outcome last_;             // guarded by lock_
  int waiting_ = 0;          // guarded by lock_
};

}  // namespace varno

#endif  // STANDARD_SOURCE_AUTH_LOGINGATE_H_
