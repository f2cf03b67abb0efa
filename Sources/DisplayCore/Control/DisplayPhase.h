// Where the display controller stands with the iPad display.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "Sources/DisplayCore/Model/RawValue.h"

namespace korvanite {

enum class DisplayPhase {
  inactive,          // no virtual display of this controller is on; nothing is pending
  activating,        // an operation that switches the display on or changes it is running
  active,            // the virtual display is on and its status was verified
  restoring,         // the recorded arrangement is being restored (switch off, cleanup, start-up restore)
  recoveryRequired,  // the arrangement was not restored or the helper was lost; the user must restore or
                     // retry
};

// The names serve logs and diagnostics; the phase itself is never stored.
template <>
struct RawValues<DisplayPhase> {
  static constexpr std::array<std::pair<DisplayPhase, std::string_view>, 5> table{{
      {DisplayPhase::inactive, "inactive"},
      {DisplayPhase::activating, "activating"},
      {DisplayPhase::active, "active"},
      {DisplayPhase::restoring, "restoring"},
      {DisplayPhase::recoveryRequired, "recoveryRequired"},
  }};
};

}  // namespace korvanite
