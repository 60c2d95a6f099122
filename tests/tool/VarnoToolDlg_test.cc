/*
 * Drives CVarnoToolDlg on Qt's offscreen platform against a simulator started from
 * declaration.json. SetUp signs in a JSON-wire Reviewer and clears the journal, so later journal
 * entries come only from the dialog. It then builds and shows the dialog and installs a message
 * hook. The hook records each message box, with the state of the Declare button at that moment,
 * instead of showing it. Widgets are found by object name. The tests cover layout, report rows,
 * key handling, local checks, refusal and retry, success, logging, behaviour during a slow request
 * and resizing, and some save screenshots beside the binary directory.
 */
#include "tool/source/ui/qt/VarnoToolDlg.h"

#include <glog/logging.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/codec/text.h"
#include "common/protocol/fields.h"
#include "common/qtui/qt_ui.h"
#include "tests/common/fingerprint/fake_machine_reader.h"
#include "tests/support/simulator.h"
#include "tool/source/tool/Reviewer.h"
#include "tool/source/tool/WorkstationInfo.h"

namespace varno {
namespace tool {
namespace {

using comm::platform::AdapterKind;
using comm::testing::FakeMachineReader;
using comm::testing::MakeAdapter;
using varno_test::SimFault;
using varno_test::SimRequest;
using varno_test::SimulatorProcess;

// The caption that every message box from the dialog is expected to carry.
const QString kCaption = QString::fromUtf8("申报程序提示");

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// With network false the adapter list stays empty, so the MAC and IP rows have nothing to show.
WorkstationInfo Workstation(bool network) {
  FakeMachineReader machine;
  machine.has_disk_field = true;
  machine.disk_field = "S4EW0R12";
  machine.has_board_field = true;
  machine.board_field = "BSN-7781";
  machine.host_name = "SFC-WS-03";
  machine.os_name = "统信UOS 家庭版 20";
  if (network) {
    machine.adapters = {MakeAdapter("eth0", AdapterKind::kEthernet,
                                    {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e},
                                    {"192.168.10.21"})};
  }
  return WorkstationInfo::Read(machine);
}

// Creates the screenshots directory if needed; mkdir fails harmlessly when it already exists, and
// any real problem surfaces when the image is saved.
std::string ScreenshotPath(const std::string& name) {
  const std::string dir = VARNO_BIN_DIR "/../screenshots";
  mkdir(dir.c_str(), 0755);
  return dir + "/" + name;
}

struct Message {
  QString text;
  QString caption;
  bool declare_enabled;  // the state of "申报" while the box is up
};

// A logged-in operator against a simulator of its own, and the dialog over
// it. Message boxes are answered at once and recorded.
class DeclarationDialogTest : public ::testing::Test {
 protected:
  // Runs once before any QApplication exists, because the platform plugin is chosen when the
  // application is created.
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string reason;
    ASSERT_TRUE(comm::qtui::EnsureApplication(&reason)) << reason;
  }

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(
        sim_.Start(SimulatorProcess::Fixture("declaration.json"), {}, &error))
        << error;
    // The JSON wire with the protocol's default field key.
    reviewer_ = std::make_unique<Reviewer>(
        Reviewer::Service{sim_.business_url(), false,
                          comm::protocol::kDefaultFieldKey},
        &info_);
    std::u16string sign_in_error;
    ASSERT_TRUE(reviewer_->SignIn(u"wangwu", u"abc123", &sign_in_error))
        << comm::WideToUtf8(sign_in_error);
    // Clearing after sign-in means Declarations() sees only what the dialog sends.
    ASSERT_TRUE(sim_.ClearJournal());
    dialog_ = std::make_unique<CVarnoToolDlg>(reviewer_.get(), &info_);
    // The hook replaces the real box, so a click returns at once; the recorded button state shows
    // whether Declare was disabled before or after the message.
    previous_hook_ = comm::qtui::SetMessageHookForTesting(
        [this](const QString& text, const QString& caption) {
          messages_.push_back({text, caption, Declare()->isEnabled()});
        });
    dialog_->show();
    // Waiting for exposure lets key and mouse events reach the widgets and lets grab() render
    // them.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  }

  // The hook is restored before the dialog is destroyed, because the hook's lambda reads the
  // Declare button through dialog_.
  void TearDown() override {
    comm::qtui::SetMessageHookForTesting(previous_hook_);
    dialog_.reset();
  }

