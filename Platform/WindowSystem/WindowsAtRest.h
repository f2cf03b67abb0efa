// The application's windows held still for the end of the program. On Wayland, Qt 6.4 handles a window's
// frame callbacks on a thread of its own, without a lock against the main thread: a window destroyed or
// hidden while that thread is still inside the callback for it leaves the thread on freed memory, and the
// process ends on a crash or an abort after its quit path has done its work. No frame is then in flight
// once the compositor has taken each window's last one and nothing draws again. From its making until the
// process ends, no window is updated or exposed again, and no widget paints; the making waits until the
// last frame of every shown window has been taken (its update request arrives only then, or, for a window
// Qt had taken for not shown as its frame was late, its showing again), within a bound.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <chrono>
#include <vector>

#include "Platform/WindowSystem/WaylandFrames.h"

namespace korvanite::platform {

class WindowsAtRest : public QObject {
 public:
  // Turns the application's loop until every shown top-level window's last frame was taken, or the bound
  // has passed; then waits, within what is left of the bound, as frameWait does, until no frame of them is
  // in flight.
  explicit WindowsAtRest(std::chrono::milliseconds bound, FrameWait frameWait = waitForFramesPast);
  ~WindowsAtRest() override;
  WindowsAtRest(const WindowsAtRest&) = delete;
  WindowsAtRest& operator=(const WindowsAtRest&) = delete;

  // Whether every window waited for was at rest within the bound.
  bool settled() const { return settled_; }

  // How long the frame thread may still be inside the callback that handed a window's update out: it
  // posts the update from there and leaves right after.
  static constexpr std::chrono::milliseconds callbackLeft{5};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Waiting {
    QPointer<QWindow> window;
    // Whether the window was exposed when last seen.
    bool exposed = false;
  };
  std::vector<Waiting> waiting_;
  bool settled_ = false;
};

}  // namespace korvanite::platform
