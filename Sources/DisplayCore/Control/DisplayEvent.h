// What the display controller reports after each selection, activation and restoration; the
// application's services (usage analytics, the application model) observe these events.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "Sources/DisplayCore/Model/DisplayFailure.h"
#include "Sources/DisplayCore/Model/DisplaySelection.h"
#include "Sources/DisplayCore/Model/RawValue.h"

namespace korvanite {

struct DisplayEvent {
  // Which path led to a restoration.
  enum class RestorationSource { switchOff, recovery, termination, removeOwnedDisplay, failureCleanup };

  // A selection was stored in the display preferences.
  struct SelectionSaved {
    DisplaySelection selection{};
    friend bool operator==(const SelectionSaved&, const SelectionSaved&) = default;
  };
  // Storing or applying a selection failed.
  struct SelectionFailed {
    DisplaySelection selection{};
    std::optional<DisplayFailure> failure{};
    friend bool operator==(const SelectionFailed&, const SelectionFailed&) = default;
  };
  // An attempt to switch the display on, or to switch the running display to another model, ended.
  struct ActivationFinished {
    DisplaySelection selection{};
    bool succeeded = false;
    std::optional<DisplayFailure> failure{};
    friend bool operator==(const ActivationFinished&, const ActivationFinished&) = default;
  };
  // A restoration ended.
  struct RestorationFinished {
    bool succeeded = false;
    RestorationSource source = RestorationSource::switchOff;
    std::optional<DisplayFailure> failure{};
    friend bool operator==(const RestorationFinished&, const RestorationFinished&) = default;
  };

  std::variant<SelectionSaved, SelectionFailed, ActivationFinished, RestorationFinished> value;

  static DisplayEvent selectionSaved(DisplaySelection selection) {
    return DisplayEvent{SelectionSaved{std::move(selection)}};
  }
  static DisplayEvent selectionFailed(DisplaySelection selection, std::optional<DisplayFailure> failure) {
    return DisplayEvent{SelectionFailed{std::move(selection), failure}};
  }
  static DisplayEvent activationFinished(DisplaySelection selection, bool succeeded,
                                         std::optional<DisplayFailure> failure) {
    return DisplayEvent{ActivationFinished{std::move(selection), succeeded, failure}};
  }
  static DisplayEvent restorationFinished(bool succeeded, RestorationSource source,
                                          std::optional<DisplayFailure> failure) {
    return DisplayEvent{RestorationFinished{succeeded, source, failure}};
  }

  friend bool operator==(const DisplayEvent&, const DisplayEvent&) = default;
};

template <>
struct RawValues<DisplayEvent::RestorationSource> {
  using Source = DisplayEvent::RestorationSource;
  static constexpr std::array<std::pair<Source, std::string_view>, 5> table{{
      {Source::switchOff, "switchOff"},
      {Source::recovery, "recovery"},
      {Source::termination, "termination"},
      {Source::removeOwnedDisplay, "removeOwnedDisplay"},
      {Source::failureCleanup, "failureCleanup"},
  }};
};

}  // namespace korvanite
