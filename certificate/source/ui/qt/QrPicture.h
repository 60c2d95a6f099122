#ifndef CERTIFICATE_SOURCE_UI_QT_QRPICTURE_H_
#define CERTIFICATE_SOURCE_UI_QT_QRPICTURE_H_

#include <QImage>

namespace qem {
namespace ui {

constexpr int kQrPictureWidth = 659;
constexpr int kQrPictureHeight = 330;

// The picture on top of the certificate code dialog, drawn when it is needed
// instead of shipped as a file: a hand holding a phone that shows a QR code
// above a desktop scanner, on blue, with the caption
// "请出示您的医保电子凭证二维码" near the lower edge. kQrPictureWidth x
// kQrPictureHeight, 24 bits per pixel. The dialog shows it centred in an
// area a little lower than the picture, so everything that matters keeps
// 16 pixels away from the top and bottom edges. Needs a QGuiApplication (for
// the caption's font); user-interface thread only.
QImage DrawQrPicture();

}  // namespace ui
}  // namespace qem

#endif  // CERTIFICATE_SOURCE_UI_QT_QRPICTURE_H_