  // A missing widget records a non-fatal failure and yields null.
  template <typename T>
  T* Find(const char* name) {
    T* widget = dialog_->findChild<T*>(name);
    EXPECT_NE(nullptr, widget) << name;
    return widget;
  }
  QPushButton* Declare() { return Find<QPushButton>("button1003"); }
  QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }
  QTreeWidget* Report() { return Find<QTreeWidget>("report1000"); }

  // Keeps only journal entries with the declaration function id.
  std::vector<SimRequest> Declarations() {
    std::vector<SimRequest> found;
    for (const SimRequest& request : sim_.Journal()) {
      if (request.funid == "F04.13.01.15") found.push_back(request);
    }
    return found;
  }

  SimulatorProcess sim_;
  const WorkstationInfo info_ = Workstation(true);
  std::unique_ptr<Reviewer> reviewer_;
  // Declared after reviewer_, so the dialog, which holds the raw reviewer pointer, is destroyed
  // first.
  std::unique_ptr<CVarnoToolDlg> dialog_;
  std::vector<Message> messages_;
  comm::qtui::MessageHook previous_hook_;
};

// The title is built from the organisation name and operator display name that sign-in stored.
TEST_F(DeclarationDialogTest, OpensWithTitleDefaultsAndSortedCombos) {
  EXPECT_EQ(Q("终端设备申报【当前机构：福州市第一医院;当前用户：王五】"),
            dialog_->windowTitle());
  EXPECT_FALSE(dialog_->windowIcon().isNull());

  const struct {
    const char* name;
    QStringList items;  // in the order of Chinese text
    const char* selected;
  } combos[] = {
      {"combo1012", {Q("普通电脑"), Q("前置机"), Q("自助机")}, "前置机"},
      {"combo1015",
       {Q("护士工作站"), Q("收费"), Q("医保管理"), Q("医生工作站")},
       "收费"},
  };
  for (const auto& c : combos) {
    SCOPED_TRACE(c.name);
    QComboBox* combo = Find<QComboBox>(c.name);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    EXPECT_EQ(c.items, items);
    // Each combo opens on its second entry, not its first.
    EXPECT_EQ(1, combo->currentIndex());
    EXPECT_EQ(Q(c.selected), combo->currentText());
    EXPECT_EQ(QColor(255, 255, 255), combo->palette().color(QPalette::Base));
  }
  // This combo is built hidden and empty.
  QComboBox* hidden = Find<QComboBox>("combo1009");
  EXPECT_FALSE(hidden->isVisible());
  EXPECT_EQ(0, hidden->count());

  // The four position fields start as "-", while the room and camera fields start empty.
  for (const char* name : {"edit1006", "edit1007", "edit1008", "edit1010"}) {
    EXPECT_EQ(Q("-"), Edit(name)->text()) << name;
  }
  EXPECT_EQ(QString(), Edit("edit1011")->text());
  EXPECT_EQ(QString(), Edit("edit1014")->text());
  EXPECT_TRUE(Declare()->isEnabled());
  // Neither default nor auto-default, so Enter does not trigger a declaration.
  EXPECT_FALSE(Declare()->isDefault());
  EXPECT_FALSE(Declare()->autoDefault());

  const struct {
    const char* name;
    const char* text;
  } headings[] = {{"group1033", " 设备信息"},
                  {"group1034", " 位置信息"},
                  {"group1035", " 终端信息"}};
  for (const auto& h : headings) {
    EXPECT_EQ(Q(h.text), Find<QLabel>(h.name)->text()) << h.name;
  }
  // Required-field marks and hints are drawn in red.
  for (const char* name : {"mark1039", "mark1040", "mark1041", "mark1042",
                           "hint1036", "hint1037", "hint1038"}) {
    EXPECT_EQ(QColor(255, 0, 0),
              Find<QLabel>(name)->palette().color(QPalette::WindowText))
        << name;
  }
  EXPECT_TRUE(dialog_->grab().save(
      QString::fromStdString(ScreenshotPath("declaration_dialog.png"))));
}

TEST_F(DeclarationDialogTest, ReportShowsTheSevenRows) {
  QTreeWidget* report = Report();
  ASSERT_EQ(4, report->columnCount());
  QTreeWidgetItem* header = report->headerItem();
  EXPECT_EQ(QString(), header->text(0));
  EXPECT_EQ(Q("采集内容"), header->text(1));
  EXPECT_EQ(Q("采集数据"), header->text(2));
  EXPECT_EQ(Q("采集状态"), header->text(3));
  // The value column is hidden, yet each row's value text is still checked below.
  EXPECT_TRUE(report->isColumnHidden(0));
  EXPECT_FALSE(report->isColumnHidden(1));
  EXPECT_TRUE(report->isColumnHidden(2));
  EXPECT_FALSE(report->isColumnHidden(3));
  EXPECT_EQ(290, report->columnWidth(1));
  EXPECT_TRUE(report->isSortingEnabled());

  const struct {
    const char* caption;
    std::u16string value;
    QString status;
  } rows[] = {
      {"CPU序列号", info_.CpuId(), Q("获取成功")},
      {"硬盘序列号", u"S4EW0R12", Q("获取成功")},
      {"主板序列号", u"BSN-7781", Q("获取成功")},
      {"计算机名称", u"SFC-WS-03", Q("获取成功")},
      {"Mac地址", u"00-1A-2B-3C-4D-5E", Q("获取成功")},
      {"IP地址", u"192.168.10.21", Q("192.168.10.21")},
      {"操作系统", u"统信UOS 家庭版 20", Q("统信UOS 家庭版 20")},
  };
  // The rows follow a fixed order: CPU, disk, board, name, MAC, IP, OS.
  ASSERT_EQ(7, report->topLevelItemCount());
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    QTreeWidgetItem* item = report->topLevelItem(i);
    EXPECT_EQ(Q(rows[i].caption), item->text(1));
    EXPECT_EQ(QString::fromStdU16String(rows[i].value), item->text(2));
    // The IP and OS rows show the value itself in the status column; every other row shows the
    // success text.
    EXPECT_EQ(rows[i].status, item->text(3));
    EXPECT_EQ(QColor(46, 139, 87), item->foreground(3).color());
    EXPECT_EQ(18, item->font(1).pixelSize());
    EXPECT_EQ(QFont::Normal, item->font(3).weight());
    EXPECT_TRUE(item->icon(1).isNull());
  }

