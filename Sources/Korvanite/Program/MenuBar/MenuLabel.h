// A text of the display row. Clicks pass through it to the row, it is no accessibility element of its
// own, and it draws its text in the colour its row chooses at the moment of drawing (for the row's
// highlight and enablement), never in the faded colours of a disabled widget.
#pragma once

#include <QColor>
#include <QLabel>
#include <functional>

namespace korvanite {

class MenuLabel : public QLabel {
  Q_OBJECT

 public:
  explicit MenuLabel(QWidget* parent = nullptr);

  // Asked on every drawing; the label's own foreground colour without it.
  std::function<QColor()> colour;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace korvanite
