// Why a display operation failed and what the application must or may do next. The interface texts are
// looked up by the keys formed from the two text values.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "Sources/DisplayCore/Model/RawValue.h"

namespace korvanite {

enum class DisplayFailureReason { otherSession, noAttachedDisplay, operationFailed, configurationChanged };

template <>
struct RawValues<DisplayFailureReason> {
  static constexpr std::array<std::pair<DisplayFailureReason, std::string_view>, 4> table{{
      {DisplayFailureReason::otherSession, "otherSession"},
      {DisplayFailureReason::noAttachedDisplay, "noAttachedDisplay"},
      {DisplayFailureReason::operationFailed, "operationFailed"},
      {DisplayFailureReason::configurationChanged, "configurationChanged"},
  }};
};

enum class DisplayFailureDisposition { observerMayQuit, restorationRequired, retryAllowed };

template <>
struct RawValues<DisplayFailureDisposition> {
  static constexpr std::array<std::pair<DisplayFailureDisposition, std::string_view>, 3> table{{
      {DisplayFailureDisposition::observerMayQuit, "observerMayQuit"},
      {DisplayFailureDisposition::restorationRequired, "restorationRequired"},
      {DisplayFailureDisposition::retryAllowed, "retryAllowed"},
  }};
};

// Every combination is allowed; the backends decide which one applies.
struct DisplayFailure {
  DisplayFailureReason reason = DisplayFailureReason::operationFailed;
  DisplayFailureDisposition disposition = DisplayFailureDisposition::restorationRequired;

  // "error.display." followed by the reason's text value.
  std::string reasonKey() const;
  // "error.display." followed by the disposition's text value.
  std::string guidanceKey() const;
  // "action.restore" when the earlier arrangement must be restored, else "action.retry".
  std::string actionKey() const;

  friend bool operator==(const DisplayFailure&, const DisplayFailure&) = default;
};

}  // namespace korvanite
