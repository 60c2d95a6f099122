#ifndef TOOL_SOURCE_UI_CONTROLGEOMETRY_H_
#define TOOL_SOURCE_UI_CONTROLGEOMETRY_H_

namespace varno {
namespace tool {

// Edges in pixels; right and bottom are exclusive. A rectangle with
// right <= left or bottom <= top is empty.
struct PixelRect {
  int left;
  int top;
  int right;
  int bottom;
};

// Where a CFormEdit draws: window-coloured strips above and below one text
// line centred in the field. Strips are in the control's own coordinates.
struct FormEditMargins {
  int offset;  // O: the space between the text line and each strip's edge
  PixelRect top_strip;
  PixelRect bottom_strip;
};

// `text_height` is the height of one line in the edit's font; the client
// area is the part inside the border, centred in the window. A field lower
// than its text line gets offset 0 and empty strips.
FormEditMargins ComputeFormEditMargins(int text_height, int client_width,
                                       int client_height, int window_width,
                                       int window_height);

// Pixels per 4 horizontal and per 8 vertical dialog units of a dialog font.
struct DialogBaseUnits {
  int x;
  int y;
};

// Base units from the width of the 52 letters "A".."Z", "a".."z" and the
// line height of the dialog font, rounded as the dialog templates expect.
DialogBaseUnits BaseUnitsFromFont(int alphabet_width, int line_height);

// A template rectangle (position and size in dialog units) in pixels; each
// coordinate is scaled on its own and rounded to nearest.
PixelRect DialogUnitsToPixels(const DialogBaseUnits& base, int x, int y,
                              int width, int height);

}  // namespace tool
}  // namespace varno

#endif  // TOOL_SOURCE_UI_CONTROLGEOMETRY_H_
