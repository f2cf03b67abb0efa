// The system's own virtual display and the serial numbers it may take. Every user of the machine has
// eight serials of its own, so several sessions can run side by side, and the serials of test-fixture
// displays never collide with real ones.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>

namespace korvanite {

// The own virtual display is recognised everywhere by this vendor and product; test-fixture displays
// by the same vendor and the test-fixture product.
inline constexpr std::uint32_t ownDisplayVendor = 19286;
inline constexpr std::uint32_t ownDisplayProduct = 1;
inline constexpr std::uint32_t testFixtureDisplayProduct = 2;

struct OwnDisplaySerial {
  static constexpr std::size_t poolSize = 8;

  // The serials for slots 1 to 8, in slot order.
  static std::array<std::uint32_t, poolSize> pool(std::uint32_t userID, bool testFixtures);

  // The first serial of the pool that no online own display uses, or nothing when all are taken.
  static std::optional<std::uint32_t> choose(std::uint32_t userID, bool testFixtures,
                                             const std::set<std::uint32_t>& occupied);
};

}  // namespace korvanite
