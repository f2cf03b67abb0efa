// An exit() that a library calls while the program runs ends the process at once, with the status it asked
// for. Qt's X11 connection calls exit(1) on the main thread when its X server goes, wherever the main loop
// is. exit() would then run every teardown registered with it, the libraries' and those of the program's
// static objects, while the program's threads are still at work: Qt's D-Bus teardown waits without end for
// a D-Bus thread that a bus holds, and a static object may go while a thread still hands it work. Instead the
// process ends as EndingDeadline::endNow() ends it in the middle of the run, its standard streams flushed;
// the display helper gives the arrangement back as the program's end closes its input.
// On the thread that made the guard, this comes before every teardown, whenever it was registered: exit()
// ends that thread's own objects first, and one of them puts the end at once in front of the teardowns. On
// any other thread it comes before the teardowns registered until the guard was made. Once the guard is
// gone (the program ends through its own end), exit() runs the teardowns as usual. One guard at a time.
#pragma once

namespace korvanite::platform {

class ExitWhileRunning {
 public:
  // Throws std::system_error when exit() cannot be given the guard.
  ExitWhileRunning();
  ~ExitWhileRunning();
  ExitWhileRunning(const ExitWhileRunning&) = delete;
  ExitWhileRunning& operator=(const ExitWhileRunning&) = delete;
};

}  // namespace korvanite::platform
