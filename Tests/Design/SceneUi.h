// The interface environment and haptic performer a test hands to the views it builds: its own, so
// scenes of one process never see each other's traits, and the desktop the tests run on never shows
// through. Haptic feedback is counted.
#pragma once

#include "Platform/UiEnvironment/EngineUi.h"
#include "Platform/UiEnvironment/HapticFeedbackPerformer.h"
#include "Platform/UiEnvironment/UiEnvironment.h"

namespace korvanite::testing {

class CountingHaptics final : public platform::HapticFeedbackPerformer {
 public:
  void performAlignment() override { ++count; }
  int count = 0;
};

class SceneUi {
 public:
  // Nothing forced: the defaults, which the application's appearance setting may change.
  SceneUi() : environment_(platform::UiOverrides(), platform::UiEnvironment::DesktopSource::none) {}
  // Forced traits, as the KRV_UI_* variables force them; traits left open take their defaults.
  explicit SceneUi(platform::UiOverrides overrides) : SceneUi() { setTraits(overrides); }
  SceneUi(const SceneUi&) = delete;
  SceneUi& operator=(const SceneUi&) = delete;

  void setTraits(platform::UiOverrides overrides) {
    overrides.colorScheme = overrides.colorScheme.value_or(platform::ColorScheme::light);
    overrides.contrast = overrides.contrast.value_or(platform::ColorSchemeContrast::standard);
    overrides.motion = overrides.motion.value_or(platform::MotionPreference::full);
    environment_.setOverrides(overrides);
  }

  platform::UiEnvironment& environment() { return environment_; }
  // How many haptic ticks the views gave.
  int haptics() const { return haptics_.count; }
  platform::EngineUi engineUi() { return {environment_, haptics_}; }

 private:
  platform::UiEnvironment environment_;
  CountingHaptics haptics_;
};

}  // namespace korvanite::testing
