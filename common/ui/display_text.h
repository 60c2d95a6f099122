#ifndef COMMON_UI_DISPLAY_TEXT_H_
#define COMMON_UI_DISPLAY_TEXT_H_

#include <cstddef>
#include <string>

namespace comm {
namespace ui {

// Texts that come from the service (notices, bulletins, refusal causes) are
// shown as plain text, never as markup, and only so much of them as a
// window lays out in well under a second: a cause of a million characters
// must not hold the operator's screen for minutes.
constexpr size_t kMaxDisplayBytes = 3000;
// A bulletin scrolls in a text box of its own, which lays out only what is
// in view, so it may be longer.
constexpr size_t kMaxBulletinBytes = 60000;

// `utf8` cut to at most `max_bytes` bytes between two characters, with "…"
// after it when anything was cut; unchanged when it fits.
std::string CutForDisplay(const std::string& utf8,
                          size_t max_bytes = kMaxDisplayBytes);

}  // namespace ui
}  // namespace comm

#endif  // COMMON_UI_DISPLAY_TEXT_H_
