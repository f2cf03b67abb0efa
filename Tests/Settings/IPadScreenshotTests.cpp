// Pictures of the iPad section (with and without a chosen model, the display on and off) and of the
// request sheet, in light and dark, drawn on a virtual X server and written to
// build/Testing/screenshots/ for a person to look at, each checked for the background, a card or button and
// its text. Skipped where Xvfb is not installed (failed under CI).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include "Platform/Process/ChildProcess.h"
#include "Sources/Korvanite/Program/Palette/Palette.h"
#include "Tests/Design/QuickScene.h"
#include "Tests/DesktopHarness/Pictures/PictureProbe.h"
#include "Tests/DesktopHarness/Pictures/VirtualScreen.h"
#include "Tests/Settings/IPadSettingsScene.h"
#include "Tests/Shell/ShellTestSupport.h"
#include "Tests/Support/RequiredTools.h"
#include "Tests/Support/Screenshots.h"

namespace korvanite {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ModelStage;
using testing::SceneUi;
using testing::SettingsScene;
using testing::settle;

const fs::path kScreenshots = testsupport::screenshotFolder();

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

// Where a picture shows the window's background, a card or button, and text; whether the request sheet
// is open over the window, and then where the sheet shows a button and its heading (in the sheet's own
// coordinates).
struct Probes {
  QPoint background;
  QPoint surface;
  QRect text;
  int textPixels = 30;
  bool sheet = false;
  QRect sheetText = {};
  // How far the sheet's background below its heading may be from the palette's: its soft gradient is
  // lighter there the taller the sheet is.
  int sheetBackgroundTolerance = 5;
};

// The iPad section: the margin left of the cards, the first card, the "iPad display" label.
const Probes kIPadProbes{{8, 300}, {300, 60}, {40, 30, 100, 22}};
// The list's card and its rows of application names.
const Probes kSupportProbes{{8, 300}, {320, 120}, {40, 120, 250, 600}, 300};
// The sheet over the card: the window's margin, the card's top and its texts above the sheet; in the
// sheet its heading (and its close button, wherever the language puts it).
const Probes kSheetProbes{{8, 300}, {320, 60}, {40, 40, 400, 160}, 30, true, {24, 20, 280, 24}};
// The same sheet grown by the mail to write by hand.
const Probes kTallSheetProbes{{8, 300}, {320, 60}, {40, 40, 400, 160}, 30, true, {24, 20, 280, 24}, 8};

class SettingsScreenshotTest : public ModelStage {
 protected:
  static void SetUpTestSuite() {
    testsupport::VirtualScreen::start("krv_settings_ipad_desktop_tests", "1280x1024x24");
  }
  static void TearDownTestSuite() { testsupport::VirtualScreen::stop(); }
  void SetUp() override {
    KRV_REQUIRE_TOOLS(testsupport::VirtualScreen::server);
    ASSERT_TRUE(testsupport::VirtualScreen::running());
    fs::create_directories(kScreenshots);
    ModelStage::SetUp();
  }

  // Draws the scene in both appearances, saves name-light.png and name-dark.png, and checks that each is
  // drawn: the background and the surface at the given points, text in the given region. The request
  // sheet, when it must be open, is in the picture as the screen shows it: over the window, centred.
  // What a picture of the request sheet must show beyond the probes: the picture, the sheet, where the
  // sheet lies in the picture, and the colours.
  using SheetCheck = std::function<void(const QImage&, QQuickWindow&, QPoint, const Palette&)>;

