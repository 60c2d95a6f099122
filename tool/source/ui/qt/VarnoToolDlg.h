// The declaration dialog of varnoTool.
//
// Object names of its widgets, for tests that drive it:
//   dialog102                       the dialog itself
//   group1033 group1034 group1035   headings " 设备信息", " 位置信息",
//                                   " 终端信息" (CGrouplabel)
//   frame1025 frame1024 frame1023   frames of the device, position and
//                                   terminal blocks
//   combo1012                       terminal category (CFlatComboBox)
//   combo1015                       device purpose (CFlatComboBox)
//   combo1009                       hidden, never filled (CFlatComboBox)
//   edit1014                        camera number (CFormEdit)
//   edit1006 edit1007 edit1008      campus, building, floor (CFormEdit)
//   edit1010 edit1011               department or hall, detailed position
//   unit1006 unit1007 unit1008      "院区", "号楼", "层" after those fields
//   label1018 label1019 label1020   "终端类别:", "设备用途:", "摄像头编号:"
//   label1021 label1022             "摆放位置:", "详细位置:"
//   mark1039 mark1040 mark1041 mark1042   the red required marks "*"
//   hint1036 hint1037 hint1038      the red hint lines
//   report1000                      workstation data (QTreeWidget; columns
//                                   0 and 2 hidden, rows in display order)
//   button1003                      "申报"
//   button2                         "退出"

#ifndef TOOL_SOURCE_UI_QT_VARNOTOOLDLG_H_
#define TOOL_SOURCE_UI_QT_VARNOTOOLDLG_H_

#include <QDialog>
#include <QRect>
#include <QSize>

#include "tool/source/ui/ControlGeometry.h"
#include "tool/source/ui/DeclarationForm.h"

class QKeyEvent;
class QPushButton;
class QResizeEvent;
class QTreeWidget;

namespace varno {
namespace tool {

class CFlatComboBox;
class CFormEdit;
class CGrouplabel;
class Reviewer;
class WorkstationInfo;

// The main window of varnoTool: the operator picks the terminal's category
// and purpose, enters the camera number and the position, checks the
// workstation data and declares the terminal once. Enter and Esc close it.
// Run modally by the start-up; user-interface thread only (the declaration
// request itself runs on a worker thread while the window stays responsive).
class CVarnoToolDlg : public QDialog {
 public:
  // `reviewer` is the logged-in operator's and must outlive the dialog. The
  // report shows WorkstationInfo::Instance().
  explicit CVarnoToolDlg(Reviewer* reviewer, QWidget* parent = nullptr);
  // The report shows `workstation`, which must outlive the dialog.
  CVarnoToolDlg(Reviewer* reviewer, const WorkstationInfo* workstation,
                QWidget* parent = nullptr);
  ~CVarnoToolDlg() override;
  CVarnoToolDlg(const CVarnoToolDlg&) = delete;
  CVarnoToolDlg& operator=(const CVarnoToolDlg&) = delete;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  void InitReport(const WorkstationInfo& workstation);
  void InitControls();
  void Declare();
  DeclarationEntries Entries() const;
  QRect Place(int x, int y, int width, int height) const;

  Reviewer* reviewer_;
  DeclarationForm form_;
  DialogBaseUnits base_{};

  CGrouplabel* device_heading_ = nullptr;
  CGrouplabel* position_heading_ = nullptr;
  CGrouplabel* terminal_heading_ = nullptr;
  CFlatComboBox* category_ = nullptr;
  CFlatComboBox* purpose_ = nullptr;
  CFlatComboBox* hidden_ = nullptr;
  CFormEdit* camera_ = nullptr;
  CFormEdit* campus_ = nullptr;
  CFormEdit* building_ = nullptr;
  CFormEdit* floor_ = nullptr;
  CFormEdit* department_ = nullptr;
  CFormEdit* detail_ = nullptr;
  QTreeWidget* report_ = nullptr;
  QPushButton* declare_ = nullptr;

  // The report follows the dialog's bottom-right corner from these.
  QSize initial_size_;
  QRect initial_report_;
};

}  // namespace tool
}  // namespace varno

#endif  // TOOL_SOURCE_UI_QT_VARNOTOOLDLG_H_
