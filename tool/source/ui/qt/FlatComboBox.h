#ifndef TOOL_SOURCE_UI_QT_FLATCOMBOBOX_H_
#define TOOL_SOURCE_UI_QT_FLATCOMBOBOX_H_

#include <QCollator>
#include <QComboBox>
#include <QString>

class QPaintEvent;

namespace varno {
namespace tool {

// A combo box whose selection field is drawn flat, like an edit field, in
// the combo's own background (palette Base) and text (palette Text) colours,
// also when it is a drop-down list. A sorted combo keeps its items in the
// order of Chinese text (pinyin), whatever the insertion order. Owned by its
// parent widget; user-interface thread only.
class CFlatComboBox : public QComboBox {
 public:
  explicit CFlatComboBox(QWidget* parent = nullptr);
  CFlatComboBox(const CFlatComboBox&) = delete;
  CFlatComboBox& operator=(const CFlatComboBox&) = delete;

  // Affects the items added from now on.
  void SetSorted(bool sorted) { sorted_ = sorted; }
  // Appends `text`, or inserts it at its place when the combo is sorted
  // (after any equal item). Returns its index.
  int AddString(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool sorted_ = false;
  QCollator collator_;
};

}  // namespace tool
}  // namespace varno

#endif  // TOOL_SOURCE_UI_QT_FLATCOMBOBOX_H_
