// Decides when a display problem is new, so that the application presents each distinct problem once
// instead of at every change of the controller's state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Sources/DisplayCore/Control/DisplayPhase.h"
#include "Sources/DisplayCore/Model/DisplayFailure.h"

namespace korvanite {

class DisplayProblemPresentation {
 public:
  // True when this problem is to be presented now. Nothing is presented (and the last problem is kept)
  // while an operation runs or when there is neither a failure nor an error key; a problem equal to
  // the last presented one is not presented again.
  bool consume(std::int64_t operationGeneration, DisplayPhase phase, bool isBusy,
               const std::optional<DisplayFailure>& failure, const std::optional<std::string>& errorKey);

 private:
  struct Problem {
    std::int64_t generation = 0;
    DisplayPhase phase = DisplayPhase::inactive;
    std::optional<DisplayFailure> failure;
    std::optional<std::string> errorKey;
    friend bool operator==(const Problem&, const Problem&) = default;
  };

  std::optional<Problem> lastPresented_;
};

}  // namespace korvanite
