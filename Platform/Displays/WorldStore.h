// The display world on disk, shared by every process of the user: a private directory holding
// "world.lock" (held exclusively around each access) and "world.json" (replaced by writing a fresh
// temporary and renaming it, so no reader ever sees half a world; never flushed, since the world is
// as volatile as real display state and records the boot it belongs to). Each access reads the world
// once, lets the rules of WorldCore bring it up to date (ended owners, passed delays) and writes it at
// most once. Each access also removes the temporaries that writers killed before their rename left.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "Platform/Displays/WorldAccess.h"
#include "Platform/Displays/WorldCore.h"
#include "Platform/Foundation/PrivateFolder.h"

namespace korvanite::platform::displays {

// The world directory or its files cannot be used; the text says why and where.
class WorldStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WorldStore final : public WorldAccess {
 public:
  // $KRV_DISPLAY_WORLD when set, else $XDG_RUNTIME_DIR/korvanite-displays, else
  // /dev/shm/korvanite-displays-<uid> when /dev/shm is a usable folder, else
  // /tmp/korvanite-displays-<uid>.
  static std::filesystem::path defaultDirectory();

  // Opens the directory, creating it (mode 0700) when it is missing. Throws WorldStoreError unless
  // it is a real directory (not a symbolic link) owned by this user with mode 0700.
  explicit WorldStore(std::filesystem::path directory);

  const std::filesystem::path& directory() const { return directory_; }

  // Runs body under the lock on the current world: a missing world is created from the default
  // preset; ended owners and passed delays are applied first. Writes the world when anything changed.
  // Throws WorldStoreError when the world cannot be read or written; then nothing was written.
  void access(const std::function<void(WorldCore&)>& body) override;

  // Replaces the whole world (a fresh preset); its generation continues after the old one so that
  // waiters notice.
  void replace(World world) override;

  // Returns the generation once it exceeds afterGeneration, or nothing when the timeout passes first.
  // Wakes on every write of the world, and on its own for pending delays and ended owners.
  std::optional<std::uint64_t> waitForChange(std::uint64_t afterGeneration,
                                             std::chrono::milliseconds timeout) override;

  std::string location() const override { return directory_.string(); }

  // The clock of the world's time points, and the boot they belong to.
  static TimePoint monotonicNow();
  static const std::string& currentBootID();
  // Ended per the process table: no such process, another start time, or a zombie.
  static bool ownerHasEnded(const OwnerIdentity& owner);
  // The calling process as an owner; asked again after fork(), since a child is another owner.
  // None when its start time cannot be read.
  static std::optional<OwnerIdentity> selfOwner();

 private:
  // Takes the world's lock and removes stale temporaries under it. Throws WorldStoreError.
  FileLock lock() const;
  std::optional<World> read() const;
  void write(const World& world) const;

  std::filesystem::path directory_;
  PrivateFolder folder_;
  // The last world text this store read or wrote, and its decoded form: most accesses find the file
  // unchanged and need not parse it again.
  mutable std::mutex cacheMutex_;
  mutable std::string cachedText_;
  mutable std::optional<World> cachedWorld_;
};

}  // namespace korvanite::platform::displays
