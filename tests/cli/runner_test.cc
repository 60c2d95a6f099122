/*
 * Tests the step runner against fake library exports. The fixture points the global `fake` at its
 * own FakeLibrary, and each fake records its name and inputs there and answers with the code,
 * output or error set there. Tests build Steps, set RunOptions, run them through a fresh Runner
 * over the fake export table, and compare the printed report, the calls made and the inputs the
 * fakes saw. Options control the result size, the buffer size, text conversion and whether later
 * steps run after a failure.
 */
#include "cli/runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/platform/codepage.h"

namespace varno {
namespace cli {
namespace {

// What the fake exports saw and what they answer. The runner is the HIS
// here; these stand in for the library.
struct FakeLibrary {
  // Export names in call order; each fake appends its own name once per call, so tests can compare
  // the whole list.
  std::vector<std::string> calls;
  // Replaced, not appended, on each call, so it holds only the inputs of the last call that
  // records them.
  std::vector<std::string> inputs;
  // The size argument last passed to business_handle or settle_handle, so tests can see what the
  // runner handed on.
  int result_size = 0;
  // Returned by the fakes that answer through Answer; zero selects `output`, anything else selects
  // `error`.
  int code = 0;
  std::string output;
  std::string error;
  // Bytes written into the first output, ignoring the text above, to
  // imitate a library that writes more than it should.
  size_t overrun = 0;
};
// A global because the exports are plain function pointers with no context argument; the fixture
// sets it on construction and clears it on destruction.
FakeLibrary* fake = nullptr;

// With `overrun` set, fills `out` with that many 'x' bytes and no terminator, leaving `error`
// alone. Otherwise it copies `output` with its terminator into `out` on success, or `error` into
// `error` on failure. Example: code -1 and error "Login failed" put 13 bytes into the error
// buffer.
int Answer(char* out, char* error) {
  if (fake->overrun > 0) {
    std::memset(out, 'x', fake->overrun);
    return fake->code;
  }
  // The null checks let a fake with no result buffer (FakeAuthorization) or no error buffer
  // (FakeLoginState) share this answer.
  if (fake->code == 0 && out != nullptr) {
    std::memcpy(out, fake->output.c_str(), fake->output.size() + 1);
  } else if (fake->code != 0 && error != nullptr) {
    std::memcpy(error, fake->error.c_str(), fake->error.size() + 1);
  }
  return fake->code;
}

// The fakes in the library's calling convention, as the exports are typed.
int VARNOSTANDARD_CALL FakeAuthorization(const char* org, const char* password,
                                         char* error) {
  fake->calls.push_back("authorization");
  fake->inputs = {org, password};
  return Answer(nullptr, error);
}
int VARNOSTANDARD_CALL FakeBusiness(const char* request, int size,
                                    char* result, char* error) {
  fake->calls.push_back("business_handle");
  fake->inputs = {request};
  fake->result_size = size;
  return Answer(result, error);
}
int VARNOSTANDARD_CALL FakeSettle(const char* request, int size, char* result,
                                  char* error) {
  fake->calls.push_back("settle_handle");
  fake->inputs = {request};
  fake->result_size = size;
  return Answer(result, error);
}
// Has no error buffer, so on failure nothing is written for the report.
int VARNOSTANDARD_CALL FakeLoginState(char* state, const char*) {
  fake->calls.push_back("get_login_state");
  return Answer(state, nullptr);
}
int VARNOSTANDARD_CALL FakeCardAndName(char* number, char* name,
                                       char* error) {
  fake->calls.push_back("read_cardnum_and_name");
  // The card number is fixed whatever the code is; only the name comes from `output`.
  std::strcpy(number, "A123");
  return Answer(name, error);
}
int VARNOSTANDARD_CALL FakeEcDecode(const char* request, char* result,
                                    char* error) {
  fake->calls.push_back("ec_decode");
  // Ignores the fake's code and always returns 0. The reply is the request plus 4000 bytes, so
  // with a 10000-byte request the result buffer needs 14001 bytes, whatever buffer_size says.
  std::string decoded = std::string(request) + std::string(4000, 'd');
  std::memcpy(result, decoded.c_str(), decoded.size() + 1);
  return 0;
}
int VARNOSTANDARD_CALL FakeAuthAndGetAuthcode(const char*, const char*,
                                              const char*, const char*,
                                              const char* fifth, char* error) {
  fake->calls.push_back("auth_and_get_authcode");
  // A library that writes into an argument it should ignore: varnoctl gives
  // each one a buffer of its own and watches it.
  return Answer(const_cast<char*>(fifth), error);
}

class RunnerTest : public ::testing::Test {
 protected:
  // Only these seven exports are filled in; cardno_exist is left out, which
  // AMissingExportFailsItsStepOnly relies on.
  RunnerTest() {
    fake = &library_;
    exports_.authorization = FakeAuthorization;
    exports_.business_handle = FakeBusiness;
    exports_.settle_handle = FakeSettle;
    exports_.get_login_state = FakeLoginState;
    exports_.read_cardnum_and_name = FakeCardAndName;
    exports_.auth_and_get_authcode = FakeAuthAndGetAuthcode;
    exports_.ec_decode = FakeEcDecode;
  }
  ~RunnerTest() override { fake = nullptr; }

