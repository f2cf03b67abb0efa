#include "Platform/Displays/MemoryDisplayServices.h"

namespace korvanite::platform::displays {

// Display services over a world held in memory: the World, clock and OwnerGone callback are moved
// into the MemoryWorld.
MemoryDisplayServices::MemoryDisplayServices(World world, MemoryWorld::Clock clock, OwnerGone ownerGone)
    : world_(std::move(world), std::move(clock), std::move(ownerGone)) {}

}  // namespace korvanite::platform::displays
