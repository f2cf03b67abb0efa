/*
 * Keeps the last presented problem and compares each new state with it, so repeated state changes
 * that carry the same problem present it once.
 */
#include "Sources/AppServices/Status/DisplayProblemPresentation.h"

namespace korvanite {

bool DisplayProblemPresentation::consume(std::int64_t operationGeneration, DisplayPhase phase, bool isBusy,
                                         const std::optional<DisplayFailure>& failure,
                                         const std::optional<std::string>& errorKey) {
  const bool operationRunning =
      isBusy || phase == DisplayPhase::activating || phase == DisplayPhase::restoring;
  if (operationRunning || (!failure && !errorKey)) {
    return false;
  }
  // The generation is part of the comparison, so the same failure in a later operation is
  // presented again.
  Problem problem{operationGeneration, phase, failure, errorKey};
  if (lastPresented_ == problem) {
    return false;
  }
  lastPresented_ = std::move(problem);
  return true;
}

}  // namespace korvanite
