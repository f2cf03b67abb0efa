/*
 * Persists the display world as world.json in a private folder guarded by world.lock, and runs
 * each access as one locked read-modify-write. access takes the lock, reads the world (or starts
 * from the default preset), wraps it in a WorldCore with the monotonic time and a process-table
 * owner check, rebases it to the current boot, advances it, runs the caller's body and writes it
 * back only when something changed. read and write share a cache keyed on the exact file text.
 * waitForChange repeats access until the generation passes a given value, sleeping on an inotify
 * watch of the folder or on short polls.
 */
#include "Platform/Displays/WorldStore.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "Platform/Displays/WorldPresets.h"
#include "Platform/Foundation/SafeFileError.h"
#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Process/ProcessIdentity.h"

namespace korvanite::platform::displays {

namespace {

constexpr const char* kLockName = "world.lock";
constexpr const char* kWorldName = "world.json";
// Passed to the folder read as the largest world text accepted.
constexpr std::size_t kLargestWorld = 16 * 1024 * 1024;

// A folder that may hold the world's folder: a directory this process can create entries in.
bool isUsableFolder(const char* path) {
  struct stat status {};
  return ::stat(path, &status) == 0 && S_ISDIR(status.st_mode) && ::access(path, W_OK | X_OK) == 0;
}

PrivateFolder openWorldFolder(const std::filesystem::path& directory) {
  try {
    return PrivateFolder::create(directory, PrivateFolder::Creation::folder, Durability::none, {});
  } catch (const SafeFileError& error) {
    throw WorldStoreError(std::string("the display world cannot be used: ") + error.what());
  }
}

}  // namespace

std::filesystem::path WorldStore::defaultDirectory() {
  // Precedence: a non-empty KRV_DISPLAY_WORLD, then an absolute XDG_RUNTIME_DIR, then /dev/shm,
  // then /tmp; the effective user ID in the last two keeps users of a shared folder apart.
  if (const char* world = std::getenv("KRV_DISPLAY_WORLD"); world != nullptr && *world != '\0') {
    return world;
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    return std::filesystem::path(runtime) / "korvanite-displays";
  }
  const std::string folder = "korvanite-displays-" + std::to_string(::geteuid());
  // Memory-backed like the runtime folder: the world is volatile, and a disk would only slow it.
  if (isUsableFolder("/dev/shm")) {
    return std::filesystem::path("/dev/shm") / folder;
  }
  return std::filesystem::path("/tmp") / folder;
}

WorldStore::WorldStore(std::filesystem::path directory)
    : directory_(std::move(directory)), folder_(openWorldFolder(directory_)) {}

TimePoint WorldStore::monotonicNow() {
  // The steady clock is the system's monotonic clock, which every process of the boot shares.
  return std::chrono::steady_clock::now();
}

const std::string& WorldStore::currentBootID() {
  static const std::string bootID = [] {
    UniqueFd fd(::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC));
    char buffer[64] = {};
    // At most 63 bytes are read, so the buffer keeps its terminating zero; a failed open or read
    // yields an empty text and then "unknown".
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
  // Keyed on the pid so a forked child computes its own identity; when no birth token is found the
  // result is empty and the next call tries again.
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
  // Only a definite gone state ends an owner; any other state keeps its overlays and displays.
  return ownerState(owner.pid, owner.birthToken) == OwnerState::gone;
}

FileLock WorldStore::lock() const {
  try {
    FileLock held = folder_.lock(kLockName, FileTrust::own);
    // Every writer holds the lock from creating its temporary to renaming it, so under the lock
    // every temporary is one that a killed writer left behind. Removed on reads as well: a world
    // that is only ever read again would keep it for good.
    folder_.removeStaleTemporaries();
    return held;
  } catch (const SafeFileError& error) {
    throw WorldStoreError(error.what());
  }
}

std::optional<World> WorldStore::read() const {
  std::optional<std::string> text;
  try {
    text = folder_.read(kWorldName, FileTrust::own, kLargestWorld);
  } catch (const SafeFileError& error) {
    throw WorldStoreError(error.what());
  }
  if (!text) {
    return std::nullopt;
  }
  {
    const std::lock_guard guard(cacheMutex_);
    // Identical text means an identical world, so decoding is skipped; the mutex covers only the
    // cache, not the file read.
    if (cachedWorld_ && *text == cachedText_) {
      return cachedWorld_;
    }
  }
  World world;
  try {
    world = json::decodeText<World>(*text);
  } catch (const json::DecodingError& error) {
    throw WorldStoreError((directory_ / kWorldName).string() + " is damaged (" + error.what() +
                          "); \"krv-displays init\" starts anew");
  }
  const std::lock_guard guard(cacheMutex_);
  cachedText_ = std::move(*text);
  cachedWorld_ = world;
  return world;
}

void WorldStore::write(const World& world) const {
  std::string text;
  try {
    text = json::dump(world.toJson());
  } catch (const json::EncodingError& error) {
    throw WorldStoreError("cannot write " + (directory_ / kWorldName).string() + ": " + error.what());
  }
  // json::dump output gets a trailing newline before it is stored.
  text.push_back('\n');
  try {
    folder_.replace(kWorldName, text, Durability::none);
  } catch (const SafeFileError& error) {
    throw WorldStoreError(error.what());
  }
  const std::lock_guard guard(cacheMutex_);
  cachedText_ = std::move(text);
  cachedWorld_ = world;
}

void WorldStore::access(const std::function<void(WorldCore&)>& body) {
  // The lock is held across read, body and write, so concurrent accesses from other processes
  // cannot interleave their changes.
  const FileLock held = lock();
  std::optional<World> stored = read();
  const bool created = !stored;
  World world = created ? *makePreset(kDefaultPreset, currentBootID()) : std::move(*stored);
  WorldCore core(world, monotonicNow(), &WorldStore::ownerHasEnded);
  // Rebasing comes before advance so that a world written during another boot first has every
  // owner ended and every delay passed, and advance then acts on that.
  core.rebaseBoot(currentBootID());
  core.advance();
  body(core);
  // A freshly created preset is written even when the body changed nothing, so later accesses find
  // it on disk.
  if (created || core.changed()) {
    write(world);
  }
}

void WorldStore::replace(World world) {
  const FileLock held = lock();
  std::uint64_t generation = 0;
  try {
    if (const auto old = read()) {
      // The replacement's generation is raised to at least one above the stored one, so waiters
      // see a change: stored 7 and a new world at 0 give 8; with no readable world the floor is 0.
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

  // A watch for entries renamed into the folder wakes the loop when a world is written; if inotify
  // is unavailable the loop falls back to polling every 20 ms.
  UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (watch) {
    const std::string self = "/proc/self/fd/" + std::to_string(folder_.descriptor());
    if (::inotify_add_watch(watch.get(), self.c_str(), IN_MOVED_TO) < 0) {
      watch.reset();
    }
  }

  while (true) {
    std::uint64_t generation = 0;
    std::optional<TimePoint> due;
    bool owners = false;
    TimePoint now{};
    // Each round is a full access, which itself advances due delays and ended owners and may raise
    // the generation, so timed changes happen here even when no other process writes.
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
      // Rounded up to whole milliseconds so the loop does not wake just before the due time; a
      // past due time gives zero.
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(
                                std::max(*due - now, TimePoint::duration::zero())));
    }
    // Owners can end without anyone writing the world, so their state is rechecked every 50 ms.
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
    // The timeout is at least 1 ms so a zero wait does not return at once; the non-blocking watch
    // is then drained so the next poll waits for new events.
    if (::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(wait.count(), 1))) > 0) {
      char events[4096];
      while (::read(watch.get(), events, sizeof events) > 0) {
      }
    }
  }
}

}  // namespace korvanite::platform::displays