  // A click on a column's header sorts by it, either way.
  auto captions = [report] {
    QStringList list;
    for (int i = 0; i < report->topLevelItemCount(); ++i) {
      list << report->topLevelItem(i)->text(1);
    }
    return list;
  };
  // Comparing against the shown order confirms the click really re-sorted, since the initial order
  // is not ascending.
  const QStringList shown = captions();
  report->header()->setSortIndicator(1, Qt::AscendingOrder);
  const QStringList ascending = captions();
  report->header()->setSortIndicator(1, Qt::DescendingOrder);
  QStringList descending = captions();
  std::reverse(descending.begin(), descending.end());
  // Reversing the descending list must give the ascending one.
  EXPECT_EQ(ascending, descending);
  EXPECT_NE(shown, ascending);
}

// An offline workstation leaves MAC and IP empty, so only rows 4 and 5 turn red, while row 3 stays
// green.
TEST_F(DeclarationDialogTest, EmptyValuesShowFailedInRed) {
  const WorkstationInfo offline = Workstation(false);
  // A separate dialog over the offline record; the fixture's dialog is left as it was.
  CVarnoToolDlg dialog(reviewer_.get(), &offline);
  QTreeWidget* report = dialog.findChild<QTreeWidget*>("report1000");
  ASSERT_NE(nullptr, report);
  for (int row : {4, 5}) {  // MAC and IP
    SCOPED_TRACE(row);
    QTreeWidgetItem* item = report->topLevelItem(row);
    EXPECT_EQ(Q("获取失败"), item->text(3));
    EXPECT_EQ(QColor(255, 0, 0), item->foreground(3).color());
  }
  EXPECT_EQ(QColor(46, 139, 87),
            report->topLevelItem(3)->foreground(3).color());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_TRUE(dialog.grab().save(QString::fromStdString(
      ScreenshotPath("declaration_dialog_failed_rows.png"))));
}

