#include "Sources/AppServices/Windows/WindowSizeLimit.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

namespace korvanite {

namespace {

// Sizes asked for while the window system answers none (a hidden window gets no resize) are forgotten after
// this many.
constexpr std::size_t kPendingKept = 16;

// Told once for the whole program, before its windows are sized.
QMargins& unmeasuredFrame() {
  static QMargins frame;
  return frame;
}

// The window's flags choose its title bar's buttons and leave out the maximise button.
bool asksForNoMaximize(const QWindow& window) {
  const Qt::WindowFlags flags = window.flags();
  return (flags & Qt::CustomizeWindowHint) && !(flags & Qt::WindowMaximizeButtonHint);
}

}  // namespace

WindowSizeLimit& WindowSizeLimit::of(QWindow& window) {
  if (auto* limit = window.findChild<WindowSizeLimit*>(QString(), Qt::FindDirectChildrenOnly)) {
    return *limit;
  }
  return *new WindowSizeLimit(window);
}

WindowSizeLimit::WindowSizeLimit(QWindow& window) : QObject(&window), window_(window) {
  window_.installEventFilter(this);
  connect(&window_, &QWindow::screenChanged, this, [this] {
    followScreen();
    roomChanged();
  });
  followScreen();
  // Qt's own title bar (Weston, GNOME) shows a maximise button whatever the flags say, and a compositor may
  // maximise a window by its own shortcut: a window whose flags ask for no maximise goes back at once.
  // Queued, so that the request that maximised it has gone out first.
  connect(
      &window_, &QWindow::windowStateChanged, this,
      [this](Qt::WindowState state) {
        if (state == Qt::WindowMaximized && asksForNoMaximize(window_) &&
            (window_.windowStates() & Qt::WindowMaximized)) {
          window_.setWindowStates(window_.windowStates() & ~Qt::WindowMaximized);
        }
      },
      Qt::QueuedConnection);
}

void WindowSizeLimit::followScreen() {
  disconnect(screenRoom_);
  if (QScreen* screen = window_.screen()) {
    screenRoom_ = connect(screen, &QScreen::availableGeometryChanged, this, &WindowSizeLimit::roomChanged);
  }
}

void WindowSizeLimit::setUnmeasuredFrame(const QMargins& frame) {
  unmeasuredFrame() = frame;
}

void WindowSizeLimit::setGeometry(const QRect& geometry) {
  QSize size = geometry.size();
  if (limit_) {
    size = size.boundedTo(*limit_);
  }
  asked(size);
  window_.setGeometry(QRect(geometry.topLeft(), size));
}

QRect WindowSizeLimit::room() const {
  const QScreen* screen = window_.screen() ? window_.screen() : QGuiApplication::primaryScreen();
  if (!screen) {
    return {};
  }
  QRect area = screen->availableGeometry().marginsRemoved(unmeasuredFrame());
  if (limit_) {
    const QMargins frame = window_.frameMargins();
    area.setWidth(std::min(area.width(), limit_->width() + frame.left() + frame.right()));
    area.setHeight(std::min(area.height(), limit_->height() + frame.top() + frame.bottom()));
  }
  return area;
}

void WindowSizeLimit::asked(QSize size) {
  if (limit_) {
    size = size.boundedTo(*limit_);
  }
  lastAsked_ = size;
  // A hidden window, or one asked for the size it has, gets no resize to wait for.
  if (!window_.isVisible() || size == window_.size()) {
    return;
  }
  pending_.push_back(size);
  if (pending_.size() > kPendingKept) {
    pending_.pop_front();
  }
}

void WindowSizeLimit::given(QSize size) {
  const auto mine = std::find(pending_.begin(), pending_.end(), size);
  if (mine != pending_.end()) {
    pending_.erase(pending_.begin(), mine + 1);
    return;
  }
  // The window system's own size: asked sizes still on their way have been answered by it.
  pending_.clear();
  if (!lastAsked_) {
    return;
  }
  const auto dimension = [](int given, int asked, std::optional<int> limit) -> std::optional<int> {
    if (given < asked) {
      return given;
    }
    // Given more than the limit, the window evidently may have it.
    if (limit && given > *limit) {
      return given;
    }
    return limit;
  };
  const auto width = dimension(size.width(), lastAsked_->width(),
                               limit_ ? std::optional<int>(limit_->width()) : std::nullopt);
  const auto height = dimension(size.height(), lastAsked_->height(),
                                limit_ ? std::optional<int>(limit_->height()) : std::nullopt);
  if (width || height) {
    limit_ = QSize(width.value_or(unlimited), height.value_or(unlimited));
  }
}

void WindowSizeLimit::roomChanged() {
  limit_.reset();
}

bool WindowSizeLimit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && event->type() == QEvent::Resize) {
    given(static_cast<QResizeEvent*>(event)->size());
  }
  return false;
}

}  // namespace korvanite
