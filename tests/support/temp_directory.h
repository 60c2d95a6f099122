#ifndef TESTS_SUPPORT_TEMP_DIRECTORY_H_
#define TESTS_SUPPORT_TEMP_DIRECTORY_H_

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace varno_test {

// Makes a fresh directory "PREFIX-XXXXXX" in the system's temporary folder
// and gives its path, or an empty path when none could be made.
inline std::filesystem::path MakeTemporaryDirectory(const std::string& prefix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
#ifdef _WIN32
  // No mkdtemp there: names are drawn until one is new.
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = pattern.size() - 6; i < pattern.size(); ++i) {
      pattern[i] = kLetters[random() % (sizeof(kLetters) - 1)];
    }
    std::error_code error;
    if (std::filesystem::create_directory(pattern, error)) return pattern;
    if (error) return std::filesystem::path();
  }
  return std::filesystem::path();
#else
  if (mkdtemp(pattern.data()) == nullptr) return std::filesystem::path();
  return pattern;
#endif
}

// A fresh directory in the system's temporary folder, removed with all it
// holds when the object goes. The path is empty when none could be made.
class TempDirectory {
 public:
  explicit TempDirectory(const std::string& prefix)
      : path_(MakeTemporaryDirectory(prefix)) {}
  ~TempDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace varno_test

#endif  // TESTS_SUPPORT_TEMP_DIRECTORY_H_
