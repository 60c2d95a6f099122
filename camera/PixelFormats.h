#ifndef CAMERA_PIXELFORMATS_H_
#define CAMERA_PIXELFORMATS_H_

#include <cstddef>
#include <vector>

namespace varno {
namespace camera {

// Converts a packed YUYV 4:2:2 picture (BT.601, studio range, the usual form
// of webcams) of `width` × `height` pixels with rows `bytes_per_line` apart
// into RGB888 rows without padding. False, with `rgb` untouched, when `size`
// bytes cannot hold the picture or a dimension is not positive.
bool YuyvToRgb(const unsigned char* yuyv, size_t size, int width, int height,
               int bytes_per_line, std::vector<unsigned char>* rgb);

// Converts a picture of `width` × `height` pixels of four bytes (blue,
// green, red, unused: the RGB32 of Windows) into RGB888 rows without
// padding. `top_row` is the row shown on top and `stride` the bytes from one
// row to the next below it, negative for a picture stored bottom-up; the
// caller makes sure every row lies in its buffer. False, with `rgb`
// untouched, when a dimension is not positive or a row is shorter than the
// width.
bool Bgrx32ToRgb(const unsigned char* top_row, long stride, int width,
                 int height, std::vector<unsigned char>* rgb);

}  // namespace camera
}  // namespace varno

#endif  // CAMERA_PIXELFORMATS_H_
