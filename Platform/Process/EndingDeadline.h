// A bound on the rest of a process's life: once armed, the process ends with the status it was given when
// it has not ended by itself within the time. The program's own quit path has then done everything that
// matters (the display arrangement is given back); what is left is its own bookkeeping and the toolkit's
// teardown, either of which can wait forever: on a frozen X server for a reply that never comes, on some
// desktops for a thread of the toolkit's own (Qt's Wayland connection waiting for its event reader). It is
// armed from any thread, so that a main thread held that way cannot keep it from starting.
// Before it ends the process, the deadline says so on standard error and flushes the standard streams that
// no other thread holds, so that the log and the exit status stay what they would have been. endNow()
// ends the process the same way at once, for a teardown known to be of no use.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace korvanite::platform {

class EndingDeadline {
 public:
  // Not armed yet.
  EndingDeadline() = default;
  // Armed at once: status is the process's exit status if the time runs out.
  EndingDeadline(std::chrono::milliseconds limit, int status);
  // Disarms it: the process went on to its own end in time.
  ~EndingDeadline();
  EndingDeadline(const EndingDeadline&) = delete;
  EndingDeadline& operator=(const EndingDeadline&) = delete;

  // Any thread: the process ends with status unless it has ended within limit from now. A deadline that is
  // armed already stays as it is, so that a later step cannot move its end further away.
  void arm(std::chrono::milliseconds limit, int status);
  // Any thread: the process goes on living after all (a quit that was refused); it may be armed again.
  void disarm();

  // Whether an end checks the memory still held for leaks, in a build with the leak checker. An end in the
  // middle of the run skips it: every object is still in place there, some reachable only through memory
  // the checker does not search (the QML engine's own heap).
  enum class LeakCheck { run, skipped };
  // Ends the process now with status, its standard streams flushed. In a build with the leak checker, the
  // memory still held is checked first, as a normal end would have it checked, unless told otherwise.
  [[noreturn]] static void endNow(int status, LeakCheck leakCheck = LeakCheck::run);

 private:
  struct Armed {
    std::chrono::steady_clock::time_point end;
    std::chrono::milliseconds limit;
    int status;
  };

  void watch();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Armed> armed_;
  // Counts every arming and disarming, so that the watch sees a change even to an equal deadline.
  std::uint64_t changes_ = 0;
  bool done_ = false;
  // Started at the first arming; a deadline never armed holds no thread.
  std::thread thread_;
};

}  // namespace korvanite::platform
