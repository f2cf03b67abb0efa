// What a display backend reports without being asked. The display controller turns either event into
// its phase recoveryRequired.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "Platform/Foundation/UUID.h"

namespace korvanite {

struct BackendEvent {
  // The helper process of that display session ended without having been asked to.
  struct HelperExited {
    platform::UUID sessionID{};
    friend bool operator==(const HelperExited&, const HelperExited&) = default;
  };
  // The arrangement must be restored; the message is a user-facing text.
  struct RecoveryRequired {
    std::string message{};
    friend bool operator==(const RecoveryRequired&, const RecoveryRequired&) = default;
  };

  std::variant<HelperExited, RecoveryRequired> value;

  static BackendEvent helperExited(platform::UUID sessionID) { return BackendEvent{HelperExited{sessionID}}; }
  static BackendEvent recoveryRequired(std::string message) {
    return BackendEvent{RecoveryRequired{std::move(message)}};
  }

  friend bool operator==(const BackendEvent&, const BackendEvent&) = default;
};

}  // namespace korvanite
