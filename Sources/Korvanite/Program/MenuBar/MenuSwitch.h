// The painted on/off switch of the display row, in the design system's look: a rounded track in the
// accent when on and in the well when off, with a white sliding knob. On the menu's highlight, whose
// colour is the accent's, it takes the highlighted text's colour instead, as the row's texts do: a
// filled track with a knob in the highlight's colour when on, an outlined track when off. It takes no
// keyboard focus of its own; the row and the menu's keyboard routing decide what a key does. It is a
// picture of the row's state, not a button: a button would be a check box of its own for a screen reader
// and tell each change of its state, where the row speaks for itself (MenuAccessibility).
#pragma once

#include <QWidget>
#include <functional>

#include "Sources/Korvanite/Program/Palette/Palette.h"

namespace korvanite {

class MenuSwitch : public QWidget {
  Q_OBJECT

 public:
  explicit MenuSwitch(QWidget* parent = nullptr);

  bool isChecked() const { return checked_; }
  // Shows on or off.
  void setChecked(bool checked);
  QSize sizeHint() const override;
  // The colours of the current scheme.
  void setColours(const Palette& colours);

  // Asked on every drawing: whether the switch lies on the menu's highlight.
  std::function<bool()> onHighlight;

 signals:
  // A click (a press and a release of the left button on the switch) asks for the opposite of what it shows.
  void clicked(bool wanted);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  Palette colours_;
  bool checked_ = false;
  bool pressed_ = false;
};

}  // namespace korvanite
