// One simulated display world as its users reach it: every access runs under the world's lock on the
// current world, brought up to date first (ended owners, passed delays), and what it changes is seen
// whole by every later access. The world on disk (WorldStore) and the world in memory (MemoryWorld)
// are the two kinds; the display services and krv-displays work on either.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Displays/WorldCore.h"

namespace korvanite::platform::displays {

class WorldAccess {
 public:
  virtual ~WorldAccess() = default;

  // Runs body on the current world under the lock and keeps what it changed. Throws WorldStoreError
  // when the world cannot be read or kept; then nothing changed.
  virtual void access(const std::function<void(WorldCore&)>& body) = 0;

  // Replaces the whole world (a fresh preset); its generation continues after the old one so that
  // waiters notice.
  virtual void replace(World world) = 0;

  // Returns the generation once it exceeds afterGeneration, or nothing when the timeout passes first.
  virtual std::optional<std::uint64_t> waitForChange(std::uint64_t afterGeneration,
                                                     std::chrono::milliseconds timeout) = 0;

  // Where the world lives, in words for people ("/run/user/1000/korvanite-displays", "memory").
  virtual std::string location() const = 0;
};

}  // namespace korvanite::platform::displays
