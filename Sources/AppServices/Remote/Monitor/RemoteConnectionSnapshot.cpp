/*
 * Folds all source states into one. Positive active counts are summed, an active count of zero or
 * less adds nothing, and unknown decides the result only when no source reports a connection.
 */
#include "Sources/AppServices/Remote/Monitor/RemoteConnectionSnapshot.h"

#include <cstdint>
#include <limits>

namespace korvanite {

RemoteSourceState RemoteConnectionSnapshot::state() const {
  constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  std::int64_t sum = 0;
  bool anyUnknown = false;
  auto fold = [&](const RemoteSourceState& source) {
    if (source.kind() == RemoteSourceState::Kind::unknown) {
      anyUnknown = true;
    } else if (source.kind() == RemoteSourceState::Kind::active && source.count() > 0) {
      // This is a saturating add: when the count exceeds the room left below the maximum, the sum
      // stays at the maximum instead of overflowing.
      sum = source.count() > largest - sum ? largest : sum + source.count();
    }
  };
  fold(jump);
  fold(screenSharing);
  for (const RemoteSourceState& source : additionalSources) {
    fold(source);
  }
  if (sum > 0) {
    return RemoteSourceState::active(sum);
  }
  return anyUnknown ? RemoteSourceState::unknown() : RemoteSourceState::inactive();
}

}  // namespace korvanite
