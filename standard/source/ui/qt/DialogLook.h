#ifndef STANDARD_SOURCE_UI_QT_DIALOGLOOK_H_
#define STANDARD_SOURCE_UI_QT_DIALOGLOOK_H_

#include <QString>
#include <functional>

class QDialog;
class QHBoxLayout;
class QPushButton;

namespace varno {
namespace ui {

// The look the library's dialogs share, so they read alike at the counter.
constexpr int kCodeFieldWidth = 84;
constexpr int kWideButtonWidth = 96;

// Title, the dialog font, no "?" button in the title bar.
void PrepareDialog(QDialog* dialog, const QString& title);

// A push button of the dialog's button row, found in tests by `name`.
QPushButton* DialogButton(QDialog* dialog, const QString& text,
                          const char* name);

// One button of a dialog's closing pair: its text, its name for tests and
// what it does.
struct DialogChoice {
  QString text;
  const char* name;
  std::function<void()> chosen;
};

// The centred row of a dialog's two closing buttons. `primary` is the default
// button (Enter in a field presses it); `secondary` never takes Enter.
QHBoxLayout* ButtonRow(QDialog* dialog, const DialogChoice& primary,
                       const DialogChoice& secondary);

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_QT_DIALOGLOOK_H_
