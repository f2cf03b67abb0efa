// A display world held in memory, for tests and previews of the code above the display services: the
// same rules (WorldCore) as the world on disk, with a clock and an owner check of the caller's
// choosing, and no files and no other processes. It starts from a preset or from a world read from a
// small JSON fixture.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Displays/WorldAccess.h"

namespace korvanite::platform::displays {

class MemoryWorld final : public WorldAccess {
 public:
  // A time that only grows; the world's time points are taken from it.
  using Clock = std::function<TimePoint()>;

  // Time comes from clock (the monotonic clock when empty); a recorded owner has ended when ownerGone
  // says so (never when empty: in memory, the only owner is the process that holds the world).
  explicit MemoryWorld(World world, Clock clock = {}, OwnerGone ownerGone = {});

  // A world of a preset ("laptop+external", ...); throws std::invalid_argument for an unknown name.
  static World preset(std::string_view name);
  // A world from its JSON text (the form of world.json); throws json::DecodingError when it is none.
  static World fromJsonText(std::string_view text);

  void access(const std::function<void(WorldCore&)>& body) override;
  void replace(World world) override;
  std::optional<std::uint64_t> waitForChange(std::uint64_t afterGeneration,
                                             std::chrono::milliseconds timeout) override;
  std::string location() const override { return "memory"; }

 private:
  TimePoint now() const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  World world_;
  Clock clock_;
  OwnerGone ownerGone_;
};

}  // namespace korvanite::platform::displays
