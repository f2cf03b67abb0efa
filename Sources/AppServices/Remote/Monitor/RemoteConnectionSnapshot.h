// One poll over every detection source, and the rule that folds it into the single state the activation
// policy acts on: any connection wins, any unknown source hides an inactive verdict.
#pragma once

#include <vector>

#include "Sources/AppServices/Remote/Model/RemoteSourceState.h"

namespace korvanite {

struct RemoteConnectionSnapshot {
  RemoteSourceState jump = RemoteSourceState::unknown();
  RemoteSourceState screenSharing = RemoteSourceState::unknown();
  // RustDesk, AnyDesk, TeamViewer, Splashtop, RealVNC, in this order.
  std::vector<RemoteSourceState> additionalSources;

  // Active with the sum of all active counts (negative counts ignored, the sum saturating at the
  // largest 64-bit value); else unknown when any source is unknown; else inactive.
  RemoteSourceState state() const;

  // What is published before the first poll and whenever a poll is abandoned.
  static RemoteConnectionSnapshot unknown() { return {}; }

  friend bool operator==(const RemoteConnectionSnapshot&, const RemoteConnectionSnapshot&) = default;
};

}  // namespace korvanite
