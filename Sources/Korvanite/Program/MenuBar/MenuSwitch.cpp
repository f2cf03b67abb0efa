#include "Sources/Korvanite/Program/MenuBar/MenuSwitch.h"

#include <QMouseEvent>
#include <QPainter>

namespace korvanite {

namespace {

// A disabled switch is drawn faded as a whole, as the windows' switches are.
constexpr qreal kDisabledOpacity = 0.45;

}  // namespace

MenuSwitch::MenuSwitch(QWidget* parent)
    : QWidget(parent),
      colours_(Palette::current(platform::ColorScheme::light, platform::ColorSchemeContrast::standard)) {
  setCursor(Qt::PointingHandCursor);
  // Moves of the pointer go on to the menu, which highlights the row under it.
  setMouseTracking(true);
  setFixedSize(sizeHint());
}

QSize MenuSwitch::sizeHint() const {
  return {38, 22};
}

void MenuSwitch::setChecked(bool checked) {
  if (checked == checked_) {
    return;
  }
  checked_ = checked;
  update();
}

// Both halves of a click stay with the switch: passed on, the row would take the release for a click of
// its own.
void MenuSwitch::mousePressEvent(QMouseEvent* event) {
  event->accept();
  pressed_ = event->button() == Qt::LeftButton;
}

void MenuSwitch::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click) {
    emit clicked(!checked_);
  }
}

void MenuSwitch::setColours(const Palette& colours) {
  if (colours == colours_) {
    return;
  }
  colours_ = colours;
  update();
}

void MenuSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) {
    painter.setOpacity(kDisabledOpacity);
  }
  const QRectF track = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  const qreal radius = track.height() / 2;
  const qreal knobDiameter = track.height() - 4;
  const qreal knobX = isChecked() ? track.right() - 2 - knobDiameter : track.left() + 2;
  const QRectF knob(knobX, track.top() + 2, knobDiameter, knobDiameter);
  if (onHighlight && onHighlight()) {
    const QColor ink = palette().color(QPalette::Active, QPalette::HighlightedText);
    const QColor highlight = palette().color(QPalette::Active, QPalette::Highlight);
    painter.setPen(QPen(ink, 1.5));
    painter.setBrush(isChecked() ? ink : Qt::transparent);
    painter.drawRoundedRect(track, radius, radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? highlight : ink);
    painter.drawEllipse(knob);
    return;
  }
  painter.setPen(QPen(isChecked() ? colours_.accent.darker(115) : colours_.switchOff, 1));
  painter.setBrush(isChecked() ? colours_.accent : colours_.switchOff);
  painter.drawRoundedRect(track, radius, radius);
  painter.setPen(QPen(QColor(0, 0, 0, 31), 1));
  painter.setBrush(Qt::white);
  painter.drawEllipse(knob);
}

}  // namespace korvanite
