#ifndef COMMON_UI_DIALOGS_HOLDER_H_
#define COMMON_UI_DIALOGS_HOLDER_H_

#include <atomic>
#include <memory>
#include <mutex>

namespace comm {
namespace ui {

// Holds a library's dialogs object: made by `make` on the first Get() and
// kept until Release(); a test may put an object of its own in front. Meant
// to be a global of the library, which is ready before any of the
// library's code runs and outlives its unload. Any thread.
template <typename Interface>
class DialogsHolder {
 public:
  using Make = std::unique_ptr<Interface> (*)();

  constexpr explicit DialogsHolder(Make make) : make_(make) {}
  DialogsHolder(const DialogsHolder&) = delete;
  DialogsHolder& operator=(const DialogsHolder&) = delete;

  // Never null when `make` never gives null. Once the object exists no lock
  // is taken: a dialog asks for the dialogs again from inside a dialog.
  Interface* Get() {
    if (Interface* testing = testing_.load()) return testing;
    if (Interface* object = object_.load()) return object;
    std::lock_guard<std::mutex> lock(mutex_);
    if (object_.load() == nullptr) object_.store(make_().release());
    return object_.load();
  }

  // Deletes the object, outside the lock (its end may wait for a dialog);
  // the next Get() makes another.
  void Release() {
    Interface* object = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      object = object_.exchange(nullptr);
    }
    delete object;
  }

  // `object` (null: none) must outlive its use.
  void SetForTesting(Interface* object) { testing_.store(object); }

 private:
  const Make make_;
  std::mutex mutex_;
  // Not a smart pointer, so that nothing is deleted behind Release()'s back.
  std::atomic<Interface*> object_{nullptr};
  std::atomic<Interface*> testing_{nullptr};
};

}  // namespace ui
}  // namespace comm

#endif  // COMMON_UI_DIALOGS_HOLDER_H_
