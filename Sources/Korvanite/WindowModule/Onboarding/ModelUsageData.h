// The usage-data choice over the application model's analytics service: offered when analytics is
// configured, read from and written to the model's opt-in. Main thread only.
#pragma once

#include <QPointer>

#include "Sources/Korvanite/WindowModule/Onboarding/UsageDataSwitch.h"

namespace korvanite {

class AppModel;

class ModelUsageData final : public UsageDataSwitch {
 public:
  explicit ModelUsageData(AppModel& model);

  // False once the model is gone.
  bool isAvailable() const override;
  bool isEnabled() const override;
  // A choice that cannot be stored leaves the stored one in place.
  void setEnabled(bool enabled) override;

 private:
  QPointer<AppModel> model_;
};

}  // namespace korvanite
