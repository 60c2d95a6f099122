/*
 * Checks LoginForm::Submit against a fake sign-in delegate. A missing user or password is checked
 * first, then the verification code. Only entries that pass both checks reach the delegate, and
 * its refusal text becomes the message. A log sink captures INFO lines to check that each submit
 * logs the same single line whatever the outcome.
 */
#include "tool/source/ui/LoginForm.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/codec/text.h"

namespace varno {
namespace tool {
namespace {

class FakeSignIn : public LoginForm::Delegate {
 public:
  // Records each call as user/password, and when refusing writes the refusal text into error.
  bool SignIn(const std::u16string& user, const std::u16string& password,
              std::u16string* error) override {
    calls.push_back(user + u"/" + password);
    if (!accept) *error = refusal;
    return accept;
  }
  bool accept = true;
  std::u16string refusal = u"用户名或密码错误";
  std::vector<std::u16string> calls;
};

class InfoSink : public google::LogSink {
 public:
  // Registers on construction and unregisters on destruction, so each case sees only its own
  // lines.
  InfoSink() { google::AddLogSink(this); }
  ~InfoSink() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char*, int,
            const google::LogMessageTime&, const char* message,
            size_t length) override {
    // Keeps only INFO lines and copies each by its length, since glog's message buffer need not
    // end where the line does.
    if (severity == google::GLOG_INFO) lines.emplace_back(message, length);
  }
  std::vector<std::string> lines;
};

TEST(LoginForm, EntriesCheckedInOrderBeforeAnythingIsSent) {
  // The code comparison ignores letter case. An empty shown code refuses even an empty typed one.
  struct Case {
    const char* name;
    std::u16string user, password, typed, code;
    bool accept;
    bool logged_in;
    std::u16string message;
    bool sent;
  } const cases[] = {
      {"no user", u"", u"123456", u"mnX45", u"mnX45", true, false,
       u"用户名和密码必须填写!", false},
      {"no password", u"zhangsan", u"", u"mnX45", u"mnX45", true, false,
       u"用户名和密码必须填写!", false},
      {"nothing at all", u"", u"", u"", u"", true, false,
       u"用户名和密码必须填写!", false},
      {"wrong code", u"zhangsan", u"123456", u"mnX46", u"mnX45", true, false,
       u"请输入正确验证码!", false},
      {"no code shown yet", u"zhangsan", u"123456", u"", u"", true, false,
       u"请输入正确验证码!", false},
      {"code in other letter case", u"zhangsan", u"123456", u"MNx45", u"mnX45",
       true, true, u"", true},
      // Blanks are entries like any other: no trimming.
      {"blank entries", u" ", u" ", u"mnX45", u"mnX45", true, true, u"", true},
      {"service refuses", u"zhangsan", u"bad", u"mnX45", u"mnX45", false, false,
       u"用户名或密码错误", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSignIn service;
    service.accept = c.accept;
    LoginForm form(&service);
    InfoSink sink;
    std::u16string message;
    EXPECT_EQ(c.logged_in,
              form.Submit(c.user, c.password, c.typed, c.code, &message));
    // Compared as UTF-8 so that a failure prints readable text.
    EXPECT_EQ(comm::WideToUtf8(c.message), comm::WideToUtf8(message));
    std::vector<std::u16string> sent;
    // Only an entry that passed every check is expected to reach the service.
    if (c.sent) sent.push_back(c.user + u"/" + c.password);
    EXPECT_EQ(sent, service.calls);
    // Each submit logs exactly one INFO line, with the same text for every outcome.
    ASSERT_EQ(1u, sink.lines.size());
    EXPECT_EQ("登录界面信息必填项验证", sink.lines[0]);
  }
}

}  // namespace
}  // namespace tool
}  // namespace varno
