/*
 * Tests the declaration form's logic apart from any window. It covers checking the position
 * entries, joining them into one position text, mapping category and purpose names to codes,
 * building the title and success message, and turning workstation information into seven report
 * rows with status text and colour. Prepare must validate first and fill the declaration only on
 * success. WorkstationInfo is read from a fake machine reader, so the rows come from fixed values.
 * One form allows a single declaration.
 */
#include "tool/source/ui/DeclarationForm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/fingerprint/fake_machine_reader.h"
#include "tool/source/tool/WorkstationInfo.h"

namespace varno {
namespace tool {
namespace {

using comm::platform::AdapterKind;
using comm::testing::FakeMachineReader;
using comm::testing::MakeAdapter;

// The dialog's defaults: "-" in campus, building, floor and department, the
// hidden combo empty.
PositionEntries Defaults(const std::u16string& detail) {
  PositionEntries entries;
  entries.campus = u"-";
  entries.building = u"-";
  entries.floor = u"-";
  entries.department = u"-";
  entries.detail = detail;
  return entries;
}

// Compares channel by channel so that a failure names the channel.
void ExpectColour(const Rgb& expected, const Rgb& actual) {
  EXPECT_EQ(expected.red, actual.red);
  EXPECT_EQ(expected.green, actual.green);
  EXPECT_EQ(expected.blue, actual.blue);
}

// The two status colours: green for a value that was read, red for a failure.
const Rgb kGreen{46, 139, 87};
const Rgb kRed{255, 0, 0};

TEST(DeclarationForm, RequiredFieldsInOrder) {
  const std::u16string building = u"几号楼必填，如果没该信息，可填写'-'";
  const std::u16string floor = u"楼层必填，如果没该信息，可填写'-'";
  const std::u16string department =
      u"科室或者大厅必填，如果没该信息，可填写'-'";
  const std::u16string detail =
      u"方位必填，例如：东侧第1台，如果没该信息，可填写'-'";
  // Fields are checked in the order building, floor, department, detail, and the first blank one
  // gives its message. Blank means empty, or only spaces, tabs, line breaks or the full-width
  // space U+3000. Campus is never set here, so an empty campus does not stop the check.
  const struct {
    const char* name;
    const char16_t* building;
    const char16_t* floor;
    const char16_t* department;
    const char16_t* detail;
    std::u16string message;
  } cases[] = {
      {"all empty", u"", u"", u"", u"", building},
      {"building blanks only", u"  \t ", u"2", u"门诊", u"东侧第1台", building},
      {"building full-width space", u"\u3000", u"2", u"门诊", u"东侧",
       building},
      {"floor empty", u"3", u"", u"", u"", floor},
      {"floor blanks", u"3", u" \r\n", u"门诊", u"东侧", floor},
      {"department empty", u"3", u"2", u"", u"", department},
      {"detail empty", u"3", u"2", u"门诊", u"", detail},
      {"detail blanks", u"-", u"-", u"-", u"   ", detail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PositionEntries entries;
    entries.building = c.building;
    entries.floor = c.floor;
    entries.department = c.department;
    entries.detail = c.detail;
    std::u16string message;
    // Every case is refused, and the message names the first blank field.
    EXPECT_FALSE(DeclarationForm::ValidatePosition(entries, &message));
    EXPECT_EQ(c.message, message);
  }
}

TEST(DeclarationForm, CampusAndHiddenComboAreNotRequired) {
  PositionEntries entries = Defaults(u"东侧第1台");
  // A blank campus and an empty hidden combo still pass, and on success the message is left as it
  // was.
  entries.campus = u"   ";
  std::u16string message = u"untouched";
  EXPECT_TRUE(DeclarationForm::ValidatePosition(entries, &message));
  EXPECT_EQ(u"untouched", message);
}

TEST(DeclarationForm, PositionText) {
  // The text is campus + 院区 + building + 号楼 + floor + 层 + department + hidden combo + detail, with
  // no suffix after department or detail. Every field except the hidden combo is trimmed of
  // blanks, including a trailing U+3000. The hidden combo's " x " is joined with its spaces.
  const struct {
    const char* name;
    PositionEntries entries;
    std::u16string text;
  } cases[] = {
      {"defaults and a detail", Defaults(u"东侧第1台"),
       u"-院区-号楼-层-东侧第1台"},
      {"every field trimmed",
       {u" 总院 ", u"\t3 ", u" 2", u" 门诊大厅 ", u"", u" 东侧第1台\u3000"},
       u"总院院区3号楼2层门诊大厅东侧第1台"},
      {"hidden combo text joined as it is",
       {u"-", u"3", u"2", u"门诊大厅", u" x ", u"东侧第1台"},
       u"-院区3号楼2层门诊大厅 x 东侧第1台"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, DeclarationForm::PositionText(c.entries));
  }
}

TEST(DeclarationForm, PrepareTakesCodesCameraAndPosition) {
  DeclarationEntries entries;
  entries.category = u"自助机";
  entries.purpose = u"医保管理";
  entries.camera = u"  CAM 01 ";
  entries.position = Defaults(u"进门第1台");
  Declaration declaration;
  std::u16string message;
  ASSERT_TRUE(DeclarationForm::Prepare(entries, &declaration, &message));
  // Category and purpose names are looked up as codes: 自助机 gives 02 and 医保管理 gives 04.
  EXPECT_EQ(u"02", declaration.category_code);
  EXPECT_EQ(u"04", declaration.purpose_code);
  EXPECT_EQ(u"  CAM 01 ", declaration.camera);  // untrimmed
  // The position is the same text that PositionText builds from the defaults.
  EXPECT_EQ(u"-院区-号楼-层-进门第1台", declaration.position);
  // A successful Prepare leaves the message empty.
  EXPECT_EQ(u"", message);
}

TEST(DeclarationForm, UnknownOrEmptyNamesGiveEmptyCodes) {
  DeclarationEntries entries;
  entries.category = u"";
  // Names are not trimmed, so 收费 with a trailing space matches no purpose.
  entries.purpose = u"收费 ";
  entries.position = Defaults(u"-");
  Declaration declaration;
  declaration.category_code = u"stale";
  declaration.purpose_code = u"stale";
  std::u16string message;
  ASSERT_TRUE(DeclarationForm::Prepare(entries, &declaration, &message));
  // An unmatched or empty name writes an empty code over whatever was there.
  EXPECT_EQ(u"", declaration.category_code);
  EXPECT_EQ(u"", declaration.purpose_code);
}

TEST(DeclarationForm, RefusedPrepareSendsNothing) {
  DeclarationEntries entries;
  entries.category = u"自助机";
  entries.purpose = u"收费";
  entries.camera = u"1";
  entries.position = Defaults(u"东侧");
  // A blank floor fails validation before anything is written.
  entries.position.floor = u" ";
  Declaration declaration;
  declaration.position = u"before";
  std::u16string message;
  EXPECT_FALSE(DeclarationForm::Prepare(entries, &declaration, &message));
  EXPECT_EQ(u"楼层必填，如果没该信息，可填写'-'", message);
  // The refusal leaves the declaration as it was: the old position stays and no code is filled in.
  EXPECT_EQ(u"before", declaration.position);
  EXPECT_EQ(u"", declaration.category_code);
}

TEST(DeclarationForm, Title) {
  // The organisation and user are inserted as given, so empty ones leave their places in the
  // brackets empty.
  EXPECT_EQ(u"终端设备申报【当前机构：测试医院;当前用户：张三】",
            DeclarationForm::Title(u"测试医院", u"张三"));
  EXPECT_EQ(u"终端设备申报【当前机构：;当前用户：】",
            DeclarationForm::Title(u"", u""));
}

TEST(DeclarationForm, RowStatusAndColour) {
  // With show_success, a non-empty value shows 获取成功. Without it, the value itself is the status.
  // An empty value fails either way and turns red.
  const struct {
    const char16_t* value;
    bool show_success;
    const char16_t* status;
    Rgb colour;
  } cases[] = {
      {u"ABC123", true, u"获取成功", kGreen},
      {u"192.168.1.7", false, u"192.168.1.7", kGreen},
      {u"", true, u"获取失败", kRed},
      {u"", false, u"获取失败", kRed},
  };
  for (const auto& c : cases) {
    // The cases have no names, so the trace shows the flag and whether the value is set.
    SCOPED_TRACE(std::string(c.show_success ? "success " : "value ") +
                 (c.value[0] ? "set" : "empty"));
    const ReportRow row =
        DeclarationForm::MakeRow(u"标题", c.value, c.show_success);
    EXPECT_EQ(u"标题", row.caption);
    EXPECT_EQ(c.value, row.value);
    EXPECT_EQ(c.status, row.status);
    ExpectColour(c.colour, row.status_colour);
  }
}

TEST(DeclarationForm, SevenWorkstationRows) {
  FakeMachineReader machine;
  // Only the disk field, the OS name and one Ethernet adapter are given, and the host name is
  // marked unreadable.
  machine.has_disk_field = true;
  machine.disk_field = "S4EW0R12";
  // No board serial every user may read; the computer name unreadable.
  machine.has_host_name = false;
  machine.os_name = "Debian GNU/Linux 12 (bookworm)";
  machine.adapters = {MakeAdapter("eth0", AdapterKind::kEthernet,
                                  {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e},
                                  {"192.168.10.21"})};
  const WorkstationInfo info = WorkstationInfo::Read(machine);
  const std::vector<ReportRow> rows = DeclarationForm::Rows(info);
  // Rows come in a fixed order: CPU, disk, board, computer name, MAC, IP, OS. The first five show
  // 获取成功 or 获取失败, while IP and OS show their value as the status. The board row holds xxxxxxx, the
  // MAC is upper case with hyphens, and the empty computer name fails.
  const struct {
    const char16_t* caption;
    std::u16string value;
    const char16_t* status;
  } expected[] = {
      {u"CPU序列号", info.CpuId(), u"获取成功"},
      {u"硬盘序列号", u"S4EW0R12", u"获取成功"},
      {u"主板序列号", u"xxxxxxx", u"获取成功"},
      {u"计算机名称", u"", u"获取失败"},
      {u"Mac地址", u"00-1A-2B-3C-4D-5E", u"获取成功"},
      {u"IP地址", u"192.168.10.21", u"192.168.10.21"},
      {u"操作系统", u"Debian GNU/Linux 12 (bookworm)",
       u"Debian GNU/Linux 12 (bookworm)"},
  };
  ASSERT_EQ(7u, rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].caption, rows[i].caption);
    EXPECT_EQ(expected[i].value, rows[i].value);
    EXPECT_EQ(expected[i].status, rows[i].status);
    // Only row 3, the unreadable computer name, is red.
    ExpectColour(i == 3 ? kRed : kGreen, rows[i].status_colour);
  }
}

TEST(DeclarationForm, MissingNetworkShowsFailedRows) {
  FakeMachineReader machine;  // no adapters, no commands
  machine.has_host_name = false;
  const std::vector<ReportRow> rows =
      DeclarationForm::Rows(WorkstationInfo::Read(machine));
  ASSERT_EQ(7u, rows.size());
  for (size_t i : {3u, 4u, 5u}) {  // computer name, MAC, IP
    SCOPED_TRACE(i);
    EXPECT_EQ(u"", rows[i].value);
    EXPECT_EQ(u"获取失败", rows[i].status);
    ExpectColour(kRed, rows[i].status_colour);
  }
  // The operating-system row stays green even with the bare reader.
  ExpectColour(kGreen, rows[6].status_colour);
}

TEST(DeclarationForm, SuccessMessage) {
  // The number is appended after " :" as given, so an empty one leaves the text ending in the
  // colon.
  EXPECT_EQ(u"申报成功，该设备的终端登记号 :ZD00000001",
            DeclarationForm::SuccessMessage(u"ZD00000001"));
  EXPECT_EQ(u"申报成功，该设备的终端登记号 :",
            DeclarationForm::SuccessMessage(u""));
}

TEST(DeclarationForm, DeclaredOncePerRun) {
  DeclarationForm form;
  EXPECT_TRUE(form.CanDeclare());
  form.MarkDeclared();
  EXPECT_FALSE(form.CanDeclare());
  // A second MarkDeclared still leaves CanDeclare false.
  form.MarkDeclared();
  EXPECT_FALSE(form.CanDeclare());
}

}  // namespace
}  // namespace tool
}  // namespace varno
