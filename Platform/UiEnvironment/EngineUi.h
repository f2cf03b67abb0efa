// What the views of one QML engine take from their surroundings: the interface environment and the
// haptic performer. Whoever creates an engine attaches them before it loads anything; the design
// system's theme and a window's appearance bridge find them through their engine, so two engines of
// one process can follow two environments. An engine with them attached also follows the application's
// translations: each time they change, every binding that reads a text with qsTrId is evaluated again.
#pragma once

#include <optional>

class QQmlEngine;

namespace korvanite::platform {

class HapticFeedbackPerformer;
class UiEnvironment;

class EngineUi {
 public:
  // Both must outlive every engine they are attached to.
  EngineUi(UiEnvironment& environment, HapticFeedbackPerformer& haptics)
      : environment_(&environment), haptics_(&haptics) {}

  UiEnvironment& environment() const { return *environment_; }
  HapticFeedbackPerformer& haptics() const { return *haptics_; }

  // The engine keeps them until it ends; attaching again replaces them for what it builds from then on.
  void attachTo(QQmlEngine& engine) const;
  // What was attached to engine; nothing for no engine or one without.
  static std::optional<EngineUi> of(const QQmlEngine* engine);

 private:
  UiEnvironment* environment_;
  HapticFeedbackPerformer* haptics_;
};

}  // namespace korvanite::platform