// Enter accepts and Escape rejects from any focus, including the Declare button itself, and none
// of them declares. setResult(-1) clears any earlier result, so only the key press can set the one
// checked.
TEST_F(DeclarationDialogTest, EnterAndEscapeCloseWithoutDeclaring) {
  const struct {
    const char* focus;
    Qt::Key key;
    int result;
  } cases[] = {
      {"edit1011", Qt::Key_Return, QDialog::Accepted},
      {"button1003", Qt::Key_Return, QDialog::Accepted},
      {"combo1012", Qt::Key_Enter, QDialog::Accepted},
      {"edit1014", Qt::Key_Escape, QDialog::Rejected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focus);
    CVarnoToolDlg dialog(reviewer_.get(), &info_);
    dialog.findChild<QLineEdit*>("edit1011")->setText(Q("东侧第1台"));
    dialog.setResult(-1);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QWidget* focus = dialog.findChild<QWidget*>(c.focus);
    ASSERT_NE(nullptr, focus);
    focus->setFocus();
    QTest::keyClick(focus, c.key);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(c.result, dialog.result());
  }
  // Across every case nothing was sent and no box appeared.
  EXPECT_TRUE(Declarations().empty());
  EXPECT_TRUE(messages_.empty());
}

// A position field of spaces counts as empty, so the declaration is refused before any request and
// the button stays enabled.
TEST_F(DeclarationDialogTest, MissingPositionIsRefusedLocally) {
  Edit("edit1007")->setText(Q("   "));
  Edit("edit1011")->setText(Q("东侧第1台"));
  QTest::mouseClick(Declare(), Qt::LeftButton);
  ASSERT_EQ(1u, messages_.size());
  EXPECT_EQ(Q("几号楼必填，如果没该信息，可填写'-'"), messages_[0].text);
  EXPECT_EQ(kCaption, messages_[0].caption);
  EXPECT_TRUE(Declarations().empty());
  EXPECT_TRUE(Declare()->isEnabled());
}

// A refusal shows the service's cause and leaves the button enabled, so the operator can retry.
TEST_F(DeclarationDialogTest, RefusalShowsTheCauseAndKeepsTheButton) {
  Json::Value replies;
  replies["F04.13.01.15"]["flag"] = "0";
  replies["F04.13.01.15"]["cause"] = "该终端类别不允许申报";
  ASSERT_TRUE(sim_.SetReplies(replies));
  Edit("edit1011")->setText(Q("东侧第1台"));
  QTest::mouseClick(Declare(), Qt::LeftButton);
  ASSERT_EQ(1u, messages_.size());
  EXPECT_EQ(Q("该终端类别不允许申报"), messages_[0].text);
  EXPECT_EQ(kCaption, messages_[0].caption);
  EXPECT_TRUE(Declare()->isEnabled());
  EXPECT_EQ(1u, Declarations().size());

  // The operator may try again; this time the service accepts.
  ASSERT_TRUE(sim_.ClearReplies());
  // After the canned refusal is cleared, the fixture accepts the same click.
  QTest::mouseClick(Declare(), Qt::LeftButton);
  ASSERT_EQ(2u, messages_.size());
  EXPECT_TRUE(messages_[1].text.startsWith(Q("申报成功")));
  EXPECT_FALSE(Declare()->isEnabled());
}

TEST_F(DeclarationDialogTest, SuccessShowsTheNumberThenDisablesTheButton) {
  // The camera text is sent with its spaces, while the room text is trimmed before it joins the
  // labelled position fields in bkf235.
  Edit("edit1014")->setText(Q("  CAM-01 "));
  Edit("edit1011")->setText(Q(" 东侧第1台 "));
  // Index 2 sends code "04", and the other combo's default index 1 sends "03", so the codes are
  // not the index plus one.
  Find<QComboBox>("combo1015")->setCurrentIndex(2);  // 医保管理
  QTest::mouseClick(Declare(), Qt::LeftButton);

  ASSERT_EQ(1u, messages_.size());
  EXPECT_EQ(Q("申报成功，该设备的终端登记号 :ZD00000001"), messages_[0].text);
  EXPECT_EQ(kCaption, messages_[0].caption);
  EXPECT_TRUE(messages_[0].declare_enabled);  // disabled after the message
  EXPECT_FALSE(Declare()->isEnabled());

  const std::vector<SimRequest> sent = Declarations();
  ASSERT_EQ(1u, sent.size());
  const Json::Value& data = sent[0].request["data"];
  const struct {
    const char* member;
    std::string value;
  } members[] = {
      {"bka536", "03"},  // 前置机
      {"bkeb51", "04"},  // 医保管理
      {"bkeb47", "  CAM-01 "},
      {"bkf235", "-院区-号楼-层-东侧第1台"},
      {"bkeb48", comm::WideToUtf8(info_.CpuId())},
      {"bkeb49", "S4EW0R12"},
      {"bkeb50", "BSN-7781"},
      {"bke724", "SFC-WS-03"},
      {"bke726", "00-1A-2B-3C-4D-5E"},
      {"bke727", "192.168.10.21"},
      {"bkec23", "统信UOS 家庭版 20"},
  };
  for (const auto& m : members) {
    EXPECT_EQ(m.value, data[m.member].asString()) << m.member;
  }

  // A second declaration cannot be started in the same run.
  QTest::mouseClick(Declare(), Qt::LeftButton);
  // The button is disabled, so the click sends nothing and shows nothing.
  EXPECT_EQ(1u, messages_.size());
  EXPECT_EQ(1u, Declarations().size());
}

