/*
 * Builds each user's eight own-display serials and picks a free one; choose walks pool in slot
 * order, so the lowest free slot wins.
 */
#include "Sources/DisplayCore/Model/OwnDisplaySerial.h"

namespace korvanite {

std::array<std::uint32_t, OwnDisplaySerial::poolSize> OwnDisplaySerial::pool(std::uint32_t userID,
                                                                             bool testFixtures) {
  const std::uint32_t fixtureBit = testFixtures ? 0x80000000u : 0u;
  // Only the low 27 bits of the user number fit between the slot nibble and the fixture bit; user
  // 3 gives 0x30, so slot 1 is 0x31, or 0x80000031 with test fixtures.
  const std::uint32_t userBits = (userID & 0x07FFFFFFu) << 4;
  std::array<std::uint32_t, poolSize> serials{};
  for (std::uint32_t slot = 1; slot <= poolSize; ++slot) {
    serials[slot - 1] = fixtureBit | userBits | slot;
  }
  return serials;
}

std::optional<std::uint32_t> OwnDisplaySerial::choose(std::uint32_t userID, bool testFixtures,
                                                      const std::set<std::uint32_t>& occupied) {
  for (const std::uint32_t serial : pool(userID, testFixtures)) {
    if (!occupied.contains(serial)) {
      return serial;
    }
  }
  return std::nullopt;
}

}  // namespace korvanite
