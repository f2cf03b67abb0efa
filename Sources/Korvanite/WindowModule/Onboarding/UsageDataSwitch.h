// The user's choice to share anonymous usage data, as the setup assistant offers it: only when the
// analytics service has a configuration, and written through that service.
#pragma once

namespace korvanite {

class UsageDataSwitch {
 public:
  virtual ~UsageDataSwitch() = default;
  // Fixed for the service's life.
  virtual bool isAvailable() const = 0;
  virtual bool isEnabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
};

}  // namespace korvanite
