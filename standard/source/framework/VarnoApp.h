#ifndef STANDARD_SOURCE_FRAMEWORK_VARNOAPP_H_
#define STANDARD_SOURCE_FRAMEWORK_VARNOAPP_H_

#include <memory>

namespace varno {

class VarnoAuthorization;
class VarnoManager;

// The application object of the library: sets logging up and owns the
// authorization object and the manager (which owns the servicer). Built by
// the first exported call and torn down when the library is unloaded (or the
// process ends), in the reverse order. Building it never fails the host and
// touches neither the network nor a display. Caller's thread only.
class VarnoApp {
 public:
  // The one instance, built on first use.
  static VarnoApp& Get();

  VarnoApp(const VarnoApp&) = delete;
  VarnoApp& operator=(const VarnoApp&) = delete;

  VarnoManager* manager() const { return manager_.get(); }
  VarnoAuthorization* authorization() const { return authorization_.get(); }

 private:
  VarnoApp();
  ~VarnoApp();

  std::unique_ptr<VarnoManager> manager_;
  std::unique_ptr<VarnoAuthorization> authorization_;
};

}  // namespace varno

#endif  // STANDARD_SOURCE_FRAMEWORK_VARNOAPP_H_
