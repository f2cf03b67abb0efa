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

MainQueue::Task MainQueue::take() {
  std::unique_lock lock(mutex_);
  posted_.wait(lock, [this] { return !tasks_.empty(); });
  Task task = std::move(tasks_.front());
  tasks_.pop_front();
  return task;
}

void MainQueue::run() {
  while (true) {
    // The task runs outside the lock so that the reader can keep posting lines meanwhile.
    take()();
  }
}

}  // namespace korvanite
