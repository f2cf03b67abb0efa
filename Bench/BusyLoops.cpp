#include "Bench/BusyLoops.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>

namespace korvanite::bench {

namespace {

// Runs in the forked child, which may only call what is safe in a signal handler. Tells started once it
// ends with its parent.
[[noreturn]] void loop(pid_t parent, int started) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent ended before the request above took effect.
  if (::getppid() != parent) {
    ::_exit(0);
  }
  const char ready = 1;
  (void)!::write(started, &ready, 1);
  ::close(started);
  volatile unsigned long turns = 0;
  for (;;) {
    turns = turns + 1;
  }
}

// Processor time of a process in clock ticks (user and system), from /proc/PID/stat; 0 when it is gone.
long ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The name in parentheses may hold spaces: the fields are counted from its end.
  const auto end = text.rfind(')');
  if (end == std::string::npos) {
    return 0;
  }
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  long user = 0, system = 0;
  // State is field 3; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) {
      user = std::stol(field);
    } else if (index == 15) {
      system = std::stol(field);
    }
  }
  return user + system;
}

}  // namespace

BusyLoops::BusyLoops(int count) : begin_(std::chrono::steady_clock::now()) {
  const pid_t self = ::getpid();
  for (int index = 0; index < count; ++index) {
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) {
      fail(errno);
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
      const int error = errno;
      ::close(started[0]);
      ::close(started[1]);
      fail(error);
    }
    if (pid == 0) {
      ::close(started[0]);
      loop(self, started[1]);
    }
    loops_.push_back(pid);
    ::close(started[1]);
    // Once it said so, it cannot outlive this process.
    char ready = 0;
    ssize_t got;
    while ((got = ::read(started[0], &ready, 1)) < 0 && errno == EINTR) {
    }
    ::close(started[0]);
    if (got != 1) {
      fail(ECHILD);
    }
  }
}

void BusyLoops::fail(int error) {
  stop();
  throw std::system_error(error, std::generic_category(), "a busy loop cannot be started");
}

BusyLoops::~BusyLoops() {
  stop();
}

double BusyLoops::processorShare() const {
  if (loops_.empty()) {
    return 0;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin_).count();
  long total = 0;
  for (const pid_t pid : loops_) {
    total += ticks(pid);
  }
  return seconds > 0 ? static_cast<double>(total) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds /
                           static_cast<double>(loops_.size())
                     : 0;
}

void BusyLoops::stop() {
  for (const pid_t pid : loops_) {
    ::kill(pid, SIGKILL);
  }
  for (const pid_t pid : loops_) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  loops_.clear();
}

}  // namespace korvanite::bench
