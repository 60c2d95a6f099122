#ifndef STANDARD_SOURCE_UI_CAMERALAYOUT_H_
#define STANDARD_SOURCE_UI_CAMERALAYOUT_H_

namespace varno {
namespace ui {

struct PictureRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Where a picture of `picture_width` × `picture_height` is drawn in an area of
// `area_width` × `area_height`: as large as it fits with its proportions kept,
// centred between equal margins (integer division). A picture that is
// relatively wider than the area fills its width, any other its height. An
// empty picture or area gives an empty rectangle.
PictureRect LetterboxRect(int area_width, int area_height, int picture_width,
                          int picture_height);

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_CAMERALAYOUT_H_
