// Off switches on a card, drawn offscreen in light and dark without increased contrast: the track and
// the rim of the knob stand out from the card by at least 3:1, measured on the picture.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "Tests/Design/QuickScene.h"
#include "Tests/DesktopHarness/Pictures/PictureProbe.h"
#include "Tests/Settings/IPadSettingsScene.h"
#include "Tests/Shell/ShellTestSupport.h"

namespace korvanite {
namespace {

using testing::ModelStage;
using testing::SceneUi;
using testing::SettingsScene;
using testing::settle;

// Relative luminance and contrast ratio as the accessibility guidelines define them for sRGB.
double channelLuminance(int value) {
  const double c = value / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double relativeLuminance(QColor colour) {
  return 0.2126 * channelLuminance(colour.red()) + 0.7152 * channelLuminance(colour.green()) +
         0.0722 * channelLuminance(colour.blue());
}
double contrastRatio(QColor a, QColor b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class SwitchContrastTest : public ModelStage {};

TEST_F(SwitchContrastTest, AnOffSwitchStandsOutFromItsCardInBothSchemes) {
  // The formula itself, on pairs whose ratios the guidelines give.
  EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);

  for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
    const char* schemeName = scheme == platform::ColorScheme::dark ? "dark" : "light";
    SceneUi ui({scheme, platform::ColorSchemeContrast::standard, platform::MotionPreference::reduced});
    SettingsScene scene(ui, *model, R"(
      Item { width: 400; height: 160
        AppBackground { anchors.fill: parent }
        Card { x: 20; y: 20; width: 360
          Row { spacing: 60
            RowSwitch { objectName: "rowSwitch" }
            DisplaySwitch { objectName: "displaySwitch" } } } })",
                        QSize(400, 160));
    settle();
    const QImage image = scene.grab().convertToFormat(QImage::Format_RGB32);
    for (const char* name : {"rowSwitch", "displaySwitch"}) {
      SCOPED_TRACE(std::string(schemeName) + ", " + name);
      QQuickItem* control = scene.find(name);
      ASSERT_FALSE(control->property("checked").toBool());
      const auto at = [&](qreal x, qreal y) {
        return image.pixelColor(control->mapToScene(QPointF(x, y)).toPoint());
      };
      const qreal middle = std::floor(control->height() / 2);
      // The card right beside the switch, the track behind its trailing end (the knob sits at the
      // leading end), and the rim of the knob at its leading edge.
      const QColor card = at(control->width() + 20, middle);
      const QColor track = at(control->width() - 5, middle);
      const QColor rim = at(2, middle);
      EXPECT_TRUE(testsupport::within(
          card, scheme == platform::ColorScheme::dark ? QColor("#262422") : QColor("#ffffff"), 3))
          << testsupport::describe(card) << " is not the card";
      EXPECT_GE(contrastRatio(track, card), 3.0)
          << "track " << testsupport::describe(track) << " on " << testsupport::describe(card);
      EXPECT_GE(contrastRatio(rim, card), 3.0)
          << "knob rim " << testsupport::describe(rim) << " on " << testsupport::describe(card);
    }
  }
}

}  // namespace
}  // namespace korvanite
