#include "certificate/source/ui/qt/DlgQrGetter.h"

#include <QColor>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

#include "certificate/source/ui/qt/QrPicture.h"
#include "common/qtui/qt_ui.h"

namespace qem {
namespace ui {
namespace {

const QColor kBorder(0x64, 0x64, 0x64);
constexpr int kBorderWidth = 1;
constexpr int kLargePoints = 23;

// The layout is kept in the dialog units of a "宋体" 9-point dialog font, as
// the dialog was designed: a horizontal unit is a quarter of the font's
// average letter width, a vertical unit an eighth of its height. So the
// proportions stay whatever the screen resolution.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    base_x_ = (letters / 26 + 1) / 2;
    base_y_ = metrics.height();
  }

  QSize Size(int width, int height) const {
    return QSize(Scale(width, base_x_, 4), Scale(height, base_y_, 8));
  }
  QRect Rect(int x, int y, int width, int height) const {
    return QRect(QPoint(Scale(x, base_x_, 4), Scale(y, base_y_, 8)),
                 Size(width, height));
  }

 private:
  // units * base / parts, rounded to the nearest pixel.
  static int Scale(int units, int base, int parts) {
    return (2 * units * base + parts) / (2 * parts);
  }

  int base_x_;
  int base_y_;
};

bool IsEnterKey(const QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

// A host without Qt gives no owner window to stay above: staying on top keeps
// the dialog in front of the HIS window whose thread waits for it.
CDlgQrGetter::CDlgQrGetter(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("CDlgQrGetter");
  setWindowTitle(QString());
  const QFont dialog_font = comm::qtui::PointFont(QString::fromUtf8("宋体"), 9);
  setFont(dialog_font);
  const DialogUnits units(dialog_font);

  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  // The controls sit inside the thin border that paintEvent draws.
  QWidget* client = new QWidget(this);
  client->setGeometry(
      QRect(QPoint(kBorderWidth, kBorderWidth), units.Size(438, 291)));
  setFixedSize(client->size() + QSize(2 * kBorderWidth, 2 * kBorderWidth));

  QLabel* picture = new QLabel(client);
  picture->setObjectName("picture");
  picture->setGeometry(units.Rect(0, 0, 438, 201));
  picture->setAlignment(Qt::AlignCenter);
  picture->setPixmap(QPixmap::fromImage(DrawQrPicture()));

  const QFont large =
      comm::qtui::PointFont(QString::fromUtf8("宋体"), kLargePoints);
  QLabel* label = new QLabel(QString::fromUtf8("电子凭证编码:"), client);
  label->setObjectName("codeLabel");
  label->setGeometry(units.Rect(14, 234, 135, 24));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setFont(large);
  QPalette black_text = label->palette();
  black_text.setColor(QPalette::WindowText, Qt::black);
  label->setPalette(black_text);

  edit_ = new QLineEdit(client);
  edit_->setObjectName("codeEdit");
  edit_->setGeometry(units.Rect(155, 231, 267, 28));
  edit_->setFont(large);
  edit_->installEventFilter(this);
  edit_->setFocus();
}

CDlgQrGetter::~CDlgQrGetter() = default;

void CDlgQrGetter::reject() {
  form_.Cancel();
  QDialog::reject();
}

bool CDlgQrGetter::eventFilter(QObject* watched, QEvent* event) {
  if (watched != edit_ || !IsEnterKey(event)) {
    return QDialog::eventFilter(watched, event);
  }
  // Every Enter takes the box's text first, the way a scanner's closing
  // carriage return must: an empty box swallows it, a code ends the dialog.
  if (form_.Enter(edit_->text().toStdString(),
                  event->type() == QEvent::KeyPress)) {
    accept();
  }
  return true;
}

void CDlgQrGetter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The operator looks at the scanner, not the screen: the dialog must come
  // up in front with the keyboard in its edit box.
  raise();
  activateWindow();
  edit_->setFocus();
}

void CDlgQrGetter::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setPen(kBorder);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect().adjusted(0, 0, -kBorderWidth, -kBorderWidth));
}

}  // namespace ui
}  // namespace qem
