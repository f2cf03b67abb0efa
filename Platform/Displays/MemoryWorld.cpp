#include "Platform/Displays/MemoryWorld.h"

#include <algorithm>
#include <stdexcept>

#include "Platform/Displays/WorldPresets.h"

namespace korvanite::platform::displays {

namespace {

// The boot of a world in memory: it never outlives the process, so it never meets another boot.
constexpr const char* kMemoryBoot = "memory";

}  // namespace

MemoryWorld::MemoryWorld(World world, Clock clock, OwnerGone ownerGone)
    : world_(std::move(world)), clock_(std::move(clock)), ownerGone_(std::move(ownerGone)) {
  if (!ownerGone_) {
    ownerGone_ = [](const OwnerIdentity&) { return false; };
  }
  world_.bootID = kMemoryBoot;
}

World MemoryWorld::preset(std::string_view name) {
  auto world = makePreset(name, kMemoryBoot);
  if (!world) {
    throw std::invalid_argument("unknown display world preset \"" + std::string(name) + "\"");
  }
  return std::move(*world);
}

World MemoryWorld::fromJsonText(std::string_view text) {
  return json::decodeText<World>(text);
}

TimePoint MemoryWorld::now() const {
  if (clock_) {
    return clock_();
  }
  return std::chrono::steady_clock::now();
}

void MemoryWorld::access(const std::function<void(WorldCore&)>& body) {
  std::unique_lock guard(mutex_);
  // The body works on a copy, so that an exception leaves the world as it was.
  World world = world_;
  WorldCore core(world, now(), ownerGone_);
  core.advance();
  body(core);
  if (core.changed()) {
    world_ = std::move(world);
    guard.unlock();
    changed_.notify_all();
  }
}

void MemoryWorld::replace(World world) {
  {
    const std::lock_guard guard(mutex_);
    world.generation = std::max(world.generation, world_.generation + 1);
    world.bootID = kMemoryBoot;
    world_ = std::move(world);
  }
  changed_.notify_all();
}

std::optional<std::uint64_t> MemoryWorld::waitForChange(std::uint64_t afterGeneration,
                                                        std::chrono::milliseconds timeout) {
  // Pending delays pass without anybody changing the world; they are looked at again this often.
  constexpr auto kDuePollInterval = std::chrono::milliseconds(20);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::uint64_t generation = 0;
    bool pending = false;
    access([&](WorldCore& core) {
      generation = core.world().generation;
      pending = core.nextDueTime().has_value() || core.hasOwners();
    });
    if (generation > afterGeneration) {
      return generation;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return std::nullopt;
    }
    std::unique_lock guard(mutex_);
    const auto until = pending ? std::min(deadline, now + kDuePollInterval) : deadline;
    changed_.wait_until(guard, until, [&] { return world_.generation > afterGeneration; });
  }
}

}  // namespace korvanite::platform::displays
