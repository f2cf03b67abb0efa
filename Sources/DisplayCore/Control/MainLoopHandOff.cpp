#include "Sources/DisplayCore/Control/MainLoopHandOff.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <deque>
#include <mutex>
#include <utility>

namespace korvanite {

namespace {

class Receiver;

// Shared by every thread; everything in it is guarded by mutex.
struct Mailbox {
  std::mutex mutex;
  Receiver* receiver = nullptr;  // the attached application's, while it lives
  std::deque<std::function<void()>> tasks;
};

Mailbox& mailbox() {
  static Mailbox instance;
  return instance;
}

// Lives on the main thread as a child of the application, so it ends with it. Each task gets one event,
// so tasks keep their place among the other events of the loop; the events carry nothing, and each
// takes the oldest task from the mailbox under its mutex.
class Receiver final : public QObject {
 public:
  explicit Receiver(QObject* application) : QObject(application) {}

  ~Receiver() override {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mailbox().mutex);
      if (mailbox().receiver == this) {
        mailbox().receiver = nullptr;
        dropped.swap(mailbox().tasks);
      }
    }
  }

  // The event itself is never read: it was allocated by the sending thread, and only the mailbox's
  // mutex orders that allocation before this thread.
  bool event(QEvent* event) override {
    runOldest();
    return QObject::event(event);
  }

 private:
  static void runOldest() {
    std::function<void()> task;
    {
      std::lock_guard lock(mailbox().mutex);
      if (mailbox().tasks.empty()) {
        return;
      }
      task = std::move(mailbox().tasks.front());
      mailbox().tasks.pop_front();
    }
    task();
  }
};

}  // namespace

void MainLoopHandOff::attach() {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) {
    return;
  }
  std::lock_guard lock(mailbox().mutex);
  if (mailbox().receiver == nullptr) {
    mailbox().receiver = new Receiver(application);
  }
}

void MainLoopHandOff::post(std::function<void()> task) {
  Mailbox& box = mailbox();
  {
    std::lock_guard lock(box.mutex);
    if (box.receiver != nullptr) {
      box.tasks.push_back(std::move(task));
      // Posted under the mutex: the receiver cannot end meanwhile, and the event's allocation is
      // ordered before the main thread takes the task.
      QCoreApplication::postEvent(box.receiver, new QEvent(QEvent::User));
      return;
    }
  }
  // No loop will run the task; it ends here, outside the lock, as its captures may post again.
}

}  // namespace korvanite
