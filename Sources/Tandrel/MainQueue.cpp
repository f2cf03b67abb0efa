#include "Sources/Tandrel/MainQueue.h"

#include <utility>

namespace korvanite {

void MainQueue::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  posted_.notify_one();
}

MainQueue::Task MainQueue::take(bool wait) {
  std::unique_lock lock(mutex_);
  if (wait) {
    posted_.wait(lock, [this] { return !tasks_.empty(); });
  } else if (tasks_.empty()) {
    return {};
  }
  Task task = std::move(tasks_.front());
  tasks_.pop_front();
  return task;
}

void MainQueue::run() {
  while (true) {
    // The task runs outside the lock so that the reader can keep posting lines meanwhile.
    take(true)();
  }
}

void MainQueue::drain() {
  while (Task task = take(false)) {
    task();
  }
}

}  // namespace korvanite
