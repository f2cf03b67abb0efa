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

namespace korvanite {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ModelStage;
using testing::ScopedUiTraits;
using testing::SettingsScene;
using testing::settle;

const fs::path kScreenshots = fs::path(KRV_BUILD_DIR) / "Testing" / "screenshots";
const fs::path kXvfb = "/usr/bin/Xvfb";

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
    if (!fs::exists(kXvfb) || QCoreApplication::instance()) {
      return;
    }
    const std::string display = ":" + std::to_string(300 + ::getpid() % 400);
    server_ = platform::ChildProcess::launch({kXvfb.string(),
                                              {display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                                              platform::StreamMode::null,
                                              platform::StreamMode::null,
                                              platform::StreamMode::null});
    const fs::path socket = "/tmp/.X11-unix/X" + display.substr(1);
    for (int attempt = 0; attempt < 200 && !fs::exists(socket); ++attempt) {
      std::this_thread::sleep_for(50ms);
    }
    qputenv("DISPLAY", QByteArray::fromStdString(display));
    qputenv("QT_QPA_PLATFORM", "xcb");
    static int argc = 1;
    static char name[] = "krv_settings_desktop_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    if (server_ && server_->isRunning()) {
      server_->sendSignal(SIGTERM);
      server_->waitFor(10s);
    }
  }
  void SetUp() override {
    if (!server_) {
      GTEST_SKIP() << kXvfb << " is not installed (scripts/setup installs it): no pictures";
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

  static inline std::unique_ptr<platform::ChildProcess> server_;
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
