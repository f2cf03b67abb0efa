// Pictures of every page of the setup assistant in its real window on a virtual X server, in light and
// dark, written to build/Testing/screenshots/ for a person to look at, and each checked for the
// window's background, a card or button, and its heading. Skipped where Xvfb is missing (failed under CI).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Sources/Korvanite/Program/Palette/Palette.h"
#include "Sources/Korvanite/WindowModule/App/AppWindows.h"
#include "Sources/Korvanite/WindowModule/Onboarding/UsageDataSwitch.h"
#include "Tests/DesktopHarness/Pictures/PictureProbe.h"
#include "Tests/DesktopHarness/Pictures/VirtualScreen.h"
#include "Tests/Onboarding/AssistantStage.h"
#include "Tests/Support/RequiredTools.h"
#include "Tests/Support/Screenshots.h"

namespace korvanite::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kScreenshots = testsupport::screenshotFolder();

// Points on the page's surface: the empty end of the model list, the back button, the notice's card.
constexpr QPoint kList(320, 600);
constexpr QPoint kBackButton(36, 688);
constexpr QPoint kNotice(600, 195);

class UsageOffered final : public UsageDataSwitch {
 public:
  bool isAvailable() const override { return true; }
  bool isEnabled() const override { return enabled_; }
  void setEnabled(bool value) override { enabled_ = value; }

 private:
  bool enabled_ = true;
};

class SetupScreenshotTest : public AssistantStage {
 protected:
  static void SetUpTestSuite() {
    qputenv("QT_QUICK_BACKEND", "software");
    testsupport::VirtualScreen::start("krv_onboarding_screenshots", "1024x800x24");
    if (!testsupport::VirtualScreen::running()) {
      return;
    }
    AssistantStage::SetUpTestSuite();
  }

  // Last, once no window is left to draw.
  static void TearDownTestSuite() { testsupport::VirtualScreen::stop(); }

  void SetUp() override {
    KRV_REQUIRE_TOOLS(testsupport::VirtualScreen::server);
    ASSERT_TRUE(testsupport::VirtualScreen::running());
    // The product's own catalog, as a person sees it.
    catalog = ProductCatalog::load(productTexts());
    build(false, false);
    fs::create_directories(kScreenshots);
  }

  // Saves the page and checks that it is drawn: the window's background at its left edge and below the
  // page, a card or button of the page's surface at the given point, and the page's heading.
  void picture(QQuickWindow& window, const std::string& name, platform::ColorScheme scheme, QPoint surface) {
    const Palette expected = Palette::current(scheme, platform::ColorSchemeContrast::standard);
    // A busy machine may show the first frame before the page's content is in it: grab again until
    // the page is there or the wait runs out, then judge the last picture.
    QImage image;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      settle();
      image = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    } while (!(testsupport::notUniform(image) && testsupport::colourAt(image, surface, expected.surface)) &&
             std::chrono::steady_clock::now() < deadline);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(640, 720));
    const auto file = kScreenshots / name;
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()))) << file;
    const Palette palette = Palette::current(scheme, platform::ColorSchemeContrast::standard);
    EXPECT_TRUE(testsupport::notUniform(image)) << file;
    EXPECT_TRUE(testsupport::colourAt(image, {8, 400}, palette.background)) << file;
    EXPECT_TRUE(testsupport::colourAt(image, {320, 700}, palette.background)) << file;
    EXPECT_TRUE(testsupport::colourAt(image, surface, palette.surface)) << file;
    EXPECT_TRUE(testsupport::hasTextPixels(image, {28, 105, 320, 35}, palette.text, 100)) << file;
  }
};

TEST_F(SetupScreenshotTest, EveryPageInLightAndDark) {
  for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
    const std::string suffix = scheme == platform::ColorScheme::light ? "light" : "dark";
    ui.setTraits({scheme, {}, platform::MotionPreference::reduced});
    build(false, false);
    UsageOffered usage;
    AppWindows windows(*model, {}, ui.engineUi());
    windows.openSetup();
    QPointer<QQuickWindow> window = windows.setupWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->title(), "Korvanite");
    auto* flow = window->findChild<OnboardingFlow*>("onboardingFlow");
    ASSERT_NE(flow, nullptr);
    picture(*window, "setup-model-empty-" + suffix + ".png", scheme, kList);
    flow->setSelectedID("ipad-air-11-m3");
    picture(*window, "setup-model-" + suffix + ".png", scheme, kList);
    // A search that hides the choice pins it above the list.
    QQuickItem* search = nullptr;
    std::vector<QQuickItem*> open{window->contentItem()};
    while (!open.empty() && !search) {
      QQuickItem* next = open.back();
      open.pop_back();
      search = next->objectName() == "modelSearch" ? next : nullptr;
      const auto children = next->childItems();
      open.insert(open.end(), children.begin(), children.end());
    }
    ASSERT_NE(search, nullptr);
    search->setProperty("text", "mini");
    picture(*window, "setup-model-search-" + suffix + ".png", scheme, kList);
    flow->next();
    flow->setSize(DisplaySize::dense);
    picture(*window, "setup-size-" + suffix + ".png", scheme, kBackButton);
    flow->next();
    picture(*window, "setup-remote-" + suffix + ".png", scheme, kBackButton);
    flow->setUsageDataSwitch(&usage);
    picture(*window, "setup-remote-usage-" + suffix + ".png", scheme, kBackButton);
    // The controller at work: the steps give way to the notice.
    launch("start", model->startApplication());
    picture(*window, "setup-unavailable-" + suffix + ".png", scheme, kNotice);
    answer("initialize");
  }
}

}  // namespace
}  // namespace korvanite::testing
