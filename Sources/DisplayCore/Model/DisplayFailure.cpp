/*
 * Builds the interface text keys of a failure. For example, otherSession with restorationRequired
 * gives "error.display.otherSession" and "error.display.restorationRequired".
 */
#include "Sources/DisplayCore/Model/DisplayFailure.h"

namespace korvanite {

namespace {
constexpr std::string_view kErrorKeyPrefix = "error.display.";
}

std::string DisplayFailure::reasonKey() const {
  return std::string(kErrorKeyPrefix) + std::string(rawValue(reason));
}

std::string DisplayFailure::guidanceKey() const {
  return std::string(kErrorKeyPrefix) + std::string(rawValue(disposition));
}

std::string DisplayFailure::actionKey() const {
  // Only restorationRequired leads to restore; observerMayQuit and retryAllowed both give
  // "action.retry".
  return disposition == DisplayFailureDisposition::restorationRequired ? "action.restore" : "action.retry";
}

}  // namespace korvanite
