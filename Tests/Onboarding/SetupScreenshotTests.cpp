// Pictures of every page of the setup assistant in its real window on a virtual X server, in light and
// dark, written to build/Testing/screenshots/ for a person to look at. Skipped where Xvfb is missing.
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

#include "Sources/Korvanite/App/AppWindows.h"
#include "Sources/Korvanite/Onboarding/UsageDataSwitch.h"
#include "Tests/Onboarding/AssistantStage.h"
#include "Tests/Support/VirtualScreen.h"

namespace korvanite::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kScreenshots = fs::path(KRV_BUILD_DIR) / "Testing" / "screenshots";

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
    if (!testsupport::VirtualScreen::running()) {
      GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it): no pictures";
    }
    // The product's own catalog, as a person sees it.
    catalog = ProductCatalog::load(productTexts());
    build(false, false);
    fs::create_directories(kScreenshots);
  }

  void picture(QQuickWindow& window, const std::string& name) {
    settle();
    const QImage image = window.grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(640, 720));
    const auto file = kScreenshots / name;
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()))) << file;
  }
};

TEST_F(SetupScreenshotTest, EveryPageInLightAndDark) {
  for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
    const std::string suffix = scheme == platform::ColorScheme::light ? "light" : "dark";
    ScopedUiTraits traits{{scheme, {}, platform::MotionPreference::reduced}};
    build(false, false);
    UsageOffered usage;
    AppWindows windows(*model, {});
    windows.openSetup();
    QPointer<QQuickWindow> window = windows.setupWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->title(), "Korvanite");
    auto* flow = window->findChild<OnboardingFlow*>("onboardingFlow");
    ASSERT_NE(flow, nullptr);
    picture(*window, "setup-model-empty-" + suffix + ".png");
    flow->setSelectedID("ipad-air-11-m3");
    picture(*window, "setup-model-" + suffix + ".png");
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
    picture(*window, "setup-model-search-" + suffix + ".png");
    flow->next();
    flow->setSize(DisplaySize::dense);
    picture(*window, "setup-size-" + suffix + ".png");
    flow->next();
    picture(*window, "setup-remote-" + suffix + ".png");
    flow->setUsageDataSwitch(&usage);
    picture(*window, "setup-remote-usage-" + suffix + ".png");
    // The controller at work: the steps give way to the notice.
    launch("start", model->startApplication());
    picture(*window, "setup-unavailable-" + suffix + ".png");
    answer("initialize");
  }
}

}  // namespace
}  // namespace korvanite::testing
