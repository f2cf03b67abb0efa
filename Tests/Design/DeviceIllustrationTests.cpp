/*
 * Checks the device illustrations' derived geometry and how the desktop scale changes the screen's
 * logical width, with full and with reduced motion.
 */
#include <gtest/gtest.h>

#include "Tests/Design/QuickScene.h"

namespace korvanite {
namespace {

using platform::MotionPreference;
using testing::QuickScene;
using testing::SceneUi;

TEST(IPadIllustration, GeometryFollowsTheDeviceWidthAndAspectRatio) {
  SceneUi ui;
  QuickScene scene(ui, "IPadIllustration { deviceWidth: 160; aspectRatio: 4 / 3 }");
  auto* ipad = scene.root();
  EXPECT_NEAR(ipad->property("bezel").toReal(), 5.12, 1e-9);
  EXPECT_NEAR(ipad->property("cornerRadius").toReal(), 8.8, 1e-9);
  // A bezel of 5.12 on each side leaves 160 − 10.24 = 149.76 of screen width; at 4:3 that is
  // 112.32 high, and adding both bezels gives 122.56.
  EXPECT_NEAR(ipad->property("deviceHeight").toReal(), (160 - 10.24) * 3 / 4 + 10.24, 1e-9);
  EXPECT_NEAR(ipad->implicitHeight(), ipad->property("deviceHeight").toReal() + 18, 1e-9);
}

TEST(IPadIllustration, NativeToMaximumZoomsTheDesktopOutOnASpringOrAtOnce) {
  for (const auto motion : {MotionPreference::full, MotionPreference::reduced}) {
    SceneUi ui({{}, {}, motion});
    QuickScene scene(ui, "IPadIllustration { deviceWidth: 300; desktopScale: 1.0 }");
    auto* screen = scene.find("desktopScreen");
    EXPECT_EQ(screen->property("logicalWidth").toReal(), 1376);
    // 0.671875 turns the logical width of 1376 into 1376 / 0.671875 = 2048.
    scene.root()->setProperty("desktopScale", 0.671875);
    if (motion == MotionPreference::full) {
      // Under full motion the width is unchanged right after the set, then passes strictly between
      // the two values, then reaches exactly 2048; reduced motion reaches 2048 at once.
      EXPECT_EQ(screen->property("logicalWidth").toReal(), 1376);
      EXPECT_TRUE(QuickScene::waitUntil([&] {
        const qreal width = screen->property("logicalWidth").toReal();
        return width > 1376 && width < 2048;
      }));
      EXPECT_TRUE(QuickScene::waitUntil([&] { return screen->property("logicalWidth").toReal() == 2048; }));
    } else {
      EXPECT_EQ(screen->property("logicalWidth").toReal(), 2048);
    }
    // The desktop's content shrinks by the ratio of the logical widths.
    EXPECT_DOUBLE_EQ(1376 / screen->property("logicalWidth").toReal(), 1376.0 / 2048.0);
  }
}

TEST(DesktopScreen, AScaleBelowATenthCountsAsATenth) {
  SceneUi ui;
  QuickScene scene(ui, "DesktopScreen { width: 100; height: 75; desktopScale: 0 }");
  // A scale of 0 is treated as 0.1, giving 1376 / 0.1 = 13760.
  EXPECT_DOUBLE_EQ(scene.root()->property("logicalWidth").toReal(), 13760);
}

TEST(MirrorIllustration, MonitorShowsTheSameDesktopAsTheIPad) {
  // Reduced motion lets both screens hold their final values without waiting.
  SceneUi ui({{}, {}, MotionPreference::reduced});
  QuickScene scene(ui, "MirrorIllustration { desktopScale: 0.86; aspectRatio: 1.45 }", QSize(500, 400));
  auto* monitor = scene.find("monitorScreen");
  auto* ipad = scene.find("desktopScreen");
  EXPECT_EQ(monitor->property("logicalWidth").toReal(), ipad->property("logicalWidth").toReal());
  EXPECT_NEAR(monitor->width() / monitor->height(), ipad->width() / ipad->height(), 1e-9);
  // Bottoms aligned.
  auto* root = scene.root();
  const auto children = root->childItems();
  // The root must have exactly two child items, and their bottom edges must line up.
  ASSERT_EQ(children.size(), 2);
  EXPECT_DOUBLE_EQ(children[0]->y() + children[0]->height(), children[1]->y() + children[1]->height());
}

}  // namespace
}  // namespace korvanite
