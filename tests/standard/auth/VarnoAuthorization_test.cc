#include "standard/source/auth/VarnoAuthorization.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "standard/source/framework/VarnoManager.h"
#include "standard/source/interceptor/ServiceInterceptor.h"
#include "standard/source/net/ServiceDocument.h"
#include "standard/source/net/Servicer.h"
#include "standard/source/util/CertificateBridge.h"

namespace varno {
namespace {

// One pair of version texts and whether the installed one counts as out of date.
struct VersionCase {
  std::string installed;
  std::string service;
  bool expired;
};

class VersionRuleTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionRuleTest, DecidesWhetherTheLibraryIsOutOfDate) {
  const VersionCase& c = GetParam();
  EXPECT_EQ(c.expired,
            VarnoAuthorization::IsVersionExpired(c.installed, c.service))
      << "installed " << c.installed << " service " << c.service;
}

// Each piece is compared as a number, so 1.2.10 is newer than 1.2.3 and 1.10.0 is newer than
// 1.9.99. "v1..2.4" reads as 1.2.4, as the ReadVersion rows show.
INSTANTIATE_TEST_SUITE_P(
    Pairs, VersionRuleTest,
    ::testing::Values(
        VersionCase{"v1.2.3", "v1.2.10", true},
        VersionCase{"v1.10.0", "v1.9.99", false},
        VersionCase{"v1.2.3", "v1.2.3", false},
        VersionCase{"v2.0.0", "v1.999.999", false},
        VersionCase{"v1.2.3", "v1..2.4", true},
        // An installed version that cannot be read is always out of date.
        VersionCase{"1.2.3", "v0.0.1", true},
        VersionCase{"1.2.3", "", true},
        VersionCase{"", "", true},
        VersionCase{"v1.2", "v0.0.0", true},
        VersionCase{"v1.2.3.4", "v0.0.0", true},
        VersionCase{"v1.-2.3", "v0.0.0", true},
        // A service version that cannot be read never makes it out of date.
        VersionCase{"v0.0.1", "", false},
        VersionCase{"v0.0.1", "9.9.9", false},
        VersionCase{"v0.0.1", "v9.9", false},
        VersionCase{"v0.0.1", "v-1.0.0", false},
        // Pieces are read by their leading digits.
        VersionCase{"v1.2.3beta", "v1.2.3", false},
        VersionCase{"v1.2.x", "v1.2.1", true},
        VersionCase{"v 1.2.3", "v1.2.3", false}));

// Input text, whether it reads, and the packed number expected when it does.
struct ReadCase {
  std::string text;
  bool readable;
  long long number;
};

class ReadVersionTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadVersionTest, ReadsThreePieces) {
  const ReadCase& c = GetParam();
  // -7 is a value no successful read produces.
  long long number = -7;
  EXPECT_EQ(c.readable, VarnoAuthorization::ReadVersion(c.text, &number))
      << c.text;
  if (c.readable) {
    EXPECT_EQ(c.number, number) << c.text;
  }
}

// The rows show that the text must start with a lowercase "v", empty pieces are skipped, and
// exactly three pieces are needed. The number is major*1000000 + minor*1000 + patch: v1.2.3 gives
// 1002003 and v+4.0.1 gives 4000001. A piece with no leading digits reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadVersionTest,
    ::testing::Values(ReadCase{"v1.2.3", true, 1002003},
                      ReadCase{"v1..2.3", true, 1002003},
                      ReadCase{".v1.2.3", false, 0},
                      ReadCase{"v.1.2.3.", true, 1002003},
                      ReadCase{"vx.y.z", true, 0},
                      ReadCase{"v+4.0.1", true, 4000001},
                      ReadCase{"V1.2.3", false, 0},
                      ReadCase{"v1.2", false, 0},
                      ReadCase{"v", false, 0}));

// An authorization object wired to a manager as the library wires it, with
// settings from an empty directory (every setting at its default), so no
// request ever leaves the process.
class AuthorizationTest : public ::testing::Test {
 protected:
  // The authorization object is passed to the manager for both of its first two parameters and
  // then attached to the manager's servicer. The function list is narrowed to one funid, and the
  // default bridge points at bridge_.
  AuthorizationTest()
      : config_(u"/nonexistent-varno-dir/") {
    manager_ = std::make_unique<VarnoManager>(&authorization_, &authorization_,
                                              config_);
    authorization_.AttachServicer(manager_->servicer());
    authorization_.set_manager(manager_.get());
    VarnoAuthorization::SetFunctionListForTesting({"F01.00.00.01"});
    VarnoUtil::CertificateBridge::SetDefaultForTesting(&bridge_);
  }
  ~AuthorizationTest() override {
    VarnoAuthorization::SetFunctionListForTesting({});
    VarnoUtil::CertificateBridge::SetDefaultForTesting(nullptr);
  }

