/*
 * Turns the heights that QML reports into a window frame. Each setter stores its value and queues
 * one adjustment for the next event-loop turn. adjust() reads the window's geometry and the room
 * that WindowSizeLimit allows, and Coordinator decides the title and frame from those. Coordinator
 * keeps the chrome height and the last height and section, so a repeated measurement only
 * retitles. The frame is computed in the sizing rules' upward y and mirrored back.
 */
#include "Sources/Korvanite/WindowModule/Settings/Adapters/SettingsWindowSizer.h"

#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "Sources/AppServices/Windows/WindowContentSizing.h"
#include "Sources/AppServices/Windows/WindowSizeLimit.h"

namespace korvanite {

namespace {

// The window sizing rules count y upwards (a window keeps its top edge as it grows downwards); Qt counts
// downwards. Mirroring at y = 0 turns one into the other and back.
QRectF mirrored(const QRectF& rect) {
  // For example, a rect at y = 100 with height 50 spans 100 to 150; mirrored it starts at -150,
  // and mirroring that again gives y = 100.
  return QRectF(rect.x(), -(rect.y() + rect.height()), rect.width(), rect.height());
}

}  // namespace

std::optional<SettingsWindowSizer::Decision> SettingsWindowSizer::Coordinator::adjust(
    const Measurement& measurement, const WindowFrames& window) {
  // The negated comparisons also reject NaN, which fails every comparison.
  if (!(measurement.contentHeight > 0) || !(measurement.viewportHeight > 0)) {
    return std::nullopt;
  }
  // The iPad page keeps its display controls outside the scrolling area; sizing before they are
  // measured would make the window jump once they are.
  if (measurement.section == "ipad" && measurement.reportsControls && !(measurement.controlsHeight > 0)) {
    return std::nullopt;
  }
  Decision decision{measurement.paneTitle, std::nullopt};

  const double frameHeight = window.frame.height();
  if (measurement.usesNativeToolbar) {
    // With a native toolbar, the chrome is read afresh each time as frame height minus layout
    // height. Otherwise it is measured once and kept; for example, frame 600, viewport 500 and
    // controls 40 give 60.
    chromeHeight_ = std::max(0.0, frameHeight - window.contentLayoutHeight);
  } else if (!chromeHeight_) {
    chromeHeight_ = std::max(0.0, frameHeight - measurement.viewportHeight - measurement.controlsHeight);
  }
  const double height = measurement.contentHeight + measurement.controlsHeight;
  // The first adjustment always sizes, since no chrome height has been remembered yet. A repeat
  // returns the title alone, so a new pane title still reaches the window without a resize.
  if (std::abs(height - lastHeight_) <= 1 && measurement.section == lastSection_ && lastChromeHeight_ &&
      *lastChromeHeight_ == *chromeHeight_) {
    return decision;
  }
  lastHeight_ = height;
  lastSection_ = measurement.section;
  lastChromeHeight_ = chromeHeight_;

  const QRectF visible = mirrored(window.visibleFrame);
  const QRectF fitted = WindowContentSizing::fitting(mirrored(window.frame), height, *chromeHeight_, visible);
  const QRectF target = mirrored(WindowContentSizing::reachable(fitted, visible));
  if (target != window.frame) {
    decision.frame = target;
  }
  return decision;
}

SettingsWindowSizer::SettingsWindowSizer(QQuickItem* parent) : QQuickItem(parent) {}

template <typename T>
void SettingsWindowSizer::store(T& field, const T& value) {
  // An unchanged value neither signals nor schedules, so QML rebinding the same height costs
  // nothing.
  if (field == value) {
    return;
  }
  field = value;
  emit measurementChanged();
  schedule();
}

void SettingsWindowSizer::setContentHeight(qreal value) {
  store(contentHeight_, value);
}
void SettingsWindowSizer::setViewportHeight(qreal value) {
  store(viewportHeight_, value);
}
void SettingsWindowSizer::setControlsHeight(qreal value) {
  store(controlsHeight_, value);
}
void SettingsWindowSizer::setReportsControls(bool value) {
  store(reportsControls_, value);
}
void SettingsWindowSizer::setSection(const QString& value) {
  store(section_, value);
}
void SettingsWindowSizer::setPaneTitle(const QString& value) {
  store(paneTitle_, value);
}
void SettingsWindowSizer::setUsesNativeToolbar(bool value) {
  store(usesNativeToolbar_, value);
}

void SettingsWindowSizer::schedule() {
  // A burst of updates leads to one adjustment with the latest inputs.
  if (pending_) {
    return;
  }
  pending_ = true;
  QTimer::singleShot(0, this, [this] { adjust(); });
}

void SettingsWindowSizer::adjustNow() {
  adjust();
}

void SettingsWindowSizer::adjust() {
  pending_ = false;
  QQuickWindow* target = window();
  if (!target) {
    return;
  }
  WindowSizeLimit& limit = WindowSizeLimit::of(*target);
  const QRect room = limit.room();
  // An empty room skips the adjustment. pending_ is already cleared, so the next change schedules
  // a new one.
  if (room.isEmpty()) {
    return;
  }
  const Measurement measurement{contentHeight_, viewportHeight_, controlsHeight_,   reportsControls_,
                                section_,       paneTitle_,      usesNativeToolbar_};
  const QRectF area(target->geometry());
  const QRectF visible = QRectF(room).marginsRemoved(QMarginsF(target->frameMargins()));
  const auto decision = coordinator_.adjust(measurement, {area, visible, area.height()});
  if (!decision) {
    return;
  }
  target->setTitle(decision->title);
  if (decision->frame) {
    limit.setGeometry(decision->frame->toAlignedRect());
  }
}

}  // namespace korvanite