  void picture(const std::string& name, const char* body, QSize size, const Probes& probes,
               const std::function<void(SettingsScene&)>& prepare = {}, const SheetCheck& inspect = {}) {
    for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
      SceneUi ui({scheme, {}, platform::MotionPreference::reduced});
      SettingsScene scene(ui, *model, body, size);
      settle();
      if (prepare) {
        prepare(scene);
      }
      QQuickWindow* window = &scene.window();
      QQuickWindow* sheet = probes.sheet ? waitForSheet() : openSheet();
      ASSERT_EQ(sheet != nullptr, probes.sheet)
          << name << (probes.sheet ? ": the request sheet did not open" : ": a request sheet is open");
      const Palette palette = Palette::current(scheme, platform::ColorSchemeContrast::standard);
      QImage image;
      QPoint sheetAt;
      if (sheet) {
        ASSERT_EQ(sheet->transientParent(), window) << name;
        sheetAt = sheet->position() - window->position();
        EXPECT_LE((sheet->geometry().center() - window->geometry().center()).manhattanLength(), 1) << name;
        image = screenAfterSheet(*window, *sheet, probes.sheetText.translated(sheetAt), palette.text);
      } else {
        image = window->grabWindow().convertToFormat(QImage::Format_RGB32);
      }
      ASSERT_FALSE(image.isNull());
      const std::string file =
          (kScreenshots / (name + (scheme == platform::ColorScheme::dark ? "-dark" : "-light") + ".png"))
              .string();
      EXPECT_TRUE(image.save(QString::fromStdString(file))) << file;
      EXPECT_TRUE(testsupport::notUniform(image)) << file;
      // The window's background is a soft gradient.
      EXPECT_TRUE(testsupport::colourAt(image, probes.background, palette.background, 5)) << file;
      EXPECT_TRUE(testsupport::colourAt(image, probes.surface, palette.surface)) << file;
      EXPECT_TRUE(testsupport::hasTextPixels(image, probes.text, palette.text, probes.textPixels)) << file;
      if (sheet) {
        // The close button's capsule, inside its leading end.
        const QQuickItem* close = testing::findItem(sheet->contentItem(), "closeButton");
        ASSERT_TRUE(close);
        const QPoint closeSurface = close->mapToScene(QPointF(10, close->height() / 2)).toPoint();
        EXPECT_TRUE(testsupport::colourAt(image, sheetAt + closeSurface, palette.surface)) << file;
        EXPECT_TRUE(
            testsupport::hasTextPixels(image, probes.sheetText.translated(sheetAt), palette.text, 100))
            << file;
        // The card's rows beneath the sheet do not show through it: in the sheet's margin below its
        // heading there is the sheet's background only.
        EXPECT_TRUE(testsupport::colourAt(image, sheetAt + QPoint(10, 100), palette.background,
                                          probes.sheetBackgroundTolerance))
            << file;
        if (inspect) {
          SCOPED_TRACE(file);
          inspect(image, *sheet, sheetAt, palette);
        }
      }
    }
  }

  // What the screen shows where the window is, once the sheet over it is drawn (its heading shows).
  static QImage screenAfterSheet(QQuickWindow& window, QQuickWindow& sheet, QRect heading, QColor text) {
    QImage image;
    QElapsedTimer waited;
    waited.start();
    do {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (!sheet.isExposed()) {
        continue;
      }
      image = window.screen()
                  ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
                  .toImage()
                  .convertToFormat(QImage::Format_RGB32);
    } while ((image.isNull() || !testsupport::hasTextPixels(image, heading, text, 100)) &&
             waited.elapsed() < 10000);
    return image;
  }

