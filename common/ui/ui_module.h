#ifndef COMMON_UI_UI_MODULE_H_
#define COMMON_UI_UI_MODULE_H_

#include <memory>
#include <string>

#include "common/platform/library.h"

namespace comm {

// Loads the UI module `file_name` from the directory of the module that holds
// this code (never the current directory) and looks up its entry point
// `entry`. Nothing is tried without a display. On success sets `library` and
// `*address`; on failure leaves both alone and sets `reason` to a short text
// ("no display", "no UI module (...)", "UI module without entry point (...)").
bool LoadUiModule(const std::string& file_name, const std::string& entry,
                  platform::SharedLibrary* library, void** address,
                  std::string* reason);

// The object that a UI module's factory made, with the module itself, kept
// from the first need until Release(). `Interface` has a virtual destructor;
// the factory is `Interface* (*)(int interface_version)` and gives null for a
// version it was not built for. Caller's thread only.
template <typename Interface>
class UiModuleObject {
 public:
  UiModuleObject() = default;
  ~UiModuleObject() { Release(); }
  UiModuleObject(const UiModuleObject&) = delete;
  UiModuleObject& operator=(const UiModuleObject&) = delete;

  // Loads on the first call; later calls give the same answer without looking
  // again. Null, with `reason` set, when there is no object.
  Interface* Get(const std::string& file_name, const std::string& entry,
                 int interface_version, std::string* reason) {
    if (!tried_) {
      tried_ = true;
      Load(file_name, entry, interface_version);
    }
    if (object_ == nullptr) *reason = reason_;
    return object_.get();
  }

  // The object's code lives in the module: it is deleted before the unload.
  void Release() {
    object_.reset();
    library_.Close();
    tried_ = false;
    reason_.clear();
  }

 private:
  void Load(const std::string& file_name, const std::string& entry,
            int interface_version) {
    void* address = nullptr;
    if (!LoadUiModule(file_name, entry, &library_, &address, &reason_)) return;
    using Factory = Interface* (*)(int);
    Interface* object = reinterpret_cast<Factory>(address)(interface_version);
    if (object == nullptr) {
      reason_ = "UI module of another interface version";
      library_.Close();
      return;
    }
    object_.reset(object);
  }

  platform::SharedLibrary library_;
  std::unique_ptr<Interface> object_;
  bool tried_ = false;
  std::string reason_;
};

}  // namespace comm

#endif  // COMMON_UI_UI_MODULE_H_
