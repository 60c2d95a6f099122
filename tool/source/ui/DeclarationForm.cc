/*
 * Pure rules behind the declaration dialog. It builds the title and the workstation report rows,
 * checks and trims the position fields, and turns the entries into the texts to send, mapping
 * names to codes through CodeDictionary. The declared flag is the only state; everything else is
 * static.
 */
#include "tool/source/ui/DeclarationForm.h"

#include "tool/source/tool/CodeDictionary.h"
#include "tool/source/tool/WorkstationInfo.h"

namespace varno {
namespace tool {
namespace {

constexpr Rgb kSuccessColour{46, 139, 87};
constexpr Rgb kFailureColour{255, 0, 0};

bool IsBlank(char16_t c) {
  // ASCII white space, the no-break space and the full-width space an
  // operator typing Chinese may enter.
  return (c >= u'\t' && c <= u'\r') || c == u' ' || c == u'\u00a0' ||
         c == u'\u3000';
}

// Strips blanks from both ends. An all-blank text becomes empty, which is how ValidatePosition
// detects a missing field.
std::u16string Trimmed(const std::u16string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::u16string DeclarationForm::Title(const std::u16string& org_name,
                                      const std::u16string& display_name) {
  return u"终端设备申报【当前机构：" + org_name + u";" + u"当前用户：" +
         display_name + u"】";
}

ReportRow DeclarationForm::MakeRow(const std::u16string& caption,
                                   const std::u16string& value,
                                   bool show_success) {
  // The colour starts green and the status starts empty; only an empty value turns the row red.
  ReportRow row{caption, value, std::u16string(), kSuccessColour};
  if (value.empty()) {
    row.status = u"获取失败";
    row.status_colour = kFailureColour;
  } else {
    row.status = show_success ? u"获取成功" : value;
  }
  return row;
}

// The IP address and operating system rows show the value itself instead of the success text.
std::vector<ReportRow> DeclarationForm::Rows(
    const WorkstationInfo& workstation) {
  return {
      MakeRow(u"CPU序列号", workstation.CpuId(), true),
      MakeRow(u"硬盘序列号", workstation.DiskSerial(), true),
      MakeRow(u"主板序列号", workstation.BoardSerial(), true),
      MakeRow(u"计算机名称", workstation.ComputerName(), true),
      MakeRow(u"Mac地址", workstation.MacAddress(), true),
      MakeRow(u"IP地址", workstation.IpAddress(), false),
      MakeRow(u"操作系统", workstation.OsName(), false),
  };
}

bool DeclarationForm::ValidatePosition(const PositionEntries& entries,
                                       std::u16string* message) {
  // Only these four fields are required; the campus and the hidden combo text may be blank.
  const struct {
    const std::u16string& text;
    const char16_t* message;
  } checks[] = {
      {entries.building, u"几号楼必填，如果没该信息，可填写'-'"},
      {entries.floor, u"楼层必填，如果没该信息，可填写'-'"},
      {entries.department, u"科室或者大厅必填，如果没该信息，可填写'-'"},
      {entries.detail, u"方位必填，例如：东侧第1台，如果没该信息，可填写'-'"},
  };
  for (const auto& check : checks) {
    if (Trimmed(check.text).empty()) {
      *message = check.message;
      return false;
    }
  }
  return true;
}

std::u16string DeclarationForm::PositionText(const PositionEntries& entries) {
  // The hidden text is the only part not trimmed. For example, campus "A", building " 3", floor
  // "2", department "X", an empty hidden text and detail "Y" give "A院区3号楼2层XY".
  return Trimmed(entries.campus) + u"院区" + Trimmed(entries.building) +
         u"号楼" + Trimmed(entries.floor) + u"层" +
         Trimmed(entries.department) + entries.hidden + Trimmed(entries.detail);
}

bool DeclarationForm::Prepare(const DeclarationEntries& entries,
                              Declaration* declaration,
                              std::u16string* message) {
  if (!ValidatePosition(entries.position, message)) return false;
  // CodeOf returns an empty code for a combo text that is not in the dictionary, and that empty
  // code is stored as is.
  declaration->category_code =
      CodeDictionary::Get(CodeKind::kTerminalCategory).CodeOf(entries.category);
  declaration->purpose_code =
      CodeDictionary::Get(CodeKind::kDevicePurpose).CodeOf(entries.purpose);
  // The camera number is copied as typed, without trimming or checks.
  declaration->camera = entries.camera;
  declaration->position = PositionText(entries.position);
  return true;
}

std::u16string DeclarationForm::SuccessMessage(
    const std::u16string& registration) {
  return u"申报成功，该设备的终端登记号 :" + registration;
}

}  // namespace tool
}  // namespace varno
