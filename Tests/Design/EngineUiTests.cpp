// Two scenes of one process, each built with its own interface environment and haptic performer: the
// theme of each follows only its own.
#include <gtest/gtest.h>

#include <QMetaObject>

#include "Tests/Design/QuickScene.h"

namespace korvanite {
namespace {

using platform::ColorScheme;
using platform::MotionPreference;
using testing::QuickScene;
using testing::SceneUi;

constexpr const char* kThemeProbe = R"(
  Item {
    property bool dark: Theme.isDark
    property bool reduced: Theme.reduceMotion
    function tick() { Theme.alignmentFeedback() }
  })";

bool dark(QuickScene& scene) {
  return scene.root()->property("dark").toBool();
}

bool reduced(QuickScene& scene) {
  return scene.root()->property("reduced").toBool();
}

void tick(QuickScene& scene) {
  QMetaObject::invokeMethod(scene.root(), "tick");
}

TEST(EngineUi, EachSceneFollowsTheEnvironmentAndGivesFeedbackThroughThePerformerItWasBuiltWith) {
  SceneUi lightUi({ColorScheme::light, {}, MotionPreference::full});
  SceneUi darkUi({ColorScheme::dark, {}, MotionPreference::reduced});
  QuickScene light(lightUi, kThemeProbe);
  QuickScene darkScene(darkUi, kThemeProbe);
  EXPECT_FALSE(dark(light));
  EXPECT_FALSE(reduced(light));
  EXPECT_TRUE(dark(darkScene));
  EXPECT_TRUE(reduced(darkScene));

  // A change of one environment reaches its own scene and no other.
  darkUi.setTraits({ColorScheme::light, {}, MotionPreference::full});
  EXPECT_FALSE(dark(darkScene));
  EXPECT_FALSE(reduced(darkScene));
  lightUi.setTraits({ColorScheme::dark, {}, MotionPreference::full});
  EXPECT_TRUE(dark(light));
  EXPECT_FALSE(dark(darkScene));

  tick(light);
  tick(light);
  tick(darkScene);
  EXPECT_EQ(lightUi.haptics(), 2);
  EXPECT_EQ(darkUi.haptics(), 1);
}

}  // namespace
}  // namespace korvanite
