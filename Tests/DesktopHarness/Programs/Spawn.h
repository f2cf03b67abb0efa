// Starting a program from a test or the bench, which have threads: fork, then exec with a pipe on which
// the child reports why the program could not be executed, so that the starter learns it at once as an
// error instead of as a status 127 later. Everything the child needs is made before the fork, since the
// child of a process with threads may only call what is safe in a signal handler until it executes the
// program. The tests' ChildProcess starts programs too; this is the way for a starter that waits with
// waitpid and may have its programs end with it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::testsupport {

// The program cannot be started: what() is "cannot be started: REASON" when this process could not make
// the child, "did not start: REASON" when the child could not execute the program. The starter puts the
// program's name before it.
struct SpawnError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SpawnOptions {
  // The program first, found through this process's PATH when it holds no slash, then its arguments.
  std::vector<std::string> command;
  // The whole environment of the program, "NAME=value" entries.
  std::vector<std::string> environment;
  // Where it starts; empty: where this process is.
  std::filesystem::path folder;
  // Descriptors of this process for its standard output and error; -1: /dev/null. Its standard input is
  // /dev/null.
  int standardOutput = -1;
  int standardError = -1;
  // It is asked to end (SIGTERM) once the thread that started it ends, so that a starter that is killed
  // leaves nothing behind.
  bool endsWithStarter = false;
};

namespace spawning {

inline std::string reason(int error) {
  return std::strerror(error);
}

// The program's file: command as it is when it holds a slash, else the first executable file of that
// name in a folder of PATH; empty when there is none.
inline std::string programFile(const std::string& command) {
  if (command.find('/') != std::string::npos) {
    return command;
  }
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "/usr/bin:/bin";
  while (true) {
    const auto colon = folders.find(':');
    const std::string folder(folders.substr(0, colon));
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + command;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) {
      return {};
    }
    folders.remove_prefix(colon + 1);
  }
}

// In the child: sends errno on the report pipe and ends.
[[noreturn]] inline void reportAndExit(int report) {
  const int error = errno;
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

}  // namespace spawning

// Starts the program; its process number. Throws SpawnError.
inline pid_t spawn(const SpawnOptions& options) {
  if (options.command.empty()) {
    throw SpawnError("cannot be started: no program given");
  }
  const std::string file = spawning::programFile(options.command.front());
  if (file.empty()) {
    throw SpawnError("did not start: " + spawning::reason(ENOENT));
  }
  std::vector<char*> arguments;
  for (const auto& argument : options.command) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  std::vector<char*> variables;
  for (const auto& variable : options.environment) {
    variables.push_back(const_cast<char*>(variable.c_str()));
  }
  variables.push_back(nullptr);
  const std::string folder = options.folder.string();
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    throw SpawnError("cannot be started: " + spawning::reason(errno));
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    throw SpawnError("cannot be started: " + spawning::reason(error));
  }
  if (pid == 0) {
    ::close(report[0]);
    if (options.endsWithStarter) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // The starter ended before the request above took effect.
      if (::getppid() != parent) {
        ::_exit(127);
      }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = options.standardOutput >= 0 ? options.standardOutput : ::open("/dev/null", O_WRONLY);
    const int err = options.standardError >= 0 ? options.standardError : ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        (!folder.empty() && ::chdir(folder.c_str()) != 0)) {
      spawning::reportAndExit(report[1]);
    }
    ::execve(file.c_str(), arguments.data(), variables.data());
    spawning::reportAndExit(report[1]);
  }
  ::close(report[1]);
  int error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == sizeof error) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw SpawnError("did not start: " + spawning::reason(error));
  }
  return pid;
}

enum class OutputFile { append, truncate };

// The file, made when it is not there, opened for a program's output. Throws SpawnError.
inline platform::UniqueFd openOutput(const std::filesystem::path& file,
                                     OutputFile mode = OutputFile::append) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == OutputFile::append ? O_APPEND : O_TRUNC);
  platform::UniqueFd output(::open(file.c_str(), flags, 0600));
  if (!output) {
    throw SpawnError("cannot be started: " + file.string() + " cannot be opened: " + spawning::reason(errno));
  }
  return output;
}

// Whether the spawned process has ended; it is reaped then, and status holds how it ended.
inline bool hasEnded(pid_t pid, int& status) {
  pid_t result;
  while ((result = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  return result == pid;
}

// How a process ended, as waitpid told: "exited with status N" or "was killed by signal N".
inline std::string endingText(int status) {
  return WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                           : "was killed by signal " + std::to_string(WTERMSIG(status));
}

// Asks the spawned process to end (SIGTERM) and waits for it; one that does not end within wait is
// killed. It is reaped either way.
inline void endSpawned(pid_t pid, std::chrono::milliseconds wait) {
  ::kill(pid, SIGTERM);
  const auto begin = std::chrono::steady_clock::now();
  int status = 0;
  while (!hasEnded(pid, status)) {
    if (std::chrono::steady_clock::now() - begin > wait) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace korvanite::testsupport
