// The waits for a window's frames that the holds ask Qt's Wayland client for, as a test sees them: each
// window waited for, how long at most, and whether the window system had hidden the window already (a
// QHideEvent reaches a window only once its native window is hidden). Installed on the application while it
// lives; it answers every wait at once: a frame is in flight for as many waits as the test says, then none.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWindow>
#include <chrono>
#include <map>
#include <set>
#include <vector>

namespace korvanite::testsupport {

class FrameWaits : public QObject {
 public:
  struct Wait {
    // Never looked into: the window may be gone.
    const QWindow* window = nullptr;
    std::chrono::milliseconds limit;
    bool hiddenAlready = false;
  };

  FrameWaits() { QCoreApplication::instance()->installEventFilter(this); }
  ~FrameWaits() override { QCoreApplication::instance()->removeEventFilter(this); }
  FrameWaits(const FrameWaits&) = delete;
  FrameWaits& operator=(const FrameWaits&) = delete;

  // The wait the holds call.
  bool wait(QWindow& window, std::chrono::milliseconds limit) {
    waits.push_back({&window, limit, hidden_.contains(&window)});
    const auto found = inFlight.find(&window);
    if (found != inFlight.end() && found->second > 0) {
      --found->second;
      return false;
    }
    return true;
  }

  // The waits for that window so far.
  std::vector<Wait> of(const QWindow* window) const {
    std::vector<Wait> found;
    for (const Wait& each : waits) {
      if (each.window == window) {
        found.push_back(each);
      }
    }
    return found;
  }

  std::vector<Wait> waits;
  // For how many of the next waits for each window a frame of it is in flight.
  std::map<const QWindow*, int> inFlight;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched->isWindowType() && event->type() == QEvent::Show) {
      hidden_.erase(watched);
    } else if (watched->isWindowType() && event->type() == QEvent::Hide) {
      hidden_.insert(watched);
    }
    return false;
  }

 private:
  std::set<const QObject*> hidden_;
};

}  // namespace korvanite::testsupport
