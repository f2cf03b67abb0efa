#include "Sources/Korvanite/Program/MenuBar/MenuLabel.h"

#include <QPainter>

namespace korvanite {

MenuLabel::MenuLabel(QWidget* parent) : QLabel(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setAccessibleName(QString());
}

void MenuLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(colour ? colour() : palette().color(QPalette::Active, foregroundRole()));
  // The same wrapping the row measures the label's height with.
  const int wrap = wordWrap() ? static_cast<int>(Qt::TextWordWrap) : 0;
  painter.drawText(contentsRect(), static_cast<int>(alignment()) | wrap, text());
}

}  // namespace korvanite
