#include "Sources/Korvanite/WindowModule/Onboarding/ModelUsageData.h"

#include "Sources/Korvanite/Program/Model/AppModel.h"

namespace korvanite {

// Forwards the usage-data switch to the AppModel through a QPointer, so reads turn false and
// writes do nothing once the model is destroyed.
ModelUsageData::ModelUsageData(AppModel& model) : model_(&model) {}

bool ModelUsageData::isAvailable() const {
  return model_ && model_->telemetryAvailable();
}

bool ModelUsageData::isEnabled() const {
  return model_ && model_->sharesAnonymousUsageData();
}

void ModelUsageData::setEnabled(bool enabled) {
  // Only asks the model; what gets stored is left to it.
  if (model_) {
    model_->requestSharesAnonymousUsageData(enabled);
  }
}

}  // namespace korvanite
