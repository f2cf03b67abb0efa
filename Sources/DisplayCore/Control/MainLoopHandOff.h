// Hands tasks from any thread to the Qt main loop. A task and everything its sender did before posting
// it pass through a mutex of this hand-off, so the main thread sees them in a plainly ordered way:
// Qt's own event queue orders them as well, but through locks that ThreadSanitizer cannot follow, and
// the task's captures would look like a data race between the sending thread and the main thread.
#pragma once

#include <functional>

namespace korvanite {

class MainLoopHandOff {
 public:
  // Main thread of the running application: lets later posts reach its loop. Every awaiter that waits
  // for a post calls it before it suspends.
  static void attach();

  // Any thread: runs task on the main loop, after the tasks posted before it. Without an attached
  // application, or once it is gone, the task is dropped (destroyed on the calling thread) and never
  // runs.
  static void post(std::function<void()> task);
};

}  // namespace korvanite
