// The painted on/off switch of the display row, in the design system's look: a rounded track in the
// accent when on and in the well when off, with a white sliding knob. On the menu's highlight, whose
// colour is the accent's, it takes the highlighted text's colour instead, as the row's texts do: a
// filled track with a knob in the highlight's colour when on, an outlined track when off. It takes no
// keyboard focus of its own; the row and the menu's keyboard routing decide what a key does.
#pragma once

#include <QAbstractButton>
#include <functional>

#include "Sources/Korvanite/Program/Palette/Palette.h"

namespace korvanite {

class MenuSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit MenuSwitch(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  // The colours of the current scheme.
  void setColours(const Palette& colours);

  // Asked on every drawing: whether the switch lies on the menu's highlight.
  std::function<bool()> onHighlight;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Palette colours_;
};

}  // namespace korvanite
