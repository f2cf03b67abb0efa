/*
 * Paints a fixed 38 by 22 switch from the widget's palette: a Highlight track when checked, Mid
 * when not, and a white knob. When disabled, the track fades to 0.4 alpha and the knob to 0.7.
 */
#include "Sources/Korvanite/MenuBar/MenuSwitch.h"

#include <QPainter>
#include <QPainterPath>

namespace korvanite {

MenuSwitch::MenuSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

QSize MenuSwitch::sizeHint() const {
  return {38, 22};
}

void MenuSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const qreal radius = track.height() / 2;
  const QPalette& colors = palette();
  QColor trackColor = isChecked() ? colors.color(QPalette::Highlight) : colors.color(QPalette::Mid);
  if (!isEnabled()) {
    trackColor.setAlphaF(0.4);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(trackColor);
  painter.drawRoundedRect(track, radius, radius);
  const qreal knobDiameter = track.height() - 4;
  // The track is 36 by 20 at (1, 1), so the 16-pixel knob sits at x 3 when off and x 19 when on, 2
  // pixels inside either end.
  const qreal knobX = isChecked() ? track.right() - 2 - knobDiameter : track.left() + 2;
  QColor knobColor = Qt::white;
  if (!isEnabled()) {
    knobColor.setAlphaF(0.7);
  }
  painter.setBrush(knobColor);
  painter.drawEllipse(QRectF(knobX, track.top() + 2, knobDiameter, knobDiameter));
}

}  // namespace korvanite
