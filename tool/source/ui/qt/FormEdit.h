#ifndef TOOL_SOURCE_UI_QT_FORMEDIT_H_
#define TOOL_SOURCE_UI_QT_FORMEDIT_H_

#include <QLineEdit>

#include "tool/source/ui/ControlGeometry.h"

class QEvent;
class QPaintEvent;
class QResizeEvent;

namespace varno {
namespace tool {

// A one-line edit whose text line sits vertically centred in a field taller
// than the line, with strips of the system's window colour above and below
// it (also when the field is disabled). Owned by its parent widget;
// user-interface thread only.
class CFormEdit : public QLineEdit {
 public:
  explicit CFormEdit(QWidget* parent = nullptr);
  CFormEdit(const CFormEdit&) = delete;
  CFormEdit& operator=(const CFormEdit&) = delete;

  // The layout of the last resize or font change; zero before the first.
  const FormEditMargins& margins() const { return margins_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void UpdateMargins();

  FormEditMargins margins_{};
};

}  // namespace tool
}  // namespace varno

#endif  // TOOL_SOURCE_UI_QT_FORMEDIT_H_
