/*
 * Draws a verify code into a 120 by 60 picture with Qt and turns the picture into bitmap file
 * bytes. Generate reseeds the generator's source and draws the code. Render then keeps drawing
 * from that same source to get the colour of each character, so a code and its picture come from
 * one seed in sequence. The picture kept for the dialog is decoded back from those bytes, which
 * WritePicture also puts on disk. PictureForSeed replays the same sequence for tests.
 */
#include "common/verifycode/VerifyCodeGenerator.h"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QString>
#include <QWidget>
#include <string>

#include "common/platform/files.h"
#include "common/platform/module.h"

namespace {

using comm::verifycode::VerifyRandom;

constexpr int kCellHeight = 30;
// Escapement of -2 tenths of a degree: a slight clockwise turn.
constexpr double kTurnDegrees = 0.2;

// Arial Black-weight italic whose character cell (ascent plus descent) is 30
// pixels high, the way a Windows font of height 30 is measured.
QFont GlyphFont() {
  QFont font(QStringLiteral("Arial"));
  font.setWeight(QFont::Black);
  font.setItalic(true);
  font.setPixelSize(kCellHeight);
  const qreal cell = QFontMetricsF(font).height();
  if (cell > 0) {
    // Scales the size so that the line height comes out at 30. For example, if Arial at 30 pixels
    // measures 34.5 high, 900 / 34.5 rounds to 26 pixels. A zero height, or a result of zero,
    // keeps the size at 30.
    const int pixels = qRound(kCellHeight * kCellHeight / cell);
    if (pixels > 0) font.setPixelSize(pixels);
  }
  return font;
}

// White keeps every colour but the palest readable; the colours themselves
// are drawn at random per character.
QImage DrawPicture(const std::u16string& code, VerifyRandom* random) {
  QImage image(comm::verifycode::kPictureWidth,
               comm::verifycode::kPictureHeight, QImage::Format_BGR888);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QFont font = GlyphFont();
  painter.setFont(font);
  const qreal ascent = QFontMetricsF(font).ascent();
  for (size_t i = 0; i < code.size(); ++i) {
    // Each character takes three draws, after the four that DrawCode took. A second Render of the
    // same code therefore gives other colours than the first.
    const int red = static_cast<int>((*random)() % 256);
    const int green = static_cast<int>((*random)() % 256);
    const int blue = static_cast<int>((*random)() % 256);
    painter.setPen(QColor(red, green, blue));
    const comm::verifycode::GlyphOrigin origin =
        comm::verifycode::GlyphOriginAt(static_cast<int>(i));
    // Save and restore keep one character's translation and turn from adding to the next
    // character's.
    painter.save();
    painter.translate(origin.x, origin.y);
    painter.rotate(kTurnDegrees);
    // drawText puts the baseline at y, so adding the ascent puts the top of the character cell at
    // the origin.
    painter.drawText(QPointF(0, ascent), QString(QChar(code[i])));
    painter.restore();
  }
  painter.end();
  return image;
}

// 24 bits per pixel, blue first, rows from the bottom: what every bitmap
// reader takes.
std::string BmpBytes(const QImage& image) {
  // Format_BGR888 already stores blue first, so rows are copied as they are. Only the visible
  // bytes of each scanline are copied, and the padding to four bytes is added here. At the width
  // of 120 a row is 360 bytes, already a multiple of four, so the pixel data is 21600 bytes.
  const int row_bytes = image.width() * 3;
  const int stride = (row_bytes + 3) / 4 * 4;
  std::string pixels;
  pixels.reserve(static_cast<size_t>(stride) * image.height());
  for (int y = image.height() - 1; y >= 0; --y) {
    const char* row = reinterpret_cast<const char*>(image.constScanLine(y));
    pixels.append(row, static_cast<size_t>(row_bytes));
    pixels.append(static_cast<size_t>(stride - row_bytes), '\0');
  }
  return comm::verifycode::BmpFile(image.width(), image.height(), 24, pixels);
}

}  // namespace

CVerifyCodeGenerator::CVerifyCodeGenerator()
    : random_(comm::verifycode::RandomForSecond(std::time(nullptr))) {}

CVerifyCodeGenerator::~CVerifyCodeGenerator() = default;

std::u16string CVerifyCodeGenerator::Generate() {
  // Reseeding on every call makes the code depend only on the current second, which CodeForSeed
  // and PictureForSeed rely on.
  random_ = comm::verifycode::RandomForSecond(std::time(nullptr));
  code_ = comm::verifycode::DrawCode(&random_);
  return code_;
}

bool CVerifyCodeGenerator::Render(const std::u16string& code,
                                  const QWidget* window) {
  if (window == nullptr) return false;
  const std::string bytes = BmpBytes(DrawPicture(code, &random_));
  // Read back from its bytes, so what is shown is what the file holds.
  picture_ = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                              static_cast<int>(bytes.size()), "BMP");
  // These are cleared first, so that a failed write leaves no path or problem from an earlier
  // Render.
  image_path_.clear();
  write_problem_.clear();
  std::string written;
  if (!comm::verifycode::WritePicture(bytes, comm::platform::ProgramPath(),
                                      comm::platform::UserCacheDirectory(),
                                      &written, &write_problem_)) {
    // A failed write still counts as rendered: the picture is kept in picture_ and write_problem_
    // says why the write failed.
    return true;
  }
  // Decoded the way Qt opens it again.
  image_path_ =
      QFile::decodeName(QByteArray::fromStdString(written)).toStdU16String();
  return true;
}

std::u16string CVerifyCodeGenerator::GetCode() const { return code_; }

QImage CVerifyCodeGenerator::GetPicture() const { return picture_; }

std::u16string CVerifyCodeGenerator::GetImagePath() const {
  return image_path_;
}

bool CVerifyCodeGenerator::Matches(const std::u16string& typed,
                                   const std::u16string& code) {
  return comm::verifycode::CodesMatch(typed, code);
}

std::u16string CVerifyCodeGenerator::CodeForSeed(std::time_t seed) {
  return comm::verifycode::CodeForSeed(seed);
}

QImage CVerifyCodeGenerator::PictureForSeed(std::time_t seed) {
  VerifyRandom random = comm::verifycode::RandomForSecond(seed);
  const std::u16string code = comm::verifycode::DrawCode(&random);
  return DrawPicture(code, &random);
}