// What the program logs while it lives, as glog hands it on.
class CapturedLog : public google::LogSink {
 public:
  // Unlike CapturingSink, keeps every severity and ends each message with a newline, so a search
  // can anchor on the end of a line.
  CapturedLog() { google::AddLogSink(this); }
  ~CapturedLog() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity, const char*, const char*, int,
            const google::LogMessageTime&, const char* message,
            size_t message_len) override {
    text += std::string(message, message_len) + "\n";
  }
  std::string text;
};

// The number the box shows stays in the log, where IT finds it later.
TEST_F(DeclarationDialogTest, SuccessLogsTheRegistrationNumber) {
  // Created before the click, so the success line is captured.
  CapturedLog log;
  Edit("edit1011")->setText(Q("东侧第1台"));
  QTest::mouseClick(Declare(), Qt::LeftButton);
  ASSERT_EQ(1u, messages_.size());
  EXPECT_NE(std::string::npos,
            log.text.find("workstation declared: terminal registration number "
                          "ZD00000001\n"))
      << log.text;
}

// The simulator delays its answer by 1500 ms, and the timer fires at 500 ms, during the request.
// The timer can only run if the dialog keeps processing events while it waits.
TEST_F(DeclarationDialogTest, WindowStaysResponsiveWhileTheRequestRuns) {
  SimFault slow;
  slow.delay_ms = 1500;
  ASSERT_TRUE(sim_.SetFault(slow));
  Edit("edit1011")->setText(Q("东侧第1台"));
  bool checked = false;
  bool dialog_enabled = true;
  Qt::CursorShape cursor = Qt::ArrowCursor;
  QTimer::singleShot(500, [&] {
    checked = true;
    dialog_enabled = dialog_->isEnabled();
    if (QApplication::overrideCursor() != nullptr) {
      cursor = QApplication::overrideCursor()->shape();
    }
    // Closing is refused while the request uses the reviewer.
    dialog_->close();
  });
  QTest::mouseClick(Declare(), Qt::LeftButton);
  EXPECT_TRUE(checked);  // the interface thread ran during the request
  EXPECT_FALSE(dialog_enabled);
  EXPECT_EQ(Qt::BusyCursor, cursor);
  // The close attempted during the request was refused, so the dialog is still shown.
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_TRUE(dialog_->isEnabled());
  // The busy cursor is removed once the request ends.
  EXPECT_EQ(nullptr, QApplication::overrideCursor());
  ASSERT_EQ(1u, messages_.size());
  EXPECT_TRUE(messages_[0].text.startsWith(Q("申报成功")));
}

// Resizing grows the report by the same amount while its top-left corner and the Declare button
// stay put.
TEST_F(DeclarationDialogTest, ReportFollowsTheDialogsCorner) {
  QTreeWidget* report = Report();
  const QRect report_before = report->geometry();
  const QRect button_before = Declare()->geometry();
  dialog_->resize(dialog_->size() + QSize(120, 90));
  // Lets the resize and layout events be processed before the geometry is read.
  QTest::qWait(50);
  EXPECT_EQ(report_before.topLeft(), report->geometry().topLeft());
  EXPECT_EQ(report_before.size() + QSize(120, 90), report->geometry().size());
  EXPECT_EQ(button_before, Declare()->geometry());
  EXPECT_TRUE(dialog_->grab().save(QString::fromStdString(
      ScreenshotPath("declaration_dialog_resized.png"))));
}

}  // namespace
}  // namespace tool
}  // namespace varno