  static Step MakeStep(const std::string& name,
                       std::vector<std::string> args = {}) {
    Step step;
    step.name = name;
    step.args = std::move(args);
    return step;
  }

  int Run(const std::vector<Step>& steps) {
    // A new Runner per call, so options changed between runs in one test take effect; out_ keeps
    // accumulating unless a test clears it.
    Runner runner(&exports_, options_, &out_);
    return runner.Run(steps);
  }

  FakeLibrary library_;
  Exports exports_;
  RunOptions options_;
  std::ostringstream out_;
};

// The conversion test is meaningful only where the HIS charset resolves to GBK.
bool LocaleIsGbk() { return comm::platform::HisCharset() == "GBK"; }

TEST_F(RunnerTest, PrintsReturnCodeAndOutputsOfEachStep) {
  library_.output = "1";
  EXPECT_EQ(Run({MakeStep("authorization", {"ORG", "PWD"}),
                 MakeStep("get_login_state")}),
            0);
  EXPECT_EQ(library_.calls,
            (std::vector<std::string>{"authorization", "get_login_state"}));
  // Steps are numbered from 1, and each output is printed on its own line under its step, indented
  // four spaces.
  EXPECT_EQ(out_.str(),
            "[1] authorization returned 0\n"
            "[2] get_login_state returned 0\n"
            "    state: 1\n");
}

TEST_F(RunnerTest, PrintsEveryOutputOfATwoOutputExport) {
  library_.output = "Zhang";
  ASSERT_EQ(Run({MakeStep("read_cardnum_and_name")}), 0);
  EXPECT_EQ(out_.str(),
            "[1] read_cardnum_and_name returned 0\n"
            "    card number: A123\n"
            "    name: Zhang\n");
}

TEST_F(RunnerTest, HandsTheResultSizeAndStripsTheReplysLineEnd) {
  options_.result_size = 4096;
  // The reply's trailing line feed must not show up as an empty line after the result.
  library_.output = "{\"flag\":\"1\"}\n";
  ASSERT_EQ(Run({MakeStep("settle_handle", {"{}"})}), 0);
  EXPECT_EQ(library_.result_size, 4096);
  EXPECT_EQ(out_.str(),
            "[1] settle_handle returned 0\n"
            "    result: {\"flag\":\"1\"}\n");
}

TEST_F(RunnerTest, ANonPositiveResultSizeReachesTheLibraryAsGiven) {
  for (int size : {0, -1}) {
    options_.result_size = size;
    library_.code = -1;
    library_.error = "Insufficient output memory: return data's size:12";
    // The runner hands 0 and -1 to the library unchanged; the fake fails each time, so the one
    // step counts as one failure.
    EXPECT_EQ(Run({MakeStep("business_handle", {"{}"})}), 1);
    EXPECT_EQ(library_.result_size, size);
  }
}

TEST_F(RunnerTest, StopsAtTheFirstFailureUnlessKeepingGoing) {
  library_.code = -1;
  library_.error = "Login failed";
  const std::vector<Step> steps = {MakeStep("authorization", {"O", "P"}),
                                   MakeStep("get_login_state")};
  // Without keep_going the second step is never called, and the run's return matches the number of
  // failed steps.
  EXPECT_EQ(Run(steps), 1);
  EXPECT_EQ(library_.calls.size(), 1u);
  EXPECT_EQ(out_.str(),
            "[1] authorization returned -1\n"
            "    error: Login failed\n");

  options_.keep_going = true;
  library_.calls.clear();
  // With keep_going both steps run, and both fail because the code is still -1.
  EXPECT_EQ(Run(steps), 2);
  EXPECT_EQ(library_.calls.size(), 2u);
}

TEST_F(RunnerTest, ConvertsInputsToTheLocaleAndOutputsBackToUtf8) {
  if (!LocaleIsGbk()) GTEST_SKIP() << "needs a GBK locale";
  library_.code = -1;
  library_.error = "\xB5\xC7\xC2\xBC\xCA\xA7\xB0\xDC";  // "登录失败" in GBK
  Run({MakeStep("authorization", {"医保", "pwd"})});
  EXPECT_EQ(library_.inputs[0], "\xD2\xBD\xB1\xA3");
  EXPECT_EQ(out_.str(),
            "[1] authorization returned -1\n"
            "    error: 登录失败\n");
}

TEST_F(RunnerTest, PassesBytesUnchangedWhenToldTo) {
  // With conversion off, the bytes go to the library and come back into the report untouched.
  options_.convert = false;
  library_.output = "\xD2\xBD";
  Run({MakeStep("business_handle", {"\xB1\xA3"})});
  EXPECT_EQ(library_.inputs[0], "\xB1\xA3");
  EXPECT_EQ(out_.str(),
            "[1] business_handle returned 0\n"
            "    result: \xD2\xBD\n");
}

TEST_F(RunnerTest, InvalidUtf8InputIsNotHandedOn) {
  // Inputs are numbered from 1 in the message, and the export is never called with the bad input.
  EXPECT_EQ(Run({MakeStep("authorization", {"ok", "\xFF\xFE"})}), 1);
  EXPECT_TRUE(library_.calls.empty());
  EXPECT_NE(out_.str().find("[1] authorization: input 2 is not valid UTF-8"),
            std::string::npos)
      << out_.str();
}

TEST_F(RunnerTest, AMissingExportFailsItsStepOnly) {
  options_.keep_going = true;
  library_.output = "0";
  EXPECT_EQ(Run({MakeStep("cardno_exist", {"1"}), MakeStep("get_login_state")}),
            1);
  EXPECT_EQ(out_.str(),
            "[1] cardno_exist: the library does not export it\n"
            "[2] get_login_state returned 0\n"
            "    state: 0\n");
}

TEST_F(RunnerTest, WritingPastABufferIsAFault) {
  // With a 16-byte buffer, writing 17 bytes goes one past its end. Both the result buffer and the
  // fifth argument's own buffer must be caught.
  options_.buffer_size = 16;
  for (const char* name : {"get_login_state", "auth_and_get_authcode"}) {
    out_.str("");
    library_.overrun = 17;
    EXPECT_EQ(Run({MakeStep(name)}), 1) << name;
    EXPECT_NE(out_.str().find("fault: the library wrote past"),
              std::string::npos)
        << out_.str();
  }
  // Filling the buffer to its last byte without a terminator is no overrun;
  // the text is read no further than the buffer.
  out_.str("");
  // Exactly 16 bytes fill the buffer with no terminator, and the report shows all 16 without
  // reading beyond.
  library_.overrun = 16;
  library_.code = 0;
  EXPECT_EQ(Run({MakeStep("get_login_state")}), 0);
  EXPECT_EQ(out_.str(), "[1] get_login_state returned 0\n    state: " +
                            std::string(16, 'x') + "\n");
}

TEST_F(RunnerTest, GivesEcDecodeRoomForTheRequestAndTheIdentity) {
  // A 64-byte buffer is far below the 14000-byte reply, so ec_decode's result buffer must be sized
  // from the request, not from buffer_size.
  options_.buffer_size = 64;
  const std::string request(10000, 'r');
  ASSERT_EQ(Run({MakeStep("ec_decode", {request})}), 0) << out_.str();
  EXPECT_EQ(out_.str(), "[1] ec_decode returned 0\n    request: " + request +
                            std::string(4000, 'd') + "\n");
}

}  // namespace
}  // namespace cli
}  // namespace varno
