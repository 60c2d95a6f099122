// The proxy the settings make for the main service: its address and time
// limit come from the configuration it was made from.
#include "common/configured/configured.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "common/http/HttpClientProxy.h"

namespace comm {
namespace {

const char kMalformedUrl[] = "URL using bad/illegal format or missing URL";
const char kCouldNotConnect[] = "Couldn't connect to server";

bool StartsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

// A configuration in a directory of its own, so tests never share one.
class ConfiguredProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    directory_ = std::filesystem::temp_directory_path() /
                 ("varno-proxy-" + std::to_string(random()));
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::unique_ptr<config::ManagerConfig> Config(const std::string& manifest) {
    std::ofstream(directory_ / "manifest.json") << manifest;
    return std::make_unique<config::ManagerConfig>(
        AnsiToWide(directory_.string() + "/"));
  }

  std::filesystem::path directory_;
};

// The XML flag shows only on the wire; the servicer's tests see it there.
TEST_F(ConfiguredProxy, TakesTheUrlFromTheConfiguration) {
  struct Case {
    std::string manifest;
    std::string error;
  };
  const Case cases[] = {
      {"{\"main_url\":\"http://127.0.0.1:1/\",\"xml_format\":\"1\"}",
       kCouldNotConnect},
      {"{\"xml_format\":\"1\"}", kMalformedUrl},
      // An unusable time limit falls back to the default.
      {"{\"main_url\":\"http://127.0.0.1:1/\",\"timeout\":\"-1\"}",
       kCouldNotConnect},
  };
  for (const Case& c : cases) {
    auto config = Config(c.manifest);
    HttpClientProxy proxy(ForMain(*config), nullptr);
    config.reset();  // read at construction, not needed afterwards
    std::string error;
    EXPECT_EQ("", proxy.Post("{}", &error)) << c.manifest;
    EXPECT_TRUE(StartsWith(error, c.error)) << c.manifest << ": " << error;
  }
}

}  // namespace
}  // namespace comm
