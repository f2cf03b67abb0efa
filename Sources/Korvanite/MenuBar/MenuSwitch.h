// The painted on/off switch of the display row: a rounded track with a sliding knob. It takes no
// keyboard focus of its own; the row and the menu's keyboard routing decide what a key does.
#pragma once

#include <QAbstractButton>

namespace korvanite {

class MenuSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit MenuSwitch(QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace korvanite
