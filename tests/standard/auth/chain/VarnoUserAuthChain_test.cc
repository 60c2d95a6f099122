#include "standard/source/auth/chain/VarnoUserAuthChain.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/config/ManagerConfig.h"
#include "common/fingerprint/fingerprint.h"
#include "standard/source/auth/AuthMode.h"
#include "standard/source/framework/VarnoManager.h"
#include "standard/source/net/ServiceDocument.h"

namespace varno {
namespace {

// What a chain is made of, first item first.
std::vector<std::string> Kinds(const ChainItem* item) {
  std::vector<std::string> kinds;
  for (; item != nullptr; item = item->next()) {
    if (dynamic_cast<const VarnoUserAuthPwd*>(item) != nullptr) {
      kinds.push_back("password");
    } else if (dynamic_cast<const VarnoUserAuthReadCard*>(item) != nullptr) {
      kinds.push_back("card");
    } else {
      kinds.push_back("other");
    }
  }
  return kinds;
}

struct BuildCase {
  std::string mode;
  std::vector<std::string> steps;
};

class ChainBuildTest : public ::testing::TestWithParam<BuildCase> {
 protected:
  // Settings from an empty directory: nothing here reaches a service.
  comm::config::ManagerConfig config_{u"/nonexistent-varno-dir/"};
  VarnoManager manager_{nullptr, nullptr, config_};
};

TEST_P(ChainBuildTest, PasswordComesBeforeCard) {
  const BuildCase& c = GetParam();
  AuthMode mode(c.mode);
  VarnoUserAuthChainBuilder builder(mode, manager_.servicer());
  std::unique_ptr<ChainItem> chain = builder.Build();
  EXPECT_EQ(c.steps, Kinds(chain.get())) << c.mode;
  for (const ChainItem* item = chain.get(); item != nullptr;
       item = item->next()) {
    auto* step = dynamic_cast<const VarnoUserAuthChainItem*>(item);
    ASSERT_NE(nullptr, step);
    // The typed link and the owning link are the same chain.
    EXPECT_EQ(item->next(), step->next_step());
  }
  // The login request the steps fill names the terminal from the start.
  EXPECT_EQ(comm::GetTerminalId(), builder.request().DataText("bke728"));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ChainBuildTest,
    ::testing::Values(BuildCase{"A10000000", {"password"}},
                      BuildCase{"A01000000", {"card"}},
                      BuildCase{"A11000000", {"password", "card"}},
                      BuildCase{"B11000000", {"password", "card"}},
                      BuildCase{"B11100000", {"password", "card"}},
                      BuildCase{"A00100000", {}},
                      BuildCase{"B00000000", {}}));

}  // namespace
}  // namespace varno
