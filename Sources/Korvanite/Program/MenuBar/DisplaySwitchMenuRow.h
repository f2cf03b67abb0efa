// The display row of the status menu: a title, a status line, an optional line that says why the
// display cannot be switched on, and a switch. A custom row inside a menu gets neither the menu's
// keyboard handling nor clicks on its labels, so the row handles clicks anywhere on it, Return, Space
// and keypad Enter sent to it, and accessibility presses itself. It never switches anything: it reports the
// wanted state through its change callback. Nor does the menu paint a custom row: while the row is the
// menu's highlighted entry, it draws the highlight itself in the menu's style, so it looks like the others.
// It takes no keyboard focus: the menu keeps it and routes the keys (MenuSwitchKeyboardRouter), so that the
// highlight on the row is the menu's alone. For a screen reader the row is one check box without parts
// (MenuAccessibility), named with its accessibility title and described by its status line and reason; it
// tells every change of them, of its on and off and of whether it takes input.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "Sources/Korvanite/Program/MenuBar/MenuLabel.h"
#include "Sources/Korvanite/Program/MenuBar/MenuSwitch.h"
#include "Sources/Korvanite/Program/MenuBar/MenuTextInset.h"
#include "Sources/Korvanite/Program/Palette/Palette.h"

namespace korvanite {

class DisplaySwitchMenuRow : public QWidget {
  Q_OBJECT

 public:
  // The texts' inset outside a menu; inside one they start where the menu's style starts its entries'
  // texts (textInset()).
  static constexpr int leadingInset = 16;
  static constexpr int trailingInset = 14;
  static constexpr int switchGap = 16;
  static constexpr int switchWidth = 38;
  static constexpr int titleTop = 9;
  static constexpr int lineGap = 3;
  static constexpr int bottomInset = 8;
  // Everything beside the text column, with the texts at leadingInset.
  static constexpr int chromeWidth = leadingInset + trailingInset + switchGap + switchWidth;
  // With the texts at leadingInset; a larger inset widens the row by the difference, so that the text
  // column keeps its width.
  static constexpr int intrinsicWidth = 264;

  explicit DisplaySwitchMenuRow(QWidget* parent = nullptr);

  void update(const std::string& title, const std::string& accessibilityTitle, const std::string& statusText,
              const std::optional<std::string>& reason, bool isOn, bool enabled);
  int preferredHeight(int width) const;
  // Where the texts start: in line with the texts of the menu's plain entries.
  int textInset() const;
  QSize sizeHint() const override;
  // The colours of the current scheme for the texts and the switch.
  void setColours(const Palette& colours);
  const Palette& colours() const { return colours_; }

  // Receives the wanted new state.
  std::function<void(bool)> change;

  bool isOn() const { return isOn_; }
  bool rowEnabled() const { return enabled_; }
  // Whether a click, a key or an accessibility press would switch: the row and its entry are enabled.
  bool acceptsInput() const { return enabled_ && isEnabled(); }
  // The menu's active entry (highlighted, or chosen by the keys) is this row's.
  bool isActiveEntry() const;
  bool hasReason() const { return hasReason_; }
  // Puts the shown state back (the switch included) without reporting it to the change callback;
  // assistive technologies hear of a change.
  void showState(bool isOn);
  // The press of an assistive technology; answers whether the row accepts input.
  bool performAccessibilityPress();

  MenuLabel& titleLabel() { return titleLabel_; }
  MenuLabel& statusLabel() { return statusLabel_; }
  MenuLabel& reasonLabel() { return reasonLabel_; }
  MenuSwitch& switchControl() { return switchControl_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The menu highlights this row: the row is its active entry and accepts input.
  bool isHighlighted() const;
  QColor textColour(const MenuLabel& label) const;
  void request(bool wanted);
  // Tells assistive technologies what changed since the state before.
  void announce(bool wasOn, bool acceptedInput);
  // Measuring needs the desktop's fonts, whose first load is slow: a hidden row waits until it shows.
  void measure();
  void layOut();
  int textHeight(const MenuLabel& label, int width) const;
  int textWidth(int width) const;

  std::string title_;
  MenuLabel titleLabel_;
  MenuLabel reasonLabel_;
  MenuLabel statusLabel_;
  MenuSwitch switchControl_;
  Palette colours_;
  bool hasReason_ = false;
  bool isOn_ = false;
  bool enabled_ = true;
  bool measurePending_ = false;
  mutable MenuTextInset menuTextInset_;
};

}  // namespace korvanite
