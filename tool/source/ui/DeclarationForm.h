#ifndef TOOL_SOURCE_UI_DECLARATIONFORM_H_
#define TOOL_SOURCE_UI_DECLARATIONFORM_H_

#include <string>
#include <vector>

namespace varno {
namespace tool {

class WorkstationInfo;

// The position block as the operator left it, untrimmed.
struct PositionEntries {
  std::u16string campus;      // edit 1006
  std::u16string building;    // edit 1007
  std::u16string floor;       // edit 1008
  std::u16string department;  // edit 1010, department or hall
  std::u16string hidden;      // text of the hidden combo 1009
  std::u16string detail;      // edit 1011, detailed position
};

// Everything the declaration is made of, as the dialog shows it.
struct DeclarationEntries {
  std::u16string category;  // text of combo 1012
  std::u16string purpose;   // text of combo 1015
  std::u16string camera;    // edit 1014
  PositionEntries position;
};

// The four texts that go to Reviewer::SubmitDeclaration.
struct Declaration {
  std::u16string category_code;
  std::u16string purpose_code;
  std::u16string camera;
  std::u16string position;
};

struct Rgb {
  int red;
  int green;
  int blue;
};

// One row of the workstation report.
struct ReportRow {
  std::u16string caption;
  std::u16string value;
  std::u16string status;
  Rgb status_colour;
};

// The rules of the declaration dialog without its widgets: title, report
// rows, field checks, the texts sent and the one-declaration-per-run state.
// Owned by the dialog; user-interface thread only.
class DeclarationForm {
 public:
  DeclarationForm() = default;
  DeclarationForm(const DeclarationForm&) = delete;
  DeclarationForm& operator=(const DeclarationForm&) = delete;

  static std::u16string Title(const std::u16string& org_name,
                              const std::u16string& display_name);

  // A row whose status is "获取失败" in red when `value` is empty, otherwise
  // "获取成功" (or the value itself when `show_success` is false) in green.
  static ReportRow MakeRow(const std::u16string& caption,
                           const std::u16string& value, bool show_success);
  // The seven rows of the report, in display order.
  static std::vector<ReportRow> Rows(const WorkstationInfo& workstation);

  // Checks the required position fields, trimmed, in the order the operator
  // meets them. On failure returns false and sets `message` to the first
  // field's message; on success leaves it alone.
  static bool ValidatePosition(const PositionEntries& entries,
                               std::u16string* message);
  // The position as sent: the trimmed fields joined with their units.
  static std::u16string PositionText(const PositionEntries& entries);

  // Validates and fills `declaration` (codes from the dictionaries, camera
  // number as typed). On failure returns false, sets `message` and leaves
  // `declaration` alone.
  static bool Prepare(const DeclarationEntries& entries,
                      Declaration* declaration, std::u16string* message);

  static std::u16string SuccessMessage(const std::u16string& registration);

  // A terminal is declared once per run.
  bool CanDeclare() const { return !declared_; }
  void MarkDeclared() { declared_ = true; }

 private:
  bool declared_ = false;
};

}  // namespace tool
}  // namespace varno

#endif  // TOOL_SOURCE_UI_DECLARATIONFORM_H_
