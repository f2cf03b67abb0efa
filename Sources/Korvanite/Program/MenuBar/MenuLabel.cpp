#include "Sources/Korvanite/Program/MenuBar/MenuLabel.h"

#include <QFontMetrics>
#include <QPainter>

namespace korvanite {

MenuLabel::MenuLabel(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MenuLabel::setText(const QString& text) {
  if (text == text_) {
    return;
  }
  text_ = text;
  updateGeometry();
  update();
}

void MenuLabel::setWordWrap(bool wrap) {
  if (wrap == wordWrap_) {
    return;
  }
  wordWrap_ = wrap;
  updateGeometry();
  update();
}

// Measured as a label measures its text: within a wide box, from its left edge.
QSize MenuLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  const QRect box(0, 0, 2000 - margins.left() - margins.right(), 2000);
  const QSize text = QFontMetrics(font()).boundingRect(box, Qt::AlignLeft, text_).size();
  return text.grownBy(margins);
}

void MenuLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(colour ? colour() : palette().color(QPalette::Active, foregroundRole()));
  // The same wrapping the row measures the label's height with.
  const int wrap = wordWrap() ? static_cast<int>(Qt::TextWordWrap) : 0;
  painter.drawText(contentsRect(), static_cast<int>(alignment) | wrap, text());
}

}  // namespace korvanite
