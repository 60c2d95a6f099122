/*
 * Paints the illustration at the top of the code dialog into an image of kQrPictureWidth by
 * kQrPictureHeight pixels: a blue sky, a scanner with its beam, a hand holding a phone whose
 * screen shows a code pattern crossed by a laser line, and a white caption. DrawQrPicture calls
 * the helpers in a fixed back-to-front order on one antialiased painter, so later layers cover
 * earlier ones. Each helper sets its own pen and brush before drawing rather than relying on what
 * the previous helper left. The phone and scanner are placed relative to kCentreX, while the arm,
 * sleeve, background discs and caption use absolute pixel positions.
 */
#include "certificate/source/ui/qt/QrPicture.h"

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace qem {
namespace ui {
namespace {

// Flat illustration palette.
const QColor kSkyTop(0x45, 0x98, 0xf8);
const QColor kSkyBottom(0x14, 0x4e, 0xb9);
const QColor kPhoneBody(0x1b, 0x28, 0x42);
const QColor kAccent(0x2f, 0x7d, 0xe1);
const QColor kSkin(0xf8, 0xd0, 0xb4);
const QColor kSkinShade(0xe4, 0xab, 0x8c);
const QColor kSleeve(0xf2, 0xf6, 0xfc);
const QColor kCuff(0xc9, 0xd6, 0xea);
const QColor kScannerTop(0xff, 0xff, 0xff);
const QColor kScannerBottom(0xd3, 0xde, 0xee);
const QColor kGlass(0x22, 0x33, 0x4d);
const QColor kLaser(0xff, 0x3b, 0x30);

// The phone stands centred over the scanner.
constexpr qreal kCentreX = kQrPictureWidth / 2.0;
// The phone is 96 by 164 with its top at y 22, centred on kCentreX; kScreen insets it by 5 on
// every side, giving an 86 by 154 screen that starts at y 27.
const QRectF kPhone(kCentreX - 48, 22, 96, 164);
const QRectF kScreen = kPhone.adjusted(5, 5, -5, -5);
constexpr int kQrModules = 21;
// The code is 21 modules of 3 pixels, so 63 pixels square, at the absolute position (299, 64),
// which is not derived from kPhone or kScreen; moving the phone means moving these too.
constexpr int kQrModulePixels = 3;
constexpr int kQrLeft = 299;
constexpr int kQrTop = 64;

void DrawBackground(QPainter* painter) {
  // The gradient runs from the top-left corner to a point 35% of the way along the bottom edge, so
  // it slants rather than running straight down.
  QLinearGradient sky(0, 0, kQrPictureWidth * 0.35, kQrPictureHeight);
  sky.setColorAt(0, kSkyTop);
  sky.setColorAt(1, kSkyBottom);
  painter->fillRect(QRectF(0, 0, kQrPictureWidth, kQrPictureHeight), sky);
  // Large soft discs give the flat blue some depth.
  painter->setPen(Qt::NoPen);
  // Alpha 16, and 10 for the two small discs, keeps them a faint brightening of the sky.
  painter->setBrush(QColor(255, 255, 255, 16));
  painter->drawEllipse(QPointF(70, 40), 150, 150);
  painter->drawEllipse(QPointF(620, 300), 170, 170);
  painter->setBrush(QColor(255, 255, 255, 10));
  painter->drawEllipse(QPointF(560, 52), 46, 46);
  painter->drawEllipse(QPointF(120, 250), 34, 34);
}

void DrawScanner(QPainter* painter) {
  painter->setPen(Qt::NoPen);
  // The flat translucent ellipse, 208 by 14 around y 262, is the scanner's shadow; it is drawn
  // first so the base covers part of it.
  painter->setBrush(QColor(6, 32, 96, 90));
  painter->drawEllipse(QPointF(kCentreX, 262), 104, 7);

  // The light that reads the phone, fading towards it.
  QLinearGradient beam(0, 206, 0, 170);
  // The beam fades upward from alpha 200 at y 206 to nothing at y 170, matching the polygon, which
  // widens from 80 pixels at the scanner window to 124 at its top.
  beam.setColorAt(0, QColor(140, 235, 255, 200));
  beam.setColorAt(1, QColor(140, 235, 255, 0));
  painter->setBrush(beam);
  painter->drawPolygon(
      QPolygonF({QPointF(kCentreX - 40, 206), QPointF(kCentreX + 40, 206),
                 QPointF(kCentreX + 62, 170), QPointF(kCentreX - 62, 170)}));

  QLinearGradient body(0, 204, 0, 262);
  body.setColorAt(0, kScannerTop);
  body.setColorAt(1, kScannerBottom);
  painter->setBrush(body);
  QPainterPath head;
  // The head narrows from 128 pixels wide at y 238 to 86 at y 204, with curved upper corners; the
  // base drawn next overlaps it from y 232, which hides the seam.
  head.moveTo(kCentreX - 64, 238);
  head.lineTo(kCentreX - 52, 210);
  head.quadTo(kCentreX - 50, 204, kCentreX - 43, 204);
  head.lineTo(kCentreX + 43, 204);
  head.quadTo(kCentreX + 50, 204, kCentreX + 52, 210);
  head.lineTo(kCentreX + 64, 238);
  head.closeSubpath();
  painter->drawPath(head);
  painter->drawRoundedRect(QRectF(kCentreX - 92, 232, 184, 28), 12, 12);
  painter->setBrush(QColor(0xb8, 0xc7, 0xdd));
  painter->drawRoundedRect(QRectF(kCentreX - 80, 254, 160, 3), 1.5, 1.5);

  // The dark window at y 202 to 211 sits on the head's top edge; it, the light strip inside it and
  // the green dot are drawn after the body so they show on top.
  painter->setBrush(kGlass);
  painter->drawRoundedRect(QRectF(kCentreX - 40, 202, 80, 9), 4.5, 4.5);
  painter->setBrush(QColor(0x8c, 0xeb, 0xff));
  painter->drawRoundedRect(QRectF(kCentreX - 32, 205.5, 64, 2), 1, 1);
  painter->setBrush(QColor(0x34, 0xd3, 0x7b));
  painter->drawEllipse(QPointF(kCentreX + 74, 244), 3.2, 3.2);
}

// Palm, arm and sleeve come in from the right behind the phone; the
// fingertips show at its left edge.
void DrawHandBehind(QPainter* painter) {
  painter->setPen(QPen(kSkinShade, 1.2));
  painter->setBrush(kSkin);
  const qreal left = kPhone.left();
  const qreal finger_tops[] = {104, 121, 138, 155};
  const qreal finger_lengths[] = {17, 19, 18, 14};
  // Each fingertip is a 30 by 15 pill starting 17, 19, 18 or 14 pixels left of the phone, so 13,
  // 11, 12 or 16 pixels of it lie where DrawPhone later paints over them.
  for (int i = 0; i < 4; ++i) {
    painter->drawRoundedRect(
        QRectF(left - finger_lengths[i], finger_tops[i], 30, 15), 7.5, 7.5);
  }

  QPainterPath arm;
  // The arm starts 20 pixels inside the phone's right edge, so the phone drawn later hides that
  // end; it runs right to x 552 and closes back along a lower curve.
  arm.moveTo(kPhone.right() - 20, 116);
  arm.cubicTo(kPhone.right() + 24, 112, kPhone.right() + 50, 148, 480, 150);
  arm.lineTo(552, 150);
  arm.lineTo(552, 208);
  arm.lineTo(480, 206);
  arm.cubicTo(440, 205, kPhone.right() + 30, 204, kPhone.right() - 20, 190);
  arm.closeSubpath();
  painter->drawPath(arm);
  painter->setPen(Qt::NoPen);
  painter->setBrush(kSleeve);
  // The sleeve starts at x 548, beneath the cuff drawn next at x 540 to 554, and reaches the
  // canvas's right edge.
  painter->drawPolygon(
      QPolygonF({QPointF(548, 144), QPointF(kQrPictureWidth, 140),
                 QPointF(kQrPictureWidth, 220), QPointF(548, 214)}));
  painter->setBrush(kCuff);
  painter->drawRoundedRect(QRectF(540, 143, 14, 72), 3, 3);
}

// A version-1 QR code (21 x 21 modules): the three finder squares, the
// timing lines, and a fixed pattern of data modules.
void DrawQrCode(QPainter* painter) {
  bool dark[kQrModules][kQrModules] = {};
  // The data modules come from a linear congruential sequence with a constant seed, so every call
  // draws the same pattern; a module is dark when bits 16 and 17 of the state hold 0 or 1.
  uint32_t seed = 0x2f7de1u;
  for (int row = 0; row < kQrModules; ++row) {
    for (int column = 0; column < kQrModules; ++column) {
      seed = seed * 1103515245u + 12345u;
      dark[row][column] = ((seed >> 16) & 3u) < 2u;
    }
  }
  // Timing lines: row 6 and column 6 alternate between modules 8 and 12, with the even ones, 8, 10
  // and 12, dark.
  for (int i = 8; i < kQrModules - 8; ++i) {
    dark[6][i] = i % 2 == 0;
    dark[i][6] = i % 2 == 0;
  }
  // Finder squares are written last so nothing overwrites them; their origins are the top-left
  // corner, column 14 of the top row and row 14 of the left column.
  const int finder_origins[][2] = {
      {0, 0}, {0, kQrModules - 7}, {kQrModules - 7, 0}};
  for (const auto& origin : finder_origins) {
    // The finder square with its light separator ring.
    for (int row = -1; row <= 7; ++row) {
      for (int column = -1; column <= 7; ++column) {
        const int r = origin[0] + row;
        const int c = origin[1] + column;
        if (r < 0 || c < 0 || r >= kQrModules || c >= kQrModules) continue;
        // ring is the distance from the square's centre: rings 0 and 1 form the 3 by 3 core and
        // ring 3 the 7 by 7 outline, while ring 2 and the separator ring 4 stay light; separator
        // cells outside the grid are skipped.
        const int ring = std::max(std::abs(row - 3), std::abs(column - 3));
        dark[r][c] = ring != 2 && ring != 4;
      }
    }
  }
  painter->setPen(Qt::NoPen);
  painter->setBrush(kPhoneBody);
  for (int row = 0; row < kQrModules; ++row) {
    for (int column = 0; column < kQrModules; ++column) {
      if (!dark[row][column]) continue;
      // Each dark module is a 3-pixel square at (299 + 3 × column, 64 + 3 × row).
      painter->drawRect(QRectF(kQrLeft + column * kQrModulePixels,
                               kQrTop + row * kQrModulePixels, kQrModulePixels,
                               kQrModulePixels));
    }
  }
}

void DrawPhone(QPainter* painter) {
  painter->setPen(Qt::NoPen);
  painter->setBrush(kPhoneBody);
  painter->drawRoundedRect(kPhone, 14, 14);
  painter->setBrush(Qt::white);
  painter->drawRoundedRect(kScreen, 10, 10);

  // The certificate page: a blue title bar, the code, lines of text and a
  // button.
  QPainterPath title;
  // The title bar is clipped to the screen's rounded outline so its top corners follow the
  // 10-pixel radius; save and restore drop the clip again so later shapes are not cut.
  title.addRoundedRect(kScreen, 10, 10);
  painter->save();
  painter->setClipPath(title);
  // The bar is 27 pixels high, from y 27 to 54, above the code, which starts at y 64.
  painter->fillRect(QRectF(kScreen.left(), kScreen.top(), kScreen.width(), 27),
                    kAccent);
  painter->restore();
  painter->setBrush(kPhoneBody);
  painter->drawRoundedRect(QRectF(kCentreX - 13, kScreen.top() + 2, 26, 5), 2.5,
                           2.5);
  painter->setBrush(QColor(255, 255, 255, 230));
  painter->drawEllipse(QPointF(kScreen.left() + 12, kScreen.top() + 17), 4.5,
                       4.5);
  painter->drawRoundedRect(
      QRectF(kScreen.left() + 21, kScreen.top() + 15, 36, 4), 2, 2);

  DrawQrCode(painter);

  painter->setBrush(QColor(0xc8, 0xd3, 0xe3));
  painter->drawRoundedRect(QRectF(kCentreX - 30, 138, 60, 4), 2, 2);
  painter->setBrush(QColor(0xdd, 0xe4, 0xee));
  painter->drawRoundedRect(QRectF(kCentreX - 20, 147, 40, 4), 2, 2);
  painter->setBrush(kAccent);
  painter->drawRoundedRect(QRectF(kCentreX - 30, 160, 60, 12), 6, 6);

  // The scanner's line across the code.
  const qreal laser_y = kQrTop + kQrModules * kQrModulePixels / 2.0;
  // The laser lies at y 95.5, the middle of the 63-pixel code, and reaches 8 pixels past each
  // side; the wide translucent stroke beneath the thin solid one gives it a glow.
  painter->setPen(
      QPen(QColor(255, 59, 48, 70), 6, Qt::SolidLine, Qt::RoundCap));
  painter->drawLine(
      QPointF(kQrLeft - 8, laser_y),
      QPointF(kQrLeft + kQrModules * kQrModulePixels + 8, laser_y));
  painter->setPen(QPen(kLaser, 1.6, Qt::SolidLine, Qt::RoundCap));
  painter->drawLine(
      QPointF(kQrLeft - 8, laser_y),
      QPointF(kQrLeft + kQrModules * kQrModulePixels + 8, laser_y));
}

// The thumb lies over the phone's right edge, below the code.
void DrawThumb(QPainter* painter) {
  painter->save();
  // The thumb is drawn in a frame moved to 4 pixels right of the phone at y 172 and turned 38
  // degrees anticlockwise on screen; restore keeps that transform away from the caption.
  painter->translate(kPhone.right() + 4, 172);
  painter->rotate(-38);
  painter->setPen(QPen(kSkinShade, 1.2));
  painter->setBrush(kSkin);
  painter->drawRoundedRect(QRectF(-40, -9, 52, 18), 9, 9);
  painter->setPen(Qt::NoPen);
  painter->setBrush(QColor(255, 236, 224));
  painter->drawRoundedRect(QRectF(-37, -5.5, 12, 11), 5, 5);
  painter->restore();
}

void DrawCaption(QPainter* painter) {
  QFont font(QString::fromUtf8("宋体"));
  // A 22-pixel bold font with 2 pixels between letters, centred in a full-width band from y 276 to
  // 308.
  font.setPixelSize(22);
  font.setWeight(QFont::Bold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  painter->setFont(font);
  painter->setPen(Qt::white);
  painter->drawText(QRectF(0, 276, kQrPictureWidth, 32), Qt::AlignCenter,
                    QString::fromUtf8("请出示您的医保电子凭证二维码"));
}

}  // namespace

QImage DrawQrPicture() {
  // The canvas keeps alpha while painting, but the background fills it opaquely, so converting it
  // to RGB888 at the end loses nothing.
  QImage canvas(kQrPictureWidth, kQrPictureHeight,
                QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  DrawBackground(&painter);
  DrawScanner(&painter);
  DrawHandBehind(&painter);
  DrawPhone(&painter);
  DrawThumb(&painter);
  DrawCaption(&painter);
  // Painting ends before the conversion, so the copy is made from the finished image.
  painter.end();
  return canvas.convertToFormat(QImage::Format_RGB888);
}

}  // namespace ui
}  // namespace qem
