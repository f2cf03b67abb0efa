// The handle by which whoever started an asynchronous task asks it to give up. The task looks at it
// after each of its suspensions; copies share one request. Main thread only.
#pragma once

#include <memory>

namespace korvanite {

class TaskCancellation {
 public:
  void cancel() { *cancelled_ = true; }
  bool isCancelled() const { return *cancelled_; }

 private:
  std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
};

}  // namespace korvanite
