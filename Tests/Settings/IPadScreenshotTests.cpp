// Pictures of the iPad section (with and without a chosen model, the display on and off) and of the
// request sheet, in light and dark, drawn on a virtual X server and written to
// build/Testing/screenshots/ for a person to look at. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Platform/Process/ChildProcess.h"
#include "Tests/Design/QuickScene.h"
#include "Tests/Settings/IPadSettingsScene.h"
#include "Tests/Shell/ShellTestSupport.h"
#include "Tests/Support/VirtualScreen.h"

namespace korvanite {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ModelStage;
using testing::ScopedUiTraits;
using testing::SettingsScene;
using testing::settle;

const fs::path kScreenshots = fs::path(KRV_BUILD_DIR) / "Testing" / "screenshots";

// The settings window's iPad section as the window arranges it: the controls above the page.
constexpr const char* kIPadWindow = R"(
  Item { width: 640; height: 900
    AppBackground { anchors.fill: parent }
    Column { x: 24; y: 16; width: 592; spacing: 20
      IPadDisplayControls { width: parent.width }
      IPadSection { width: parent.width } } })";

constexpr const char* kSupportCard = R"(
  Item { width: 640; height: 760
    AppBackground { anchors.fill: parent }
    RemoteSupportList { objectName: "card"; x: 24; y: 22; width: 592 } })";

class SettingsScreenshotTest : public ModelStage {
 protected:
  static void SetUpTestSuite() {
    testsupport::VirtualScreen::start("krv_settings_ipad_desktop_tests", "1280x1024x24");
  }
  static void TearDownTestSuite() { testsupport::VirtualScreen::stop(); }
  void SetUp() override {
    if (!testsupport::VirtualScreen::running()) {
      GTEST_SKIP() << testsupport::VirtualScreen::server
                   << " is not installed (scripts/setup installs it): no pictures";
    }
    fs::create_directories(kScreenshots);
    ModelStage::SetUp();
  }

  // Draws the scene in both appearances and saves name-light.png and name-dark.png.
  void picture(const std::string& name, const char* body, QSize size,
               const std::function<void(SettingsScene&)>& prepare = {}) {
    for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
      ScopedUiTraits traits({scheme, {}, platform::MotionPreference::reduced});
      SettingsScene scene(*model, body, size);
      settle();
      if (prepare) {
        prepare(scene);
      }
      QQuickWindow* window = &scene.window();
      if (auto* sheet = openSheet()) {
        window = sheet;
      }
      const QImage image = window->grabWindow();
      const std::string file =
          (kScreenshots / (name + (scheme == platform::ColorScheme::dark ? "-dark" : "-light") + ".png"))
              .string();
      EXPECT_TRUE(image.save(QString::fromStdString(file))) << file;
      EXPECT_FALSE(image.isNull());
    }
  }

  static QQuickWindow* openSheet() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
      if (window->objectName() == "remoteRequestSheet" && window->isVisible()) {
        return qobject_cast<QQuickWindow*>(window);
      }
    }
    return nullptr;
  }
};

TEST_F(SettingsScreenshotTest, IPadSection) {
  build(false, false);
  started();
  picture("settings-ipad-no-selection", kIPadWindow, {640, 620});
  build();
  started();
  picture("settings-ipad-off", kIPadWindow, {640, 900});
  launch("on", model->setDisplayEnabled(true));
  backend->answerVerified("activate");
  settle();
  ASSERT_TRUE(model->displayIsOn());
  picture("settings-ipad-on", kIPadWindow, {640, 900});
  launch("off", model->setDisplayEnabled(false));
  answer("stop");
  returns.take();
}

TEST_F(SettingsScreenshotTest, RemoteSupportListAndRequestSheet) {
  supportEmail = "help@korvanite.io";
  build();
  picture("settings-remote-support", kSupportCard, {640, 760}, [](SettingsScene& scene) {
    for (const char* group : {"supportedGroup", "unavailableGroup"}) {
      scene.find(group)->setProperty("expanded", true);
    }
    settle();
  });
  picture("settings-remote-request", kSupportCard, {640, 760}, [](SettingsScene& scene) {
    QMetaObject::invokeMethod(scene.find("card"), "presentRequest", Q_ARG(QVariant, QVariant("NoMachine")));
    settle();
    if (auto* sheet = openSheet()) {
      QMetaObject::invokeMethod(sheet, "copyRequest");
      settle();
    }
  });
}

}  // namespace
}  // namespace korvanite
