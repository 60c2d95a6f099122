/*
 * Cuts UTF-8 text to a byte bound at a character boundary and marks any cut with an ellipsis.
 */
#include "common/ui/display_text.h"

#include <string>

#include "common/codec/text.h"

namespace comm {
namespace ui {

std::string CutForDisplay(const std::string& utf8, size_t max_bytes) {
  if (utf8.size() <= max_bytes) return utf8;
  return CutAtCharacter(utf8, max_bytes, "UTF-8") + "\xE2\x80\xA6";
}

}  // namespace ui
}  // namespace comm
