// The size the window system allows a window. A window that the program asked for one size and that the
// window system gave a smaller one is not made larger than that again while its screen's room stays the
// same: on Wayland the compositor's configure says how much of the output a window may take once the title
// bar the compositor draws (and Qt cannot measure) is counted, where the output itself would pass for free
// room. A window whose flags leave out the maximise button is not kept maximised. Main thread only.
#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>
#include <deque>
#include <optional>

class QWindow;

namespace korvanite {

class WindowSizeLimit : public QObject {
  Q_OBJECT

 public:
  // A dimension the window system has not limited: as large as Qt lets a window be.
  static constexpr int unlimited = (1 << 24) - 1;

  // The limit that follows window, made at the first call and ended with the window.
  static WindowSizeLimit& of(QWindow& window);

  // Sets the window's geometry as the program asks for it, within what the window system allows.
  void setGeometry(const QRect& geometry);
  // The usable area of the window's screen less the unmeasured frame, no wider and no taller than the window
  // system allows the window's frame; an empty rectangle without a screen.
  QRect room() const;
  // A frame that the window system draws around every window and does not tell Qt of (on Wayland, the title
  // bar a compositor draws): the room of every window, made before or after, keeps it free.
  static void setUnmeasuredFrame(const QMargins& frame);
  // The largest size the window system allows the window (without its frame); none while it has given
  // every size the program asked for.
  std::optional<QSize> limit() const { return limit_; }

  // What the window system did, as the window's events tell it; public so that its rules can be checked
  // without a window system.
  void asked(QSize size);
  void given(QSize size);
  // The screen or its usable area changed: what the window system allowed before no longer holds.
  void roomChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit WindowSizeLimit(QWindow& window);
  void followScreen();

  QWindow& window_;
  // The sizes asked for whose resize has not arrived yet, oldest first, and the last one asked for.
  std::deque<QSize> pending_;
  std::optional<QSize> lastAsked_;
  std::optional<QSize> limit_;
  QMetaObject::Connection screenRoom_;
};

}  // namespace korvanite
