#include "standard/source/ui/Dialogs.h"

#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/platform/library.h"
#include "common/ui/message_box.h"

namespace varno {
namespace ui {
namespace {

const std::string kModulePath =
    std::string(VARNO_TEST_UI_DIR) + "/libvarnostandard-ui.so";

TEST(Dialogs, WithoutADisplayMessagesAreLoggedAndDialogsFail) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
  ReleaseDialogs();
  Dialogs* dialogs = GetDialogs();
  ASSERT_NE(nullptr, dialogs);
  dialogs->ShowMessage("\xE6\x8F\x90\xE7\xA4\xBA", "caption");  // no abort

  BulletinChoice choice = BulletinChoice::kDoNotRemind;
  std::string error;
  EXPECT_FALSE(dialogs->ShowBulletin("text", &choice, &error));
  EXPECT_NE(std::string::npos, error.find("no display")) << error;
  EXPECT_EQ(BulletinChoice::kDoNotRemind, choice);

  bool changed = true;
  error.clear();
  EXPECT_FALSE(dialogs->ChangePassword("user", nullptr, &changed, &error));
  EXPECT_NE(std::string::npos, error.find("no display")) << error;
  ReleaseDialogs();
}

class FakeDialogs : public Dialogs {
 public:
  void ShowMessage(const std::string& text,
                   const std::string& caption) override {
    shown = text;
    shown_caption = caption;
  }
  bool ShowBulletin(const std::string&, BulletinChoice*,
                    std::string*) override {
    return true;
  }
  bool ChangePassword(const std::string&, DlgPasswordModify::Delegate*, bool*,
                      std::string*) override {
    return true;
  }
  std::string shown;
  std::string shown_caption;
};

TEST(Dialogs, TestingReplacementWinsUntilCleared) {
  FakeDialogs fake;
  SetDialogsForTesting(&fake);
  EXPECT_EQ(&fake, GetDialogs());
  GetDialogs()->ShowMessage("hello", "c");
  EXPECT_EQ("hello", fake.shown);
  SetDialogsForTesting(nullptr);
  EXPECT_NE(&fake, GetDialogs());
  ReleaseDialogs();
}

TEST(Dialogs, CommonMessageBoxesReachTheDialogsWhileRouted) {
  FakeDialogs fake;
  SetDialogsForTesting(&fake);
  comm::ShowMessageBox("logged only", "c");
  EXPECT_EQ("", fake.shown);

  // The dialogs are looked up when a box is shown, not when routing starts.
  SetDialogsForTesting(nullptr);
  RouteMessageBoxes();
  SetDialogsForTesting(&fake);
  comm::ShowMessageBox("LoadHardwareInfo failed(no disk)", "医保提示");
  EXPECT_EQ("LoadHardwareInfo failed(no disk)", fake.shown);
  EXPECT_EQ("医保提示", fake.shown_caption);

  StopRoutingMessageBoxes();
  comm::ShowMessageBox("logged again", "c");
  EXPECT_EQ("LoadHardwareInfo failed(no disk)", fake.shown);
  SetDialogsForTesting(nullptr);
  ReleaseDialogs();
}

TEST(UiModule, LoadsAndFindsTheEntryPoint) {
  comm::platform::SharedLibrary library;
  std::string error;
  ASSERT_TRUE(comm::platform::SharedLibrary::Open(kModulePath, &library, &error))
      << error;
  EXPECT_TRUE(library.is_open());
  auto factory = reinterpret_cast<DialogsFactory>(
      library.Symbol(kDialogsFactoryName, &error));
  ASSERT_NE(nullptr, factory) << error;
  EXPECT_EQ(nullptr, factory(kDialogsInterfaceVersion + 1));
  Dialogs* dialogs = factory(kDialogsInterfaceVersion);
  ASSERT_NE(nullptr, dialogs);
  delete dialogs;

  error.clear();
  EXPECT_EQ(nullptr, library.Symbol("NoSuchEntryPoint", &error));
  EXPECT_NE(std::string::npos, error.find("NoSuchEntryPoint")) << error;

  comm::platform::SharedLibrary moved(std::move(library));
  EXPECT_FALSE(library.is_open());
  EXPECT_TRUE(moved.is_open());
  moved.Close();
  EXPECT_FALSE(moved.is_open());
  error.clear();
  EXPECT_EQ(nullptr, moved.Symbol(kDialogsFactoryName, &error));
  EXPECT_FALSE(error.empty());
}

TEST(UiModule, MissingFileLeavesTheHolderAsItWas) {
  comm::platform::SharedLibrary library;
  std::string error;
  ASSERT_TRUE(comm::platform::SharedLibrary::Open(kModulePath, &library, &error));
  EXPECT_FALSE(comm::platform::SharedLibrary::Open(
      "/nonexistent-varno-dir/libnothing.so", &library, &error));
  EXPECT_NE(std::string::npos, error.find("libnothing.so")) << error;
  EXPECT_TRUE(library.is_open());
}

}  // namespace
}  // namespace ui
}  // namespace varno
