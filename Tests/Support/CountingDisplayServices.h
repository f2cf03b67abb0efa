// Display services on a world in memory that count how often the world is read: for tests that an
// operation reads the world once however many displays and calls it has.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Displays/DisplayServices.h"
#include "Platform/Displays/MemoryWorld.h"

namespace korvanite::testsupport {

class CountingDisplayServices final : public platform::displays::DisplayServices {
 public:
  explicit CountingDisplayServices(platform::displays::World world)
      : memory_(std::move(world)), counter_(*this) {}

  // The world itself, for krv-displays; its accesses are not counted.
  platform::displays::MemoryWorld& memoryWorld() { return memory_; }
  // Accesses of the services to the world since the last reset.
  int reads() const { return reads_; }
  void resetReads() { reads_ = 0; }

 protected:
  platform::displays::WorldAccess& world() override { return counter_; }

 private:
  class Counter final : public platform::displays::WorldAccess {
   public:
    explicit Counter(CountingDisplayServices& owner) : owner_(owner) {}
    void access(const std::function<void(platform::displays::WorldCore&)>& body) override {
      ++owner_.reads_;
      owner_.memory_.access(body);
    }
    void replace(platform::displays::World world) override { owner_.memory_.replace(std::move(world)); }
    std::optional<std::uint64_t> waitForChange(std::uint64_t afterGeneration,
                                               std::chrono::milliseconds timeout) override {
      return owner_.memory_.waitForChange(afterGeneration, timeout);
    }
    std::string location() const override { return owner_.memory_.location(); }

   private:
    CountingDisplayServices& owner_;
  };

  platform::displays::MemoryWorld memory_;
  Counter counter_;
  int reads_ = 0;
};

}  // namespace korvanite::testsupport
