// The display services on a world in memory (MemoryWorld): the native layer and the helper's command
// handler run on them in their tests, with no files and no processes. krv-displays works on the same
// world through world(), to set the stage and read the arrangement back.
#pragma once

#include "Platform/Displays/DisplayServices.h"
#include "Platform/Displays/MemoryWorld.h"

namespace korvanite::platform::displays {

class MemoryDisplayServices final : public DisplayServices {
 public:
  explicit MemoryDisplayServices(World world, MemoryWorld::Clock clock = {}, OwnerGone ownerGone = {});

  MemoryWorld& memoryWorld() { return world_; }

 protected:
  WorldAccess& world() override { return world_; }

 private:
  MemoryWorld world_;
};

}  // namespace korvanite::platform::displays
