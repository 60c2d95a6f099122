#ifndef COMMON_PLATFORM_LIBRARY_H_
#define COMMON_PLATFORM_LIBRARY_H_

#include <string>

namespace comm {
namespace platform {

// Owns one handle of a shared library loaded at run time; closing it is the
// destructor's job. Move-only. Caller's thread only.
class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Loads the library at `path` with all its symbols resolved now and kept
  // local to it. Give a full path: a bare name would be searched for by the
  // system. On failure returns false, leaves `library` as it was and sets
  // `error` to the loader's text.
  static bool Open(const std::string& path, SharedLibrary* library,
                   std::string* error);

  bool is_open() const { return handle_ != nullptr; }

  // Address of the exported symbol `name`; null with `error` set when the
  // library is not open or has no such symbol.
  void* Symbol(const std::string& name, std::string* error) const;

  // Unloads now; harmless when nothing is open.
  void Close();

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}

  void* handle_ = nullptr;
};

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_LIBRARY_H_
