// A window closed, hidden or thrown away only once no frame of it is in flight. On Wayland, Qt 6.4 handles a
// window's frame callbacks on a thread of its own, without a lock against the main thread: a window
// destroyed (as a close, a hide or a delete destroys it) while that thread is still inside the callback for
// it leaves the thread on freed memory, and the process ends on a crash, taking the virtual display with
// it. That happens only now and then, when a window that drew a moment ago ends while the compositor is slow
// to take the frame. Here the ending of a shown window waits until the window's pending update has been
// handed out, which Qt does only once the compositor took the last frame, and the window draws nothing more
// meanwhile; the ending then goes on as it came (a close with its closing signal). Within a bound. Qt marks a
// window whose frame is late not exposed, and exposed again once the frame's callback came: the ending waits
// through that as well, and that showing again ends the wait as the update does. Qt also hands an update out
// for a callback that came while the window has asked for a later frame since: the last word on whether a
// frame is in flight is Qt's Wayland client's own (FrameWait), asked as the wait ends and, within what is
// left of the bound, as the window's native window goes.
//
// A close reaches the hold wherever it is asked for (QWindow::close, a window's close button, QML), through
// its event filter. A hide, a window thrown away and a show have no event the hold could wait in: the
// program asks for them here, and without a hold (off Wayland) they happen at once as Qt does them. A show
// of a window whose ending is held keeps the window: the ending is called off.
//
// Every other ending of a native window (a widget's window as its widget hides, closes or goes, such as the
// status menu, which hides itself in many ways; a popup, whose surface goes with that of the window it opened
// from; a window Qt destroys itself) waits as it reaches the window system, where Qt says the window is about
// to be hidden: the main thread waits there, within the bound, until no frame of the window, or of a popup
// open on it, can still come, and handles nothing else meanwhile. Main thread, for as long as it exists.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/WindowSystem/WaylandFrames.h"

namespace korvanite::platform {

class ClosingAtRest : public QObject {
 public:
  // How long an ending waits at most for the window's last frame, and how an ending that reaches the
  // window system waits for it there (Qt's Wayland client's own wait). One at a time.
  explicit ClosingAtRest(std::chrono::milliseconds bound, FrameWait frameWait = waitForFramesPast);
  // The windows handed over to be thrown away go with it; the others stay as they are.
  ~ClosingAtRest() override;
  ClosingAtRest(const ClosingAtRest&) = delete;
  ClosingAtRest& operator=(const ClosingAtRest&) = delete;

  // Hides window; then runs once that is over, with the window hidden, or kept shown by a show meanwhile.
  // Asked again meanwhile, only the last then runs; a window thrown away meanwhile runs none.
  static void hide(QWindow& window, std::function<void()> then = {});
  // Closes window, as its close button does, and deletes it.
  static void dispose(std::unique_ptr<QWindow> window);
  // Shows window, calling off its ending where one is held (a window shown already stays).
  static void show(QWindow& window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Each one also does what the ones before it do.
  enum class Ending { hide, close, dispose };
  struct Held {
    QPointer<QWindow> window;
    Ending ending;
    // Which hold of the window its timers belong to: a window kept and then closed again waits anew.
    std::uint64_t serial;
    std::unique_ptr<QWindow> owned;
    std::function<void()> then;
    // Whether the window was exposed when last seen: once Qt shows again a window it had taken for not
    // shown, the frame it waited for has come.
    bool exposed = false;
    // When the wait is over, come what may.
    std::chrono::steady_clock::time_point deadline;
  };

  static bool holds(const QWindow& window);
  Held* find(const QObject* window);
  Held& hold(QWindow& window, Ending ending);
  // The window's update was handed out, or it was shown again: its ending goes on unless a frame of it is
  // still in flight.
  void settled(Held& held);
  // The window's last frame was taken (or the wait is over): the ending goes on, once the frame thread has
  // left the callback that handed the update out.
  void release(std::uint64_t serial);
  void end(std::uint64_t serial);
  void keep(QWindow& window);
  // Follows the window's native window to its ending.
  void follow(QWindow& window);
  // The window's native window goes now: waits until no frame of it or of the popups open on it can come.
  void nativeEnding(bool visible);

  std::chrono::milliseconds bound_;
  FrameWait frameWait_;
  std::vector<Held> held_;
  std::uint64_t nextSerial_ = 0;
  // The window whose close is let through now.
  QWindow* passing_ = nullptr;
  // The window whose held ending goes on now, and when its hold's bound is over.
  QWindow* ending_ = nullptr;
  std::chrono::steady_clock::time_point endingDeadline_;
};

}  // namespace korvanite::platform
