// The interface-text key of the display's status line.
#pragma once

#include <optional>
#include <string_view>

#include "Sources/DisplayCore/Control/DisplayPhase.h"
#include "Sources/DisplayCore/Model/DisplayFailure.h"

namespace korvanite {

struct DisplayControlStatus {
  // failureDisposition: that of the controller's failure, nothing without one.
  static std::string_view key(DisplayPhase phase, bool isBusy,
                              std::optional<DisplayFailureDisposition> failureDisposition);
};

}  // namespace korvanite
