#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "certificate/source/ui/DlgQrGetter.h"

namespace qem {
namespace ui {
namespace {

// One key that reaches the dialog: an Enter (pressed or released) with the
// edit box's text at that moment, or an Escape.
struct Key {
  enum Kind { kEnterDown, kEnterUp, kEscape } kind;
  std::string text;
};

struct FormCase {
  const char* name;
  std::vector<Key> keys;
  bool ends;  // the last key ends the dialog
  QrCodeChoice choice;
  std::string code;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class QrGetterFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(QrGetterFormTest, KeysEndTheDialogOrNot) {
  const FormCase& c = GetParam();
  QrGetterForm form;
  bool ended = false;
  for (size_t i = 0; i < c.keys.size(); ++i) {
    ASSERT_FALSE(ended) << "key " << i << " came after the dialog ended";
    const Key& key = c.keys[i];
    if (key.kind == Key::kEscape) {
      form.Cancel();
      ended = true;
    } else {
      ended = form.Enter(key.text, key.kind == Key::kEnterDown);
    }
  }
  EXPECT_EQ(c.ends, ended);
  EXPECT_EQ(c.choice, form.choice());
  EXPECT_EQ(c.code, form.code());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, QrGetterFormTest,
    ::testing::Values(
        FormCase{"EnterOnEmptyBoxIsSwallowed",
                 {{Key::kEnterDown, ""}, {Key::kEnterUp, ""}},
                 false,
                 QrCodeChoice::kCancelled,
                 ""},
        FormCase{"OneCharacterThenEnter",
                 {{Key::kEnterDown, ""}, {Key::kEnterDown, "7"}},
                 true,
                 QrCodeChoice::kConfirmed,
                 "7"},
        FormCase{"ScannerCodeIsTakenUntrimmed",
                 {{Key::kEnterDown, " EC0001 2345\t"}},
                 true,
                 QrCodeChoice::kConfirmed,
                 " EC0001 2345\t"},
        FormCase{"ChineseCodeStaysUtf8",
                 {{Key::kEnterDown, "凭证01"}},
                 true,
                 QrCodeChoice::kConfirmed,
                 "凭证01"},
        // A release only takes the text; the press is what confirms, so an
        // Enter pressed before the dialog came up confirms nothing.
        FormCase{"ReleaseAloneDoesNotConfirm",
                 {{Key::kEnterUp, "EC0001"}},
                 false,
                 QrCodeChoice::kCancelled,
                 ""},
        FormCase{"EscapeWithTextTakesNoCode",
                 {{Key::kEnterUp, "EC0001"}, {Key::kEscape, ""}},
                 true,
                 QrCodeChoice::kCancelled,
                 ""},
        FormCase{"EscapeOnEmptyBox",
                 {{Key::kEscape, ""}},
                 true,
                 QrCodeChoice::kCancelled,
                 ""}),
    [](const ::testing::TestParamInfo<FormCase>& info) {
      return std::string(info.param.name);
    });

TEST(QrGetterForm, StartsCancelledWithoutCode) {
  QrGetterForm form;
  EXPECT_EQ(QrCodeChoice::kCancelled, form.choice());
  EXPECT_EQ("", form.code());
}

}  // namespace
}  // namespace ui
}  // namespace qem
