// The painted on/off switch of the display row, in the design system's look: a rounded track in the
// accent when on and in the well when off, with a white sliding knob. It takes no keyboard focus of its
// own; the row and the menu's keyboard routing decide what a key does.
#pragma once

#include <QAbstractButton>

#include "Sources/Korvanite/Design/Palette.h"

namespace korvanite {

class MenuSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit MenuSwitch(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  // The colours of the current scheme.
  void setColours(const Palette& colours);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Palette colours_;
};

}  // namespace korvanite
