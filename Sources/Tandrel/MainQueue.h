// The helper's main loop: tasks posted from any thread run one at a time on the thread that runs the
// queue, in the order they were posted. Every display change happens inside one of these tasks.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace korvanite {

class MainQueue {
 public:
  using Task = std::function<void()>;

  // May be called from any thread.
  void post(Task task);

  // Runs tasks as they come, forever; a task ends the process when it must.
  [[noreturn]] void run();

 private:
  Task take();

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Task> tasks_;
};

}  // namespace korvanite
