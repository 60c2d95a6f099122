#ifndef TOOL_SOURCE_UI_QT_GROUPLABEL_H_
#define TOOL_SOURCE_UI_QT_GROUPLABEL_H_

#include <QColor>
#include <QLabel>
#include <QString>

class QPaintEvent;

namespace varno {
namespace tool {

// A heading strip: a label that fills itself with its own background colour
// (RGB(200, 200, 200) while disabled) and draws its text in its own colour
// and font. Owned by its parent widget; user-interface thread only.
class CGrouplabel : public QLabel {
 public:
  // Starts with the system's button-face colour behind black text and the
  // parent's font.
  explicit CGrouplabel(QWidget* parent = nullptr);
  CGrouplabel(const CGrouplabel&) = delete;
  CGrouplabel& operator=(const CGrouplabel&) = delete;

  void SetBackgroundColor(const QColor& colour);
  void SetTextColor(const QColor& colour);
  // A font of `point_tenths` tenths of a point in `face`. A font that cannot
  // be made (no size, no face) drops the label's own font, so it draws with
  // its parent's. A label repaints on any font change by itself; `redraw`
  // asks for a repaint even when the font stays the same.
  void SetFont(int point_tenths, const QString& face, bool redraw);

  QColor BackgroundColor() const { return background_; }
  QColor TextColor() const { return text_colour_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor disabled_background_{200, 200, 200};
  QColor background_;
  QColor text_colour_{0, 0, 0};
};

}  // namespace tool
}  // namespace varno

#endif  // TOOL_SOURCE_UI_QT_GROUPLABEL_H_
