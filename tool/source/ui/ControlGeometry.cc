/*
 * Pure pixel arithmetic for the dialogs. It computes the strips a CFormEdit paints around its
 * centred text line, and it converts dialog-template units into pixels through base units taken
 * from the font.
 */
#include "tool/source/ui/ControlGeometry.h"

#include <algorithm>

namespace varno {
namespace tool {
namespace {

// value * numerator / denominator rounded half away from zero, for the
// non-negative values of a layout.
int ScaleRounded(int value, int numerator, int denominator) {
  // Adding the denominator before halving rounds .5 up: 3*7/4 = 5.25 gives (42+4)/8 = 5, and 5*3/2
  // = 7.5 gives (30+2)/4 = 8.
  return (2 * value * numerator + denominator) / (2 * denominator);
}

PixelRect Clamped(PixelRect rect) {
  rect.bottom = std::max(rect.bottom, rect.top);
  rect.right = std::max(rect.right, rect.left);
  return rect;
}

}  // namespace

FormEditMargins ComputeFormEditMargins(int text_height, int client_width,
                                       int client_height, int window_width,
                                       int window_height) {
  // Example: text height 16, client height 24 and window height 30 give offset 4, border 3, and
  // strips over rows 3..7 and 23..27.
  const int offset =
      client_height < text_height ? 0 : (client_height - text_height) / 2;
  const int border_y = (window_height - client_height) / 2;
  const int border_x = (window_width - client_width) / 2;
  FormEditMargins margins;
  margins.offset = offset;
  margins.top_strip =
      Clamped({border_x, border_y, window_width - border_x,
               window_height - (border_y + offset + text_height)});
  margins.bottom_strip =
      Clamped({border_x, border_y + offset + text_height,
               window_width - border_x, window_height - border_y});
  return margins;
}

DialogBaseUnits BaseUnitsFromFont(int alphabet_width, int line_height) {
  // Averages the 52 letters and rounds half up: 390/26 = 15, and (15+1)/2 = 8, which is 7.5
  // rounded.
  return {(alphabet_width / 26 + 1) / 2, line_height};
}

PixelRect DialogUnitsToPixels(const DialogBaseUnits& base, int x, int y,
                              int width, int height) {
  const int left = ScaleRounded(x, base.x, 4);
  const int top = ScaleRounded(y, base.y, 8);
  return {left, top, left + ScaleRounded(width, base.x, 4),
          top + ScaleRounded(height, base.y, 8)};
}

}  // namespace tool
}  // namespace varno
