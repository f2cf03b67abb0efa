#include "Platform/Process/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace {
// Direct system calls: the C library's pidfd header of this distribution lacks C linkage for C++.
int pidfdOpen(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
int pidfdSendSignal(int pidfd, int signalNumber) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0));
}
}  // namespace

namespace korvanite::platform {

namespace {

[[noreturn]] void throwErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// A descriptor at 3 or above, close-on-exec, so that the child's dup2 onto 0..2 always copies.
UniqueFd aboveStandardDescriptors(UniqueFd fd) {
  if (fd.get() > 2) {
    return fd;
  }
  UniqueFd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
  if (!moved) {
    throwErrno(errno, "fcntl(F_DUPFD_CLOEXEC)");
  }
  return moved;
}

struct Pipe {
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

Pipe makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throwErrno(errno, "pipe2");
  }
  Pipe result{UniqueFd(fds[0]), UniqueFd(fds[1])};
  result.readEnd = aboveStandardDescriptors(std::move(result.readEnd));
  result.writeEnd = aboveStandardDescriptors(std::move(result.writeEnd));
  return result;
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Connects descriptor target of the child to the pipe end, /dev/null, or leaves it inherited. An
// inherited descriptor that the parent has closed is opened on /dev/null, so 0..2 are always valid.
void arrange(FileActions& actions, int target, StreamMode mode, const UniqueFd* pipeEnd) {
  const int nullFlags = target == STDIN_FILENO ? O_RDONLY : O_WRONLY;
  if (mode == StreamMode::pipe) {
    posix_spawn_file_actions_adddup2(actions.get(), pipeEnd->get(), target);
  } else if (mode == StreamMode::null || ::fcntl(target, F_GETFD) < 0) {
    posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", nullFlags, 0);
  }
}

std::optional<ExitStatus> reap(int pidfd, int options) {
  siginfo_t info{};
  while (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | options) != 0) {
    if (errno != EINTR) {
      return std::nullopt;
    }
  }
  if (info.si_pid == 0) {
    return std::nullopt;  // still running (WNOHANG)
  }
  ExitStatus status;
  status.exited = info.si_code == CLD_EXITED;
  if (status.exited) {
    status.code = info.si_status;
  } else {
    status.signalNumber = info.si_status;
  }
  return status;
}

}  // namespace

// Shared by the child's object and its watcher thread, which owns its own copy of the pidfd: the thread
// is never joined, so ending the watcher does not wait until that thread gets a processor, and it may
// outlive the object by the moment it takes to notice the stop.
struct ChildProcess::Watcher {
  UniqueFd pidfd;
  UniqueFd stop;  // eventfd that ends the watcher early
  std::function<void()> handler;
  std::thread::id thread;
  std::mutex mutex;
  std::condition_variable handled;
  bool stopped = false;  // guarded by mutex: the handler is no longer called
  bool calling = false;  // guarded by mutex: the handler runs right now
};

