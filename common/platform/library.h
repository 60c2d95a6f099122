#ifndef COMMON_PLATFORM_LIBRARY_H_
#define COMMON_PLATFORM_LIBRARY_H_

#include <string>

// The file name of the shared library NAME (a string literal) on this
// system: "libNAME.so" on Linux, "NAME.dll" on Windows. A macro, and the one
// place that tells the two apart, so that the names stay compile-time
// constants beside the other texts of their callers.
//
// VARNO_LIBRARY_CALL marks the type of a function looked up in such a
// library: the system's standard convention, stdcall on Windows (it differs
// from the default only on 32-bit Windows, where the callee removes its
// arguments).
#if defined(_WIN32)
#define VARNO_LIBRARY_FILE(name) name ".dll"
#define VARNO_LIBRARY_CALL __stdcall
#else
#define VARNO_LIBRARY_FILE(name) "lib" name ".so"
#define VARNO_LIBRARY_CALL
#endif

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

// Keeps the shared library that holds `address` loaded for the rest of the
// process, however often whoever loaded it unloads it: for a library that
// keeps process-wide state it never frees, which would otherwise be lost
// with every unload. Nothing to do, and true, when the address lies in the
// module that holds this code (a library linked in statically goes with
// it). False when no module holds the address.
bool KeepLibraryLoaded(const void* address);

// Whether code may be loaded from `path`, a folder or a library in one,
// trusting nobody but the system's administrator and the running user: an
// absolute path, owned by root or by the user this process runs as, that
// neither its group nor other users may write. False, with the reason,
// otherwise (a path that cannot be looked at included). Looks at `path`
// alone, after links; the folders above it are the administrator's.
bool SafeToLoadFrom(const std::string& path, std::string* reason);

// The folder, with a trailing "/", where a site puts the card-reader
// libraries it gets from their makers: outside every package, so that no
// package's files are touched. Empty where the system has no such place.
std::string DefaultReaderDirectory();

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_LIBRARY_H_
