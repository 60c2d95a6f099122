#ifndef TESTS_STANDARD_FRAMEWORK_TEST_CONFIG_H_
#define TESTS_STANDARD_FRAMEWORK_TEST_CONFIG_H_

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "common/config/ManagerConfig.h"

namespace varno {
namespace testing {

// Settings of one test over a fresh, empty directory of its own, so no
// manifest of the build tree leaks in and the user file can be written.
class TestConfig {
 public:
  using Values = std::initializer_list<std::pair<std::string, std::string>>;
  TestConfig() : TestConfig(Values()) {}
  explicit TestConfig(Values values) {
    std::random_device random;
    directory_ = std::filesystem::temp_directory_path() /
                 ("varno-servicer-" + std::to_string(random()) + "-" +
                  std::to_string(random()));
    std::filesystem::create_directories(directory_);
    Reload();
    for (const auto& entry : values) Set(entry.first, entry.second);
  }
  ~TestConfig() {
    config_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  TestConfig(const TestConfig&) = delete;
  TestConfig& operator=(const TestConfig&) = delete;

  // Rereads the files, as a restarted process would; in-memory settings are
  // lost.
  void Reload() {
    std::string path = directory_.string() + "/";
    config_ = std::make_unique<comm::config::ManagerConfig>(
        std::u16string(path.begin(), path.end()));
  }
  void Set(const std::string& key, const std::string& value) {
    config_->SetValue(key, Json::Value(value));
  }
  comm::config::ManagerConfig* get() { return config_.get(); }
  const std::filesystem::path& directory() const { return directory_; }

 private:
  std::filesystem::path directory_;
  std::unique_ptr<comm::config::ManagerConfig> config_;
};

}  // namespace testing
}  // namespace varno

#endif  // TESTS_STANDARD_FRAMEWORK_TEST_CONFIG_H_
