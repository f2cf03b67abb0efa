// A simulated login item: an in-memory switch that never fails, for the interface preview and for
// development builds that may not register with the desktop.
#pragma once

#include "Sources/AppServices/LoginItem/LoginItemManaging.h"

namespace korvanite {

class PreviewLoginItemService : public LoginItemManaging {
 public:
  bool isEnabled() const override { return isEnabled_; }
  void setEnabled(bool enabled) override { isEnabled_ = enabled; }

 private:
  bool isEnabled_ = false;
};

}  // namespace korvanite