std::unique_ptr<ChildProcess> ChildProcess::launch(const LaunchOptions& options) {
  std::optional<Pipe> inputPipe;
  std::optional<Pipe> outputPipe;
  if (options.standardInput == StreamMode::pipe) {
    inputPipe = makePipe();
  }
  if (options.standardOutput == StreamMode::pipe) {
    outputPipe = makePipe();
  }

  FileActions actions;
  arrange(actions, STDIN_FILENO, options.standardInput, inputPipe ? &inputPipe->readEnd : nullptr);
  arrange(actions, STDOUT_FILENO, options.standardOutput, outputPipe ? &outputPipe->writeEnd : nullptr);
  arrange(actions, STDERR_FILENO,
          options.standardError == StreamMode::pipe ? StreamMode::inherit : options.standardError, nullptr);

  SpawnAttributes attributes;
  sigset_t everySignal;
  sigfillset(&everySignal);
  sigset_t noSignal;
  sigemptyset(&noSignal);
  posix_spawnattr_setsigdefault(attributes.get(), &everySignal);
  posix_spawnattr_setsigmask(attributes.get(), &noSignal);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argumentTexts;
  argumentTexts.reserve(options.arguments.size() + 1);
  argumentTexts.push_back(options.executable);
  argumentTexts.insert(argumentTexts.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (auto& text : argumentTexts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);

  std::vector<std::string> environmentTexts;
  std::vector<char*> envp;
  if (options.environment) {
    environmentTexts = *options.environment;
    for (auto& text : environmentTexts) {
      envp.push_back(text.data());
    }
    envp.push_back(nullptr);
  }

  pid_t pid = 0;
  const int spawnError = ::posix_spawn(&pid, options.executable.c_str(), actions.get(), attributes.get(),
                                       argv.data(), options.environment ? envp.data() : environ);
  if (spawnError != 0) {
    throwErrno(spawnError, "cannot start " + options.executable);
  }
  // The child is ours and unreaped, so the number cannot be reused before the pidfd is open.
  UniqueFd pidfd(pidfdOpen(pid));
  if (!pidfd) {
    const int error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    throwErrno(error, "pidfd_open");
  }
  UniqueFd input = inputPipe ? std::move(inputPipe->writeEnd) : UniqueFd();
  UniqueFd output = outputPipe ? std::move(outputPipe->readEnd) : UniqueFd();
  // The child's ends close here with the pipes, so end of file on output arrives when the child ends.
  return std::unique_ptr<ChildProcess>(
      new ChildProcess(pid, std::move(pidfd), std::move(input), std::move(output)));
}

ChildProcess::ChildProcess(pid_t pid, UniqueFd pidfd, UniqueFd input, UniqueFd output)
    : pid_(pid), pidfd_(std::move(pidfd)), input_(std::move(input)), output_(std::move(output)) {}

ChildProcess::~ChildProcess() {
  stopWatcher();
  if (!status_) {
    status_ = reap(pidfd_.get(), WNOHANG);
  }
}

bool ChildProcess::isRunning() {
  if (status_) {
    return false;
  }
  status_ = reap(pidfd_.get(), WNOHANG);
  return !status_.has_value();
}

std::optional<ExitStatus> ChildProcess::waitFor(std::chrono::steady_clock::duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (isRunning()) {
    const auto remaining = deadline - std::chrono::steady_clock::now();
    if (remaining <= std::chrono::steady_clock::duration::zero()) {
      return std::nullopt;
    }
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    pollfd descriptor{pidfd_.get(), POLLIN, 0};
    ::poll(&descriptor, 1, static_cast<int>(std::min<long long>(milliseconds, 1 << 30)));
  }
  return status_;
}

SignalDelivery ChildProcess::sendSignal(int signalNumber) {
  if (pidfdSendSignal(pidfd_.get(), signalNumber) == 0) {
    return SignalDelivery::delivered;
  }
  return errno == ESRCH ? SignalDelivery::processGone : SignalDelivery::refused;
}

SignalDelivery ChildProcess::sendTerminate() {
  return sendSignal(SIGTERM);
}

SignalDelivery ChildProcess::sendKill() {
  return sendSignal(SIGKILL);
}

void ChildProcess::onExit(std::function<void()> handler) {
  auto watcher = std::make_shared<Watcher>();
  watcher->stop = UniqueFd(::eventfd(0, EFD_CLOEXEC));
  if (!watcher->stop) {
    throwErrno(errno, "eventfd");
  }
  watcher->pidfd = UniqueFd(::fcntl(pidfd_.get(), F_DUPFD_CLOEXEC, 3));
  if (!watcher->pidfd) {
    throwErrno(errno, "fcntl(F_DUPFD_CLOEXEC)");
  }
  watcher->handler = std::move(handler);
  std::thread thread([watcher] {
    pollfd descriptors[2] = {{watcher->pidfd.get(), POLLIN, 0}, {watcher->stop.get(), POLLIN, 0}};
    while (true) {
      if (::poll(descriptors, 2, -1) < 0) {
        if (errno == EINTR) {
          continue;
        }
        break;
      }
      if (descriptors[1].revents != 0 || descriptors[0].revents == 0) {
        break;
      }
      {
        std::lock_guard lock(watcher->mutex);
        if (watcher->stopped) {
          break;
        }
        watcher->calling = true;
      }
      watcher->handler();
      {
        std::lock_guard lock(watcher->mutex);
        watcher->calling = false;
      }
      watcher->handled.notify_all();
      break;
    }
    // What the handler holds is let go here, on this thread, whether or not it was called.
    std::function<void()> done;
    {
      std::lock_guard lock(watcher->mutex);
      done.swap(watcher->handler);
    }
  });
  watcher->thread = thread.get_id();
  thread.detach();
  watcher_ = std::move(watcher);
}

void ChildProcess::stopWatcher() {
  if (!watcher_) {
    return;
  }
  {
    std::unique_lock lock(watcher_->mutex);
    watcher_->stopped = true;
    // A handler that has begun is waited for, unless this is its own thread.
    if (watcher_->thread != std::this_thread::get_id()) {
      watcher_->handled.wait(lock, [this] { return !watcher_->calling; });
    }
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(watcher_->stop.get(), &one, sizeof one);
  watcher_.reset();
}

}  // namespace korvanite::platform
