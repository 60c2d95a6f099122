/*
 * Converts camera pictures into tightly packed RGB888: YUYV 4:2:2 through integer BT.601
 * arithmetic, and four-byte blue-green-red pixels by reordering bytes. Both functions check
 * dimensions and row lengths first, build the result in a fresh vector, and swap it into `rgb`
 * only on success.
 */
#include "camera/PixelFormats.h"

#include <algorithm>

namespace varno {
namespace camera {
namespace {

unsigned char Clamp(int value) {
  return static_cast<unsigned char>(std::min(255, std::max(0, value)));
}

// Fixed-point BT.601 with coefficients scaled by 256, where adding 128 before the shift rounds.
// For example, y=235 and u=v=128 give c=298*219=65262, and (65262+128)>>8 is 255 on every channel:
// white.
void PutPixel(int y, int u, int v, unsigned char* out) {
  const int c = 298 * (y - 16);
  const int d = u - 128;
  const int e = v - 128;
  out[0] = Clamp((c + 409 * e + 128) >> 8);
  out[1] = Clamp((c - 100 * d - 208 * e + 128) >> 8);
  out[2] = Clamp((c + 516 * d + 128) >> 8);
}

}  // namespace

bool YuyvToRgb(const unsigned char* yuyv, size_t size, int width, int height,
               int bytes_per_line, std::vector<unsigned char>* rgb) {
  if (width <= 0 || height <= 0) return false;
  // Two pixels share four bytes, so an odd width still needs a whole pair.
  const size_t row_bytes = static_cast<size_t>((width + 1) / 2) * 4;
  if (bytes_per_line < 0 || static_cast<size_t>(bytes_per_line) < row_bytes) {
    return false;
  }
  const size_t stride = static_cast<size_t>(bytes_per_line);
  // The last row needs only `row_bytes`, not a whole stride, so a buffer that ends right after the
  // picture passes; 640×480 with stride 1280 needs 1280*479+1280 bytes.
  if (size < stride * static_cast<size_t>(height - 1) + row_bytes) return false;

  std::vector<unsigned char> out(static_cast<size_t>(width) * height * 3);
  unsigned char* o = out.data();
  for (int row = 0; row < height; ++row) {
    const unsigned char* in = yuyv + stride * row;
    for (int x = 0; x < width; x += 2, in += 4) {
      // Each four bytes are Y0 U Y1 V, so both pixels of a pair share U and V.
      PutPixel(in[0], in[1], in[3], o);
      o += 3;
      if (x + 1 < width) {
        PutPixel(in[2], in[1], in[3], o);
        o += 3;
      }
    }
  }
  rgb->swap(out);
  return true;
}

bool Bgrx32ToRgb(const unsigned char* top_row, long stride, int width,
                 int height, std::vector<unsigned char>* rgb) {
  if (width <= 0 || height <= 0) return false;
  const long row_bytes = static_cast<long>(width) * 4;
  // The magnitude is compared because a bottom-up picture has a negative stride, and `top_row +
  // stride * row` then walks backwards.
  if ((stride < 0 ? -stride : stride) < row_bytes) return false;
  std::vector<unsigned char> out(static_cast<size_t>(width) * height * 3);
  unsigned char* o = out.data();
  for (int row = 0; row < height; ++row) {
    const unsigned char* in = top_row + stride * row;
    for (int x = 0; x < width; ++x, in += 4, o += 3) {
      o[0] = in[2];
      o[1] = in[1];
      o[2] = in[0];
    }
  }
  rgb->swap(out);
  return true;
}

}  // namespace camera
}  // namespace varno
