#include "tool/source/ui/qt/ProgramIcon.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QRectF>

namespace varno {
namespace tool {
namespace {

// Drawn on a 32-unit grid and scaled, so every size keeps its proportions.
QPixmap Draw(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 32.0, size / 32.0);

  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 110, 120));
  painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);

  // Screen, stand and foot of the terminal.
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(6, 7, 20, 14), 2, 2);
  painter.drawRect(QRectF(14, 21, 4, 3));
  painter.drawRoundedRect(QRectF(10, 24, 12, 2.5), 1, 1);

  QPen check(QColor(46, 139, 87), 2.6, Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
  painter.setPen(check);
  painter.setBrush(Qt::NoBrush);
  QPainterPath mark;
  mark.moveTo(11, 14);
  mark.lineTo(15, 17.5);
  mark.lineTo(21.5, 10.5);
  painter.drawPath(mark);
  return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(Draw(size));
  return icon;
}

}  // namespace tool
}  // namespace varno
