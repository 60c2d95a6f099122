#include "tool/source/ui/qt/FormEdit.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFrame>

namespace varno {
namespace tool {
namespace {

QRect ToQRect(const PixelRect& rect) {
  return QRect(rect.left, rect.top, rect.right - rect.left,
               rect.bottom - rect.top);
}

}  // namespace

CFormEdit::CFormEdit(QWidget* parent) : QLineEdit(parent) {}

void CFormEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  UpdateMargins();
}

void CFormEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange ||
      event->type() == QEvent::StyleChange) {
    UpdateMargins();
  }
}

void CFormEdit::UpdateMargins() {
  QStyleOptionFrame option;
  initStyleOption(&option);
  const int border =
      hasFrame()
          ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this)
          : 0;
  margins_ =
      ComputeFormEditMargins(fontMetrics().height(), width() - 2 * border,
                             height() - 2 * border, width(), height());
  // The line keeps O pixels to each strip, so it stays centred; the rest of
  // the field is the strips.
  setTextMargins(0, margins_.offset, 0, margins_.offset);
}

void CFormEdit::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  // The system's window colour, whatever the field's state.
  const QColor window =
      QApplication::palette().color(QPalette::Active, QPalette::Base);
  QPainter painter(this);
  painter.fillRect(ToQRect(margins_.top_strip), window);
  painter.fillRect(ToQRect(margins_.bottom_strip), window);
}

}  // namespace tool
}  // namespace varno
