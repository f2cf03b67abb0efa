// A loaded machine for the start bench: processes that each keep one processor busy from their start
// until they are stopped, as a build or a video call beside the programs would. They end with the process
// that started them, even when it is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace korvanite::bench {

class BusyLoops {
 public:
  // Starts count loops, each of which ends with this process from the moment the constructor returns;
  // throws std::system_error when one cannot be started (those started are stopped).
  explicit BusyLoops(int count);
  ~BusyLoops();
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

  int count() const { return static_cast<int>(loops_.size()); }
  const std::vector<pid_t>& processes() const { return loops_; }
  // The share of one processor each loop has had since its start, on average over the loops; 0 without
  // loops.
  double processorShare() const;
  // Ends the loops and waits for them.
  void stop();

 private:
  // Stops those started and throws.
  [[noreturn]] void fail(int error);

  std::vector<pid_t> loops_;
  std::chrono::steady_clock::time_point begin_;
};

}  // namespace korvanite::bench
