// A bound on the rest of a process's life: once armed, the process ends with the status it was given when
// it has not ended by itself within the time. The program's own quit path has then done everything that
// matters (the display arrangement is given back); what is left is the toolkit's teardown, which on some
// desktops can wait forever on a thread of its own (Qt's Wayland connection waiting for its event reader).
// Before it ends the process, the deadline says so on standard error and flushes the standard streams that
// no other thread holds, so that the log and the exit status stay what they would have been. endNow()
// ends the process the same way at once, for a teardown known to be of no use.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace korvanite::platform {

class EndingDeadline {
 public:
  // Arms the deadline: status is the process's exit status if the time runs out.
  EndingDeadline(std::chrono::milliseconds limit, int status);
  // Disarms it: the process went on to its own end in time.
  ~EndingDeadline();
  EndingDeadline(const EndingDeadline&) = delete;
  EndingDeadline& operator=(const EndingDeadline&) = delete;

  // Ends the process now with status, its standard streams flushed. In a build with the leak checker, the
  // memory still held is checked first, as a normal end would have it checked.
  [[noreturn]] static void endNow(int status);

 private:
  std::mutex mutex_;
  std::condition_variable disarmed_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace korvanite::platform
