// The login-item service the settings' "start at login" switch drives: the desktop's real login items,
// or an in-memory switch in the interface preview and in development builds that may not register.
#pragma once

#include "Sources/AppServices/LoginItem/LoginItemStatus.h"

namespace korvanite {

class LoginItemManaging {
 public:
  virtual ~LoginItemManaging() = default;

  virtual bool isEnabled() const = 0;
  virtual LoginItemStatus status() const {
    return isEnabled() ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
  }
  // Registers (true) or unregisters (false) the application; throws an error whose text is shown.
  virtual void setEnabled(bool enabled) = 0;
  // Shows where the user manages login items; nothing by default.
  virtual void openSystemSettings() {}
};

}  // namespace korvanite
