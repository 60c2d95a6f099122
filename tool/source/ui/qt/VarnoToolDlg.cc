/*
 * Builds the declaration dialog in code from a dialog template's coordinates, turned into pixels
 * through base units measured from the dialog font. It fills the two code lists from
 * CodeDictionary and the report from DeclarationForm::Rows for the workstation. The report grows
 * with the window. Declare gathers the fields into DeclarationEntries, has
 * DeclarationForm::Prepare check them and turn them into a Declaration, and submits that through
 * the borrowed reviewer on a worker thread. It then logs and shows the registration number and
 * lets form_ decide whether the button stays enabled.
 */
#include "tool/source/ui/qt/VarnoToolDlg.h"

#include <glog/logging.h>

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <algorithm>
#include <string>

#include "common/codec/text.h"
#include "common/qtui/qt_ui.h"
#include "tool/source/tool/CodeDictionary.h"
#include "tool/source/tool/Reviewer.h"
#include "tool/source/tool/WorkstationInfo.h"
#include "tool/source/ui/qt/BackgroundCall.h"
#include "tool/source/ui/qt/FlatComboBox.h"
#include "tool/source/ui/qt/FormEdit.h"
#include "tool/source/ui/qt/Grouplabel.h"
#include "tool/source/ui/qt/ProgramIcon.h"

