#include "Platform/Updates/Install/RelaunchAfterExit.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Platform/Foundation/UniqueFd.h"

extern char** environ;

namespace korvanite::platform {

void relaunchAfterExit(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // Everything the child needs is prepared before the fork: after it, in a process with threads, the
  // child may only make system calls.
  std::vector<std::string> texts;
  texts.push_back(program.string());
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot arrange the relaunch");
  }
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  const pid_t child = ::fork();
  if (child < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot arrange the relaunch");
  }
  if (child == 0) {
    // Nothing of this process is held on to but the pipe: a lock or a helper's pipe ends with it.
    const unsigned keep = static_cast<unsigned>(ends[0]);
    if (keep > 3) {
      ::close_range(3, keep - 1, 0);
    }
    ::close_range(keep + 1, ~0U, 0);
    ::setsid();
    // The end of input comes when the last holder of the write end, this process's parent, has ended.
    char byte;
    while (::read(ends[0], &byte, 1) != 0 && errno == EINTR) {
    }
    ::close(ends[0]);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
      ::sigaction(signal, &standard, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }
  // The write end stays open, unseen by any program this process starts (close-on-exec), until it ends.
  writeEnd.release();
}

}  // namespace korvanite::platform
