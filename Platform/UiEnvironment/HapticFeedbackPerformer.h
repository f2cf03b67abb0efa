// Haptic feedback through the pointing device. Linux desktops have no such channel, so the program's
// performer does nothing; the interface stays so that the places that give feedback are explicit and
// tests can count them.
#pragma once

namespace korvanite::platform {

class HapticFeedbackPerformer {
 public:
  virtual ~HapticFeedbackPerformer() = default;

  // The light tick given when a control snaps to a new position.
  virtual void performAlignment() = 0;
};

// The performer of this system: there is no channel to give feedback through.
class SilentHapticFeedbackPerformer final : public HapticFeedbackPerformer {
 public:
  void performAlignment() override {}
};

}  // namespace korvanite::platform
