#include "tool/source/ui/qt/FlatComboBox.h"

#include <QLocale>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace varno {
namespace tool {

CFlatComboBox::CFlatComboBox(QWidget* parent)
    : QComboBox(parent), collator_(QLocale(QLocale::Chinese, QLocale::China)) {}

int CFlatComboBox::AddString(const QString& text) {
  int index = count();
  if (sorted_) {
    index = 0;
    while (index < count() && collator_.compare(itemText(index), text) <= 0) {
      ++index;
    }
  }
  insertItem(index, text);
  return index;
}

void CFlatComboBox::paintEvent(QPaintEvent* event) {
  if (isEditable()) {
    // The line edit child paints the field in the combo's colours already.
    QComboBox::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // Drawn as an edit field with its arrow button instead of a raised button.
  option.editable = true;
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field = style()->subControlRect(
      QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  painter.fillRect(field, palette().color(QPalette::Base));
  option.editable = false;
  painter.setPen(palette().color(QPalette::Text));
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace tool
}  // namespace varno
