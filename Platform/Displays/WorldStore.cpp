#include "Platform/Displays/WorldStore.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "Platform/Displays/WorldPresets.h"
#include "Platform/Foundation/DescriptorIO.h"
#include "Platform/Process/ProcessIdentity.h"

namespace korvanite::platform::displays {

namespace {

constexpr const char* kLockName = "world.lock";
constexpr const char* kWorldName = "world.json";
constexpr const char* kTemporaryName = "world.json.tmp";
constexpr off_t kLargestWorld = 16 * 1024 * 1024;

std::string systemError(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

int retryOnInterrupt(const std::function<int()>& call) {
  int result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// The file must be ours: a regular file of this user, no link.
void checkOwnFile(int fd, const std::string& where) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    throw WorldStoreError(systemError("cannot inspect " + where, errno));
  }
  if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
    throw WorldStoreError(where + " is not a regular file of this user");
  }
}

}  // namespace

std::filesystem::path WorldStore::defaultDirectory() {
  if (const char* world = std::getenv("KRV_DISPLAY_WORLD"); world != nullptr && *world != '\0') {
    return world;
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    return std::filesystem::path(runtime) / "korvanite-displays";
  }
  return "/tmp/korvanite-displays-" + std::to_string(::geteuid());
}

WorldStore::WorldStore(std::filesystem::path directory) : directory_(std::move(directory)) {
  const std::string where = "display world " + directory_.string();
  const auto openDirectory = [&] {
    return UniqueFd(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  };
  directoryFd_ = openDirectory();
  bool created = false;
  if (!directoryFd_ && errno == ENOENT) {
    if (::mkdir(directory_.c_str(), 0700) == 0) {
      created = true;
    } else if (errno != EEXIST) {
      throw WorldStoreError(systemError("cannot create " + where, errno));
    }
    directoryFd_ = openDirectory();
  }
  if (!directoryFd_) {
    if (errno == ELOOP || errno == ENOTDIR) {
      throw WorldStoreError(where + " is a symbolic link or not a directory");
    }
    throw WorldStoreError(systemError("cannot open " + where, errno));
  }
  if (created) {
    // mkdir honours the umask; the directory must be exactly 0700.
    ::fchmod(directoryFd_.get(), 0700);
  }
  struct stat status {};
  if (::fstat(directoryFd_.get(), &status) != 0) {
    throw WorldStoreError(systemError("cannot inspect " + where, errno));
  }
  if (!S_ISDIR(status.st_mode)) {
    throw WorldStoreError(where + " is not a directory");
  }
  if (status.st_uid != ::geteuid()) {
    throw WorldStoreError(where + " belongs to another user");
  }
  if ((status.st_mode & 07777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    throw WorldStoreError(where + " has mode " + mode + "; it must be 0700");
  }
}

TimePoint WorldStore::monotonicNow() {
  // The steady clock is the system's monotonic clock, which every process of the boot shares.
  return std::chrono::steady_clock::now();
}

const std::string& WorldStore::currentBootID() {
  static const std::string bootID = [] {
    UniqueFd fd(::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC));
    char buffer[64] = {};
    const ssize_t count = fd ? ::read(fd.get(), buffer, sizeof buffer - 1) : -1;
    std::string text(buffer, count > 0 ? static_cast<std::size_t>(count) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
      text.pop_back();
    }
    return text.empty() ? std::string("unknown") : text;
  }();
  return bootID;
}

std::optional<OwnerIdentity> WorldStore::selfOwner() {
  static std::mutex mutex;
  static std::optional<OwnerIdentity> cached;
  const std::lock_guard guard(mutex);
  const pid_t pid = ::getpid();
  if (!cached || cached->pid != pid) {
    cached.reset();
    if (auto token = birthToken(pid)) {
      cached = OwnerIdentity{pid, std::move(*token)};
    }
  }
  return cached;
}

bool WorldStore::ownerHasEnded(const OwnerIdentity& owner) {
  // The calling process is alive; no need to ask the process table (the common case of a helper
  // that reads the world while its own overlay is in force).
  if (owner.pid == ::getpid() && owner == selfOwner()) {
    return false;
  }
  return ownerState(owner.pid, owner.birthToken) == OwnerState::gone;
}

UniqueFd WorldStore::lock() const {
  // Opened for every access: a lock held through a descriptor inherited across fork() would be
  // shared with the child and exclude nobody.
  UniqueFd fd(::openat(directoryFd_.get(), kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    throw WorldStoreError(systemError("cannot open " + (directory_ / kLockName).string(), errno));
  }
  checkOwnFile(fd.get(), (directory_ / kLockName).string());
  if (retryOnInterrupt([&] { return ::flock(fd.get(), LOCK_EX); }) != 0) {
    throw WorldStoreError(systemError("cannot lock " + (directory_ / kLockName).string(), errno));
  }
  return fd;
}

std::optional<World> WorldStore::read() const {
  const std::string where = (directory_ / kWorldName).string();
  UniqueFd fd(::openat(directoryFd_.get(), kWorldName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) {
      return std::nullopt;
    }
    throw WorldStoreError(systemError("cannot open " + where, errno));
  }
  checkOwnFile(fd.get(), where);
  std::string text;
  try {
    text = readAtMost(fd.get(), static_cast<std::size_t>(kLargestWorld));
  } catch (const std::system_error& error) {
    throw WorldStoreError(systemError("cannot read " + where, error.code().value()));
  }
  if (static_cast<off_t>(text.size()) > kLargestWorld) {
    throw WorldStoreError(where + " is too large to be a display world");
  }
  {
    const std::lock_guard guard(cacheMutex_);
    if (cachedWorld_ && text == cachedText_) {
      return cachedWorld_;
    }
  }
  World world;
  try {
    world = json::decodeText<World>(text);
  } catch (const json::DecodingError& error) {
    throw WorldStoreError(where + " is damaged (" + error.what() + "); \"krv-displays init\" starts anew");
  }
  const std::lock_guard guard(cacheMutex_);
  cachedText_ = std::move(text);
  cachedWorld_ = world;
  return world;
}

void WorldStore::write(const World& world) const {
  const std::string where = (directory_ / kWorldName).string();
  std::string text;
  try {
    text = json::dump(world.toJson());
  } catch (const json::EncodingError& error) {
    throw WorldStoreError("cannot write " + where + ": " + error.what());
  }
  text.push_back('\n');
  UniqueFd fd(::openat(directoryFd_.get(), kTemporaryName,
                       O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    throw WorldStoreError(systemError("cannot create " + (directory_ / kTemporaryName).string(), errno));
  }
  const auto fail = [&](const std::string& what, int error) {
    ::unlinkat(directoryFd_.get(), kTemporaryName, 0);
    throw WorldStoreError(systemError(what + " " + where, error));
  };
  if (const int error = writeAll(fd.get(), text); error != 0) {
    fail("cannot write", error);
  }
  if (::fsync(fd.get()) != 0) {
    fail("cannot sync", errno);
  }
  if (::renameat(directoryFd_.get(), kTemporaryName, directoryFd_.get(), kWorldName) != 0) {
    fail("cannot replace", errno);
  }
  const std::lock_guard guard(cacheMutex_);
  cachedText_ = std::move(text);
  cachedWorld_ = world;
}

void WorldStore::access(const std::function<void(WorldCore&)>& body) {
  const UniqueFd held = lock();
  std::optional<World> stored = read();
  const bool created = !stored;
  World world = created ? *makePreset(kDefaultPreset, currentBootID()) : std::move(*stored);
  WorldCore core(world, monotonicNow(), &WorldStore::ownerHasEnded);
  core.rebaseBoot(currentBootID());
  core.advance();
  body(core);
  if (created || core.changed()) {
    write(world);
  }
}

void WorldStore::replace(World world) {
  const UniqueFd held = lock();
  std::uint64_t generation = 0;
  try {
    if (const auto old = read()) {
      generation = old->generation + 1;
    }
  } catch (const WorldStoreError&) {
    // A damaged world is exactly what a replacement is for.
  }
  world.generation = std::max(world.generation, generation);
  write(world);
}

std::optional<std::uint64_t> WorldStore::waitForChange(std::uint64_t afterGeneration,
                                                       std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kOwnerPollInterval = std::chrono::milliseconds(50);
  constexpr auto kFallbackPollInterval = std::chrono::milliseconds(20);
  const auto deadline = Clock::now() + timeout;

  UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (watch) {
    const std::string self = "/proc/self/fd/" + std::to_string(directoryFd_.get());
    if (::inotify_add_watch(watch.get(), self.c_str(), IN_MOVED_TO) < 0) {
      watch.reset();
    }
  }

  while (true) {
    std::uint64_t generation = 0;
    std::optional<TimePoint> due;
    bool owners = false;
    TimePoint now{};
    access([&](WorldCore& core) {
      generation = core.world().generation;
      due = core.nextDueTime();
      owners = core.hasOwners();
      now = core.now();
    });
    if (generation > afterGeneration) {
      return generation;
    }
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) {
      return std::nullopt;
    }
    auto wait = remaining;
    if (due) {
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(
                                std::max(*due - now, TimePoint::duration::zero())));
    }
    if (owners) {
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(kOwnerPollInterval));
    }
    if (!watch) {
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(kFallbackPollInterval));
    }
    if (!watch) {
      ::usleep(static_cast<useconds_t>(wait.count()) * 1000);
      continue;
    }
    pollfd entry{watch.get(), POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(wait.count(), 1))) > 0) {
      char events[4096];
      while (::read(watch.get(), events, sizeof events) > 0) {
      }
    }
  }
}

}  // namespace korvanite::platform::displays
