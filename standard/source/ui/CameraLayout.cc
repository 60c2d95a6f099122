/*
 * Computes the letterbox rectangle by comparing the two aspect ratios through
 * cross-multiplication, so the filled side is chosen without any division.
 */
#include "standard/source/ui/CameraLayout.h"

#include <cstdint>

namespace varno {
namespace ui {

PictureRect LetterboxRect(int area_width, int area_height, int picture_width,
                          int picture_height) {
  PictureRect rect;
  if (area_width <= 0 || area_height <= 0 || picture_width <= 0 ||
      picture_height <= 0) {
    return rect;
  }
  // 64-bit products: a large area times a large picture overflows int.
  const int64_t W = area_width, H = area_height;
  const int64_t w = picture_width, h = picture_height;
  // Example: a 400×300 area and a 1600×900 picture give 360000 < 480000, so the picture is wider.
  // The drawn height is 400*900/1600=225 and y is (300-225)/2=37. Equal ratios take the other
  // branch and fill the whole area.
  if (W * h < H * w) {
    const int64_t drawn = W * h / w;
    rect.y = static_cast<int>((H - drawn) / 2);
    rect.width = area_width;
    rect.height = static_cast<int>(drawn);
  } else {
    const int64_t drawn = H * w / h;
    rect.x = static_cast<int>((W - drawn) / 2);
    rect.width = static_cast<int>(drawn);
    rect.height = area_height;
  }
  return rect;
}

}  // namespace ui
}  // namespace varno