  // The sheet, once it shows: it is a window of its own, which the windowing system maps on a later turn.
  static QQuickWindow* waitForSheet() {
    QElapsedTimer waited;
    waited.start();
    while (!openSheet() && waited.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return openSheet();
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
  picture("settings-ipad-no-selection", kIPadWindow, {640, 620}, kIPadProbes);
  build();
  started();
  picture("settings-ipad-off", kIPadWindow, {640, 900}, kIPadProbes);
  launch("on", model->setDisplayEnabled(true));
  backend->answerVerified("activate");
  settle();
  ASSERT_TRUE(model->displayIsOn());
  picture("settings-ipad-on", kIPadWindow, {640, 900}, kIPadProbes);
  launch("off", model->setDisplayEnabled(false));
  answer("stop");
  returns.take();
}

TEST_F(SettingsScreenshotTest, RemoteSupportListAndRequestSheet) {
  supportEmail = "help@korvanite.io";
  build();
  picture("settings-remote-support", kSupportCard, {640, 760}, kSupportProbes, [](SettingsScene& scene) {
    for (const char* group : {"supportedGroup", "unavailableGroup"}) {
      scene.find(group)->setProperty("expanded", true);
    }
    settle();
  });
  const auto openSheet = [](SettingsScene& scene) {
    // The rows reach under the sheet.
    for (const char* group : {"supportedGroup", "unavailableGroup"}) {
      scene.find(group)->setProperty("expanded", true);
    }
    settle();
    QMetaObject::invokeMethod(scene.find("card"), "presentRequest", Q_ARG(QVariant, QVariant("NoMachine")));
    if (auto* sheet = waitForSheet()) {
      QMetaObject::invokeMethod(sheet, "copyRequest");
      settle();
    }
  };
  picture("settings-remote-request", kSupportCard, {640, 760}, kSheetProbes, openSheet);
  model->setLanguage(AppLanguage::localized("de"));
  settle();
  picture("settings-remote-request-de", kSupportCard, {640, 760}, kSheetProbes, openSheet);
}

// The request sheet when no mail program takes the prepared mail: its recipient, subject and message to
// copy by hand, in both languages, with one button for the message, the sheet's own.
TEST_F(SettingsScreenshotTest, RequestSheetWithoutAMailProgram) {
  supportEmail = "help@korvanite.io";
  desktop->opens = false;
  const auto mailFailed = [](SettingsScene& scene) {
    QMetaObject::invokeMethod(scene.find("card"), "presentRequest", Q_ARG(QVariant, QVariant("NoMachine")));
    QQuickWindow* sheet = waitForSheet();
    ASSERT_TRUE(sheet);
    QQuickItem* link = testing::findItem(sheet->contentItem(), "linkButton");
    ASSERT_TRUE(link);
    QMetaObject::invokeMethod(link, "clicked");
    settle();
    // The sheet grew and moved up to stay centred: the window beneath draws again where it was.
    for (QQuickWindow* window : {sheet, &scene.window()}) {
      bool swapped = false;
      const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
      window->update();
      QElapsedTimer waited;
      waited.start();
      while (!swapped && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      }
      QObject::disconnect(connection);
    }
    QQuickItem* message = testing::findItem(sheet->contentItem(), "mail_message");
    ASSERT_TRUE(message && message->isVisible());
    // The whole mail lies inside the sheet, and the sheet inside the window beneath it.
    EXPECT_LE(message->mapRectToScene(QRectF(0, 0, message->width(), message->height())).bottom(),
              sheet->height());
    EXPECT_TRUE(scene.window().geometry().contains(sheet->geometry()));
  };
  // Recipient and subject have a copy button at the end of their label's row; the message has none there,
  // since the sheet's own button above copies it.
  const auto oneButtonForTheMessage = [](const QImage& image, QQuickWindow& sheet, QPoint sheetAt,
                                         const Palette& palette) {
    for (const auto& [part, button] : {std::pair{"recipient", true}, {"subject", true}, {"message", false}}) {
      const QQuickItem* label = testing::findItem(sheet.contentItem(), QString("mailLabel_") + part);
      ASSERT_TRUE(label) << part;
      const QQuickItem* row = label->parentItem();
      const QPoint end = sheetAt + row->mapToScene(QPointF(row->width() - 10, row->height() / 2)).toPoint();
      EXPECT_EQ(bool(testsupport::colourAt(image, end, palette.surface)), button) << part;
      EXPECT_EQ(bool(testsupport::colourAt(image, end, palette.background, 8)), !button) << part;
    }
  };
  for (const char* language : {"en", "de"}) {
    build();
    model->setLanguage(AppLanguage::localized(language));
    settle();
    picture(std::string("settings-remote-request-no-mail-") + language, kSupportCard, {640, 760},
            kTallSheetProbes, mailFailed, oneButtonForTheMessage);
  }
}

}  // namespace
}  // namespace korvanite
