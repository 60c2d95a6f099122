#ifndef TESTS_SUPPORT_BUILT_FILE_H_
#define TESTS_SUPPORT_BUILT_FILE_H_

#include <filesystem>
#include <string>
#include <system_error>

namespace varno_test {

// Puts the built file `built` (a library, a program) at `placed`, replacing
// what is there: a symbolic link, or on Windows, where links need a
// privilege, a hard link where the file system allows one and else a copy.
inline void PlaceBuiltFile(const std::string& built,
                           const std::string& placed) {
  std::error_code ignored;
  std::filesystem::remove(placed, ignored);
#ifdef _WIN32
  std::error_code error;
  std::filesystem::create_hard_link(built, placed, error);
  if (error) std::filesystem::copy_file(built, placed);
#else
  std::filesystem::create_symlink(built, placed);
#endif
}

}  // namespace varno_test

#endif  // TESTS_SUPPORT_BUILT_FILE_H_