namespace varno {
namespace tool {
namespace {

// The template's size in dialog units.
constexpr int kDialogWidth = 344;
constexpr int kDialogHeight = 290;

// Report columns: the first and the value column are kept for the record
// but never shown.
enum ReportColumn { kMarker = 0, kCaption = 1, kValue = 2, kStatus = 3 };

// Heading strip colours; the frames, the red hints and the white combo background follow.
const QColor kHeadingBackground(202, 223, 223);
const QColor kHeadingText(0, 12, 0);
const QColor kFrameLine(150, 180, 180);
const QColor kHintText(255, 0, 0);
const QColor kComboBackground(255, 255, 255);

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

QColor ToColor(const Rgb& rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

// Every message box of this dialog carries the same title.
void Tell(QWidget* parent, const std::u16string& text) {
  comm::qtui::ShowMessage(parent, Q(text), Q("申报程序提示"));
}

}  // namespace

// Uses the process-wide WorkstationInfo; the other constructor takes any instance, which is read
// only by InitReport and never kept.
CVarnoToolDlg::CVarnoToolDlg(Reviewer* reviewer, QWidget* parent)
    : CVarnoToolDlg(reviewer, &WorkstationInfo::Instance(), parent) {}

CVarnoToolDlg::CVarnoToolDlg(Reviewer* reviewer,
                             const WorkstationInfo* workstation,
                             QWidget* parent)
    : QDialog(parent), reviewer_(reviewer) {
  setObjectName("dialog102");
  // A caption without a system menu; the frame can be resized.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // The font is set before the metrics are read, because base_, and with it every Place()
  // rectangle, comes from these measurements.
  setFont(comm::qtui::PointFont("MS Shell Dlg", 9));
  const QFontMetrics metrics(font());
  base_ = BaseUnitsFromFont(
      metrics.horizontalAdvance(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
      metrics.height());
  setWindowIcon(ProgramIcon());

  // Controls first, then their contents, then the report rows; the last two steps use the pointers
  // that CreateControls sets.
  CreateControls();
  InitControls();
  InitReport(*workstation);

  // The starting size is also the minimum. initial_report_ is recorded after the report has been
  // placed, so resizeEvent can grow it from there.
  initial_size_ = Place(0, 0, kDialogWidth, kDialogHeight).size();
  resize(initial_size_);
  setMinimumSize(initial_size_);
  setSizeGripEnabled(true);
  initial_report_ = report_->geometry();
}

CVarnoToolDlg::~CVarnoToolDlg() = default;

// DialogUnitsToPixels yields edges; QRect wants a width and height, so right-left and bottom-top.
QRect CVarnoToolDlg::Place(int x, int y, int width, int height) const {
  const PixelRect r = DialogUnitsToPixels(base_, x, y, width, height);
  return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CVarnoToolDlg::CreateControls() {
  // Created in the template's order, which is the tab order and the stacking
  // order: later controls lie on top of earlier ones.
  auto frame = [this](const char* name, int x, int y, int w, int h) {
    auto* box = new QFrame(this);
    box->setObjectName(name);
    box->setFrameStyle(QFrame::Box | QFrame::Plain);
    QPalette palette = box->palette();
    palette.setColor(QPalette::WindowText, kFrameLine);
    box->setPalette(palette);
    // It lies over the controls it frames; clicks go through to them.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setGeometry(Place(x, y, w, h));
  };
  auto text = [this](const char* name, const char* caption, int x, int y, int w,
                     int h, bool red = false) {
    auto* label = new QLabel(Q(caption), this);
    label->setObjectName(name);
    if (red) {
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText, kHintText);
      label->setPalette(palette);
    }
    // Place() may be narrower than the label needs, so the rectangle grows to the label's size
    // hint.
    QRect place = Place(x, y, w, h);
    // Other fonts than the template's are wider; the text is never cut.
    place.setWidth(std::max(place.width(), label->sizeHint().width()));
    place.setHeight(std::max(place.height(), label->sizeHint().height()));
    label->setGeometry(place);
    return label;
  };
  auto heading = [this](const char* name, int x, int y, int w, int h) {
    auto* label = new CGrouplabel(this);
    label->setObjectName(name);
    label->setGeometry(Place(x, y, w, h));
    return label;
  };
  auto combo = [this](const char* name, int x, int y, int w) {
    auto* box = new CFlatComboBox(this);
    box->setObjectName(name);
    box->SetSorted(true);
    // The template's height includes the dropped list; the field is as tall
    // as the combo needs for its font.
    QRect place = Place(x, y, w, 0);
    place.setHeight(box->sizeHint().height());
    box->setGeometry(place);
    return box;
  };
  auto edit = [this](const char* name, int x, int y, int w, int h) {
    auto* field = new CFormEdit(this);
    field->setObjectName(name);
    field->setGeometry(Place(x, y, w, h));
    return field;
  };

  // Frames are created before the headings, so a heading lies over the frame's top line: the
  // position heading spans 59 to 72 units, across frame1024's top at 68.
  frame("frame1024", 7, 68, 330, 43);
  terminal_heading_ = heading("group1035", 7, 115, 330, 13);
  frame("frame1023", 7, 126, 330, 83);
  text("label1018", "终端类别:", 22, 25, 39, 8);
  category_ = combo("combo1012", 65, 24, 98);
  text("label1019", "设备用途:", 172, 25, 45, 8);
  purpose_ = combo("combo1015", 219, 24, 105);
  text("label1020", "摄像头编号:", 22, 41, 42, 8);
  camera_ = edit("edit1014", 65, 40, 259, 12);
  text("label1021", "摆放位置:", 22, 80, 40, 8);
  campus_ = edit("edit1006", 65, 78, 47, 12);
  text("unit1006", "院区", 114, 80, 15, 8);
  building_ = edit("edit1007", 130, 78, 15, 12);
  text("unit1007", "号楼", 146, 80, 15, 8);
  floor_ = edit("edit1008", 163, 78, 15, 12);
  text("unit1008", "层", 180, 80, 8, 8);
  department_ = edit("edit1010", 190, 78, 134, 12);
  // This combo is never shown, but Entries still reads its text into position.hidden.
  hidden_ = combo("combo1009", 294, 78, 30);
  hidden_->setEditable(true);
  hidden_->hide();
  text("label1022", "详细位置:", 22, 96, 36, 8);
  detail_ = edit("edit1011", 65, 95, 259, 12);
  frame("frame1025", 7, 15, 330, 41);

  report_ = new QTreeWidget(this);
  report_->setObjectName("report1000");
  report_->setGeometry(Place(7, 128, 330, 109));

  declare_ = new QPushButton(Q("申报"), this);
  declare_->setObjectName("button1003");
  declare_->setGeometry(Place(234, 271, 50, 14));
  // quit is not kept; the dialog owns it through its parent.
  auto* quit = new QPushButton(Q("退出"), this);
  quit->setObjectName("button2");
  quit->setGeometry(Place(287, 271, 50, 14));
  // No default button: Enter must close the dialog, never declare.
  for (QPushButton* button : {declare_, quit}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  connect(declare_, &QPushButton::clicked, this, [this] { Declare(); });
  connect(quit, &QPushButton::clicked, this, [this] { reject(); });

  // The three hint lines are drawn in red.
  text("hint1036", "温馨提示：1.星号\"*\"为必填项", 7, 239, 100, 8, true);
  text("hint1037", "2.【摆放位置】没有的项，请使用默认值\"-\"", 44, 251, 159, 8,
       true);
  text("hint1038", "3.【详细位置】填写如：东侧第1台、进门第1台等", 44, 263, 158,
       8, true);
  position_heading_ = heading("group1034", 7, 59, 330, 13);
  device_heading_ = heading("group1033", 7, 7, 330, 13);
  // The marks paint their whole cell, over the end of the label they follow.
  const struct {
    const char* name;
    int x;
    int y;
  } marks[] = {{"mark1039", 55, 25},
               {"mark1040", 206, 25},
               {"mark1041", 55, 80},
               {"mark1042", 55, 95}};
  // Each mark fills its own 8-unit cell, so it covers the end of the label it follows: label1018
  // runs from 22 to 61 units, and mark1039 sits at 55.
  for (const auto& mark : marks) {
    text(mark.name, "*", mark.x, mark.y, 8, 8, true)
        ->setAutoFillBackground(true);
  }
}

void CVarnoToolDlg::InitControls() {
  const struct {
    CGrouplabel* label;
    const char* caption;
  } headings[] = {{device_heading_, " 设备信息"},
                  {position_heading_, " 位置信息"},
                  {terminal_heading_, " 终端信息"}};
  for (const auto& heading : headings) {
    heading.label->SetBackgroundColor(kHeadingBackground);
    heading.label->SetTextColor(kHeadingText);
    // Each heading gets a 10-point font (100 tenths) and its caption; the caption's leading space
    // keeps the text off the strip's edge.
    heading.label->SetFont(100, Q("宋体"), true);
    heading.label->setText(Q(heading.caption));
  }

  // The title is built from the signed-in operator's organisation and display name.
  setWindowTitle(Q(DeclarationForm::Title(reviewer_->GetOrgName(),
                                          reviewer_->GetDisplayName())));

  const struct {
    CFlatComboBox* combo;
    CodeKind kind;
  } lists[] = {{category_, CodeKind::kTerminalCategory},
               {purpose_, CodeKind::kDevicePurpose}};
  for (const auto& list : lists) {
    for (const std::u16string& name : CodeDictionary::Get(list.kind).Names()) {
      // The combos are sorted, so items land in collated order, not in the dictionary's order.
      list.combo->AddString(Q(name));
    }
    // Index 1 is the second item in collated order.
    list.combo->setCurrentIndex(1);
    // The selection field and the dropped list on white.
    QPalette palette = list.combo->palette();
    palette.setColor(QPalette::Base, kComboBackground);
    list.combo->setPalette(palette);
  }

  // The position fields start at the default "-", which the second hint tells the operator to keep
  // for missing items.
  for (CFormEdit* field : {campus_, building_, floor_, department_}) {
    field->setText("-");
  }
}

void CVarnoToolDlg::InitReport(const WorkstationInfo& workstation) {
  // Column widths are in pixels; the marker and value columns stay hidden, and only the caption
  // and status columns show.
  report_->setColumnCount(4);
  report_->setHeaderLabels(
      {QString(), Q("采集内容"), Q("采集数据"), Q("采集状态")});
  QHeaderView* header = report_->header();
  header->resizeSection(kMarker, 18);
  header->resizeSection(kCaption, 290);
  header->resizeSection(kValue, 290);
  header->resizeSection(kStatus, 150);
  header->setStretchLastSection(true);
  report_->setColumnHidden(kMarker, true);
  report_->setColumnHidden(kValue, true);
  report_->setRootIsDecorated(false);
  report_->setItemsExpandable(false);
  report_->setUniformRowHeights(true);
  report_->setSelectionBehavior(QAbstractItemView::SelectRows);
  report_->setEditTriggers(QAbstractItemView::NoEditTriggers);

  QFont cell(Q("宋体"));
  cell.setPixelSize(18);
  cell.setWeight(QFont::Normal);
  // One row per DeclarationForm row; only the status cell takes the row's own colour.
  for (const ReportRow& row : DeclarationForm::Rows(workstation)) {
    auto* item = new QTreeWidgetItem(report_);
    item->setText(kCaption, Q(row.caption));
    item->setText(kValue, Q(row.value));
    item->setText(kStatus, Q(row.status));
    for (int column : {kCaption, kValue, kStatus}) item->setFont(column, cell);
    item->setForeground(kStatus, ToColor(row.status_colour));
  }
  // Sortable by a click on a column; the rows keep their order until then.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  report_->setSortingEnabled(true);
}

void CVarnoToolDlg::keyPressEvent(QKeyEvent* event) {
  const bool enter =
      event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Only the keypad flag is masked off: keypad Enter alone accepts, while Shift+Enter goes to
  // QDialog.
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == 0) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CVarnoToolDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Skips any resize that comes before the constructor has recorded the starting size.
  if (initial_size_.isEmpty()) return;
  // The report keeps its top-left corner and takes all the growth: a window 40 pixels wider makes
  // the report 40 pixels wider.
  const QSize growth = event->size() - initial_size_;
  report_->setGeometry(
      initial_report_.adjusted(0, 0, growth.width(), growth.height()));
}

DeclarationEntries CVarnoToolDlg::Entries() const {
  DeclarationEntries entries;
  // The combos give the displayed names, not codes.
  entries.category = category_->currentText().toStdU16String();
  entries.purpose = purpose_->currentText().toStdU16String();
  entries.camera = camera_->text().toStdU16String();
  entries.position.campus = campus_->text().toStdU16String();
  entries.position.building = building_->text().toStdU16String();
  entries.position.floor = floor_->text().toStdU16String();
  entries.position.department = department_->text().toStdU16String();
  entries.position.hidden = hidden_->currentText().toStdU16String();
  entries.position.detail = detail_->text().toStdU16String();
  return entries;
}

void CVarnoToolDlg::Declare() {
  // Once form_ no longer allows it, a click does nothing.
  if (!form_.CanDeclare()) return;
  Declaration declaration;
  std::u16string message;
  // Prepare rejects the entries with a message, and nothing is submitted.
  if (!DeclarationForm::Prepare(Entries(), &declaration, &message)) {
    Tell(this, message);
    return;
  }
  bool declared = false;
  std::u16string registration;
  std::u16string error;
  // Submits on a worker thread while this dialog stays disabled; declared, registration and error
  // are read only after that thread has been joined.
  RunWhileResponsive(this, [&] {
    declared = reviewer_->SubmitDeclaration(
        declaration.category_code, declaration.purpose_code, declaration.camera,
        declaration.position, &registration, &error);
  });
  if (!declared) {
    Tell(this, error);
    return;
  }
  // IT finds the number in the log when the box is long gone.
  LOG(INFO) << "workstation declared: terminal registration number "
            << comm::WideToUtf8(registration);
  Tell(this, DeclarationForm::SuccessMessage(registration));
  // form_ records the declaration, and the button then follows its answer.
  form_.MarkDeclared();
  declare_->setEnabled(form_.CanDeclare());
}

}  // namespace tool
}  // namespace varno