  // Builds a minimal request carrying only funid and data.bke284, the fields the check reads.
  static ServiceDocument Request(const std::string& funid,
                                 const std::string& bke284) {
    ServiceDocument document;
    document.root()["funid"] = funid;
    document.root()["data"]["bke284"] = bke284;
    return document;
  }

  comm::config::ManagerConfig config_;
  // What the stand-in certificate library answers, and the clock it runs
  // by; by default it refuses.
  int library_result_ = -1;
  std::string library_answer_ = "no certificate library in this test";
  uint64_t now_ = 0;
  // Stands in for the certificate library, which is not loaded here.
  VarnoUtil::CertificateBridge bridge_{
      [this](const std::string&, const std::string&, std::string* answer) {
        *answer = library_answer_;
        // The answer text is set before returning, so a refusal can be checked by its text.
        return library_result_;
      },
      [this] { return now_; }};
  // Declared before the authorization object, as the library orders them:
  // the servicer outlives the interceptor that the authorization detaches
  // from it. Made once the authorization object exists.
  std::unique_ptr<VarnoManager> manager_;
  VarnoAuthorization authorization_;
};

// The card check reads a card reader that this test does not provide; it
// fails with the reader's text.
const char kAnyError[] = "<any error text>";

// One row: funid, proof kind, whether the manager refuses electronic certificates, and the
// expected outcome and error text, or kAnyError for any non-empty text.
struct CheckCase {
  std::string funid;
  std::string bke284;
  bool ec_refused;
  bool allowed;
  std::string error;
};

class CheckRequestTest : public AuthorizationTest,
                         public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckRequestTest, FollowsListAndIdentityProofKind) {
  const CheckCase& c = GetParam();
  manager_->set_ecRefused(c.ec_refused);
  ServiceDocument request = Request(c.funid, c.bke284);
  std::string error;
  EXPECT_EQ(c.allowed, authorization_.CheckRequest(&request, &error));
  if (c.error == kAnyError) {
    EXPECT_FALSE(error.empty());
  } else {
    EXPECT_EQ(c.error, error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CheckRequestTest,
    ::testing::Values(
        // A permitted function passes whatever the proof kind says.
        CheckCase{"F01.00.00.01", "03", false, true, ""},
        CheckCase{"F01.00.00.01", "", false, true, ""},
        CheckCase{"F09.00.00.09", "20", false, true, ""},
        CheckCase{"F09.00.00.09", "03", false, false,
                  "unidentify column[bke284] (the request's data.bke284 is "
                  "\"03\": \"01\" or none for the insurance card, \"02\" or "
                  "\"06\" for an "
                  "electronic certificate, \"20\" for neither, or a funid "
                  "from the organisation's function list)"},
        CheckCase{"F09.00.00.09", "2", false, false,
                  "unidentify column[bke284] (the request's data.bke284 is "
                  "\"2\": \"01\" or none for the insurance card, \"02\" or "
                  "\"06\" for an "
                  "electronic certificate, \"20\" for neither, or a funid "
                  "from the organisation's function list)"},
        CheckCase{"F09.00.00.09", "02", true, false,
                  "Do not support electronic decoder~!"},
        CheckCase{"F09.00.00.09", "06", true, false,
                  "Do not support electronic decoder~!"},
        CheckCase{"F09.00.00.09", "02", false, false,
                  "no certificate library in this test"},
        CheckCase{"F09.00.00.09", "", false, false, kAnyError},
        CheckCase{"F09.00.00.09", "01", false, false, kAnyError}));

// FunctionList returns exactly what the fixture's constructor installed.
TEST_F(AuthorizationTest, FunctionListIsTheTestedSet) {
  EXPECT_EQ(std::set<std::string>{"F01.00.00.01"},
            VarnoAuthorization::FunctionList());
}

// With the library refusing, both the funid used as a reset request below and an ordinary one fail
// to decode. Both still copy the manager's organisation code, and the certificate time stays 0.
// Clearing the then empty cache reports success.
TEST_F(AuthorizationTest, CertificateStepCopiesTheOrganisationCode) {
  manager_->set_orgCode("ORG0001");
  for (const char* funid : {"yb04.07.01.04", "F09.00.00.09"}) {
    ServiceDocument request = Request(funid, "02");
    std::string error;
    EXPECT_FALSE(
        authorization_.DecodeCertificate(manager_.get(), &request, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ("ORG0001", authorization_.org_code());
    EXPECT_EQ(0, authorization_.certificate_time());
  }
  EXPECT_TRUE(authorization_.ClearCertificateCache());
}

TEST_F(AuthorizationTest, OnlyASuccessfulResetStepClearsTheCache) {
  const std::string id_no = "350102199001011234";
  library_result_ = 0;
  // Library result 0 with this answer makes decoding succeed. The idNo matches the aac002 given
  // below.
  library_answer_ = R"({"flag":"1","data":{"idNo":")" + id_no +
                    R"(","ecToken":"TOK"}})";
  now_ = 5000;
  ServiceDocument first = Request("F09.00.00.09", "02");
  first.root()["data"]["bkz543"] = "EC001";
  first.root()["data"]["aac002"] = id_no;
  std::string error;
  ASSERT_TRUE(authorization_.DecodeCertificate(manager_.get(), &first, &error))
      << error;
  // A successful decode stamps the cache with the bridge clock, here 5000.
  ASSERT_EQ(5000, authorization_.certificate_time());

  // A reset request whose own decoding fails leaves the cache alone.
  library_result_ = -1;
  library_answer_ = "certificate refused";
  ServiceDocument failing = Request("yb04.07.01.04", "02");
  failing.root()["data"]["bkz543"] = "EC002";
  EXPECT_FALSE(
      authorization_.DecodeCertificate(manager_.get(), &failing, &error));
  EXPECT_EQ("certificate refused", error);
  EXPECT_EQ(5000, authorization_.certificate_time());

  // The same request, already decoded by the HIS, succeeds and clears it.
  ServiceDocument decoded = Request("yb04.07.01.04", "02");
  decoded.root()["data"]["bkz543"] = "EC002";
  decoded.root()["data"]["ecToken"] = "TOK-2";
  EXPECT_TRUE(
      authorization_.DecodeCertificate(manager_.get(), &decoded, &error));
  EXPECT_EQ(0, authorization_.certificate_time());
}

