// A window closed only once no frame of it is in flight. On Wayland, Qt 6.4 handles a window's frame
// callbacks on a thread of its own, without a lock against the main thread: a window destroyed (as a
// close destroys it) while that thread is still inside the callback for it leaves the thread on freed
// memory, and the process ends on a crash, taking the virtual display with it. That happens only now and
// then, when a window that is drawing (a progress indicator turning, say) is closed on a busy machine.
// Here a close of an exposed window waits until the window's pending update has been handed out, which
// Qt does only once the compositor took the last frame, and the window draws nothing more meanwhile; the
// close then goes on as it came, with its closing signal. Within a bound, and at once for a window not
// exposed. Windows of widgets close as they do. Main thread, for as long as it exists.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <chrono>
#include <vector>

namespace korvanite::platform {

class ClosingAtRest : public QObject {
 public:
  // How long a close waits at most for the window's last frame.
  explicit ClosingAtRest(std::chrono::milliseconds bound);
  ~ClosingAtRest() override;
  ClosingAtRest(const ClosingAtRest&) = delete;
  ClosingAtRest& operator=(const ClosingAtRest&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool held(const QObject* window) const;
  // The window's last frame was taken (or the wait is over): the close goes on, once the frame thread
  // has left the callback that handed the update out.
  void release(QWindow* window);
  void closeNow(const QPointer<QWindow>& window);

  std::chrono::milliseconds bound_;
  std::vector<QPointer<QWindow>> held_;
  // The window whose close is let through now.
  QWindow* passing_ = nullptr;
};

}  // namespace korvanite::platform
