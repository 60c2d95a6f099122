/*
 * Fills the label's whole rectangle with a chosen colour, or a fixed grey when disabled, before
 * QLabel draws the text over it. The text colour is set through the palette for the active and
 * inactive groups, and the font setter turns tenths of a point into a point size.
 */
#include "tool/source/ui/qt/Grouplabel.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPalette>

namespace varno {
namespace tool {

CGrouplabel::CGrouplabel(QWidget* parent) : QLabel(parent) {
  SetBackgroundColor(QApplication::palette().color(QPalette::Button));
  SetTextColor(text_colour_);
}

void CGrouplabel::SetBackgroundColor(const QColor& colour) {
  background_ = colour;
  update();
}

void CGrouplabel::SetTextColor(const QColor& colour) {
  text_colour_ = colour;
  QPalette palette = this->palette();
  // A disabled heading keeps the style's greyed text.
  palette.setColor(QPalette::Active, QPalette::WindowText, colour);
  palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
  setPalette(palette);
}

void CGrouplabel::SetFont(int point_tenths, const QString& face, bool redraw) {
  if (point_tenths <= 0 || face.isEmpty()) {
    // An empty font resolves entirely against the parent's.
    setFont(QFont());
  } else {
    QFont font(face);
    // For example, 100 tenths gives a 10.0-point font.
    font.setPointSizeF(point_tenths / 10.0);
    setFont(font);
  }
  if (redraw) update();
}

void CGrouplabel::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    painter.fillRect(rect(), isEnabled() ? background_ : disabled_background_);
  }
  QLabel::paintEvent(event);
}

}  // namespace tool
}  // namespace varno