// A second AttachServicer must leave the servicer's delegate pointing at the object's current
// interceptor.
TEST_F(AuthorizationTest, InterceptorIsTheServicersDelegate) {
  ServiceInterceptor* first = authorization_.interceptor();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, manager_->servicer()->delegate());
  authorization_.AttachServicer(manager_->servicer());
  EXPECT_NE(nullptr, authorization_.interceptor());
  EXPECT_EQ(authorization_.interceptor(), manager_->servicer()->delegate());
}

// The manager gets null for both authorization roles. Leaving the inner scope destroys the
// authorization, which must reset the servicer's delegate to null.
TEST(VarnoAuthorization, DestructionDetachesTheInterceptor) {
  comm::config::ManagerConfig config(u"/nonexistent-varno-dir/");
  VarnoManager manager(nullptr, nullptr, config);
  {
    VarnoAuthorization authorization;
    authorization.AttachServicer(manager.servicer());
    EXPECT_NE(nullptr, manager.servicer()->delegate());
  }
  EXPECT_EQ(nullptr, manager.servicer()->delegate());
}

// With no manager set, Login, LoginOrg and Confirm each return false with a non-empty error text.
TEST(VarnoAuthorization, FailsWithATextWhenNotAttached) {
  VarnoAuthorization authorization;
  std::string error;
  EXPECT_FALSE(authorization.Login("org", "pwd", &error));
  EXPECT_FALSE(error.empty());
  error.clear();
  std::string mode;
  EXPECT_FALSE(authorization.LoginOrg("org", "pwd", &mode, &error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(authorization.Confirm("123", &error));
  EXPECT_FALSE(error.empty());
}

// The locale of this program is GBK (see the test registration).
TEST(VarnoAuthorization, ServiceTextConversionFollowsTheLocale) {
  VarnoAuthorization authorization;
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
  const std::string gbk = "\xD6\xD0\xCE\xC4";
  // ToServiceText turns local GBK text into UTF-8 and FromServiceText reverses it. Plain ASCII
  // passes through unchanged.
  EXPECT_EQ(utf8, authorization.ToServiceText(gbk));
  EXPECT_EQ(gbk, authorization.FromServiceText(utf8));
  EXPECT_EQ("plain", authorization.FromServiceText("plain"));
  // Text that does not convert throws comm::ConversionError instead of returning a result.
  EXPECT_THROW(authorization.FromServiceText("\xC3("), comm::ConversionError);
}

}  // namespace
}  // namespace varno
