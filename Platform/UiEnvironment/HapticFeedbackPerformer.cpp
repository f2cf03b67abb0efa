/*
 * Keeps one process-wide performer behind a function-local static, which is silent until another
 * is installed; defaultPerformer hands out a reference to it and setDefaultPerformer replaces it.
 */
#include "Platform/UiEnvironment/HapticFeedbackPerformer.h"

namespace korvanite::platform {

namespace {

class SilentPerformer final : public HapticFeedbackPerformer {
 public:
  void performAlignment() override {}
};

std::shared_ptr<HapticFeedbackPerformer>& installedPerformer() {
  static std::shared_ptr<HapticFeedbackPerformer> performer = std::make_shared<SilentPerformer>();
  return performer;
}

}  // namespace

HapticFeedbackPerformer& HapticFeedbackPerformer::defaultPerformer() {
  return *installedPerformer();
}

void HapticFeedbackPerformer::setDefaultPerformer(std::shared_ptr<HapticFeedbackPerformer> performer) {
  // A null performer puts a silent one back, so defaultPerformer never dereferences null.
  installedPerformer() = performer ? std::move(performer) : std::make_shared<SilentPerformer>();
}

}  // namespace korvanite::platform
