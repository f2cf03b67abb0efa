// Haptic feedback through the pointing device. Linux desktops have no such channel, so the default
// performer does nothing; the interface stays so that the places that give feedback are explicit and
// tests can count them.
#pragma once

#include <memory>

namespace korvanite::platform {

class HapticFeedbackPerformer {
 public:
  virtual ~HapticFeedbackPerformer() = default;

  // The light tick given when a control snaps to a new position.
  virtual void performAlignment() = 0;

  // The process's performer; replaceable for tests (nullptr restores the default).
  static HapticFeedbackPerformer& defaultPerformer();
  static void setDefaultPerformer(std::shared_ptr<HapticFeedbackPerformer> performer);
};

}  // namespace korvanite::platform
