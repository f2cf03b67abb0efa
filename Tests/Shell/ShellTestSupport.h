// The application model over a scripted display backend and a settings store in memory, with the
// product's real interface texts, on an offscreen QApplication: what the model and menu tests share.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/StatusTray/StatusTray.h"
#include "Product/ProductCopy.h"
#include "Product/ProductResources.h"
#include "Sources/AppServices/LoginItem/PreviewLoginItemService.h"
#include "Sources/Korvanite/Program/Model/AppModel.h"
#include "Tests/AppServices/ServiceTestSupport.h"
#include "Tests/DisplayCore/ScriptedBackend.h"
#include "Tests/DisplayCore/VirtualClock.h"
#include "Tests/Support/RecordingDesktopOpener.h"

namespace korvanite::testing {

inline const DisplaySelection kProRoomy{"pro", DisplaySize::roomy};

inline const platform::Bundle& productTexts() {
  static const platform::Bundle bundle =
      platform::Bundle::open(std::filesystem::path(KRV_APP_DIR) / "Contents" / "Resources" /
                             std::string(kProductBundleName))
          .value();
  return bundle;
}

inline ProductCopy englishCopy() {
  return ProductCopy("en", productTexts(), AppCopyMetadata::load(productTexts()));
}

// A desktop's X11 tray, there to embed the status item, or gone when the test says so; it tells its
// colour when the test says so.
class TestTray : public platform::StatusTray {
 public:
  explicit TestTray(bool present = true) { setPresent(present); }
  using StatusTray::setForeground;
  using StatusTray::setPresent;
};

// The delegate's tray in the tests: one that is there, so that the status item shows as on a desktop.
inline std::unique_ptr<platform::StatusTray> presentTray() {
  return std::make_unique<TestTray>();
}

// Widgets need an application object; offscreen keeps the tests off any screen, and a session bus that
// is not there keeps them off the desktop's tray hosts.
class ShellLoop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() == nullptr) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
      static int argc = 1;
      static char name[] = "krv_shell_tests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }
};

// A model with "pro"/"roomy" saved (setup completed unless asked otherwise), counting the windows it
// asks for.
class ModelStage : public ShellLoop, public ScriptedSteps {
 protected:
  void SetUp() override { build(); }
  void TearDown() override { destroy(); }

  void build(bool setupComplete = true, bool withSelection = true) {
    destroy();
    windows.clear();
    backend = std::make_shared<ScriptedBackend>();
    defaults = platform::UserDefaults::inMemory();
    if (withSelection) {
      DisplayPreferences seed(*defaults, serviceCatalog());
      if (setupComplete) {
        seed.completeOnboarding(kProRoomy);
      } else {
        seed.saveConfirmed(kProRoomy);
      }
    }
    AppModel::Parts parts;
    parts.isUIPreview = uiPreview;
    parts.needsInstallHint = needsInstallHint;
    parts.defaults = defaults.get();
    parts.backend = backend;
    parts.loginItemService = std::make_shared<PreviewLoginItemService>();
    parts.catalog = catalog;
    parts.supportEmail = supportEmail;
    parts.desktop = desktop;
    parts.debounce = [clock = clock] { return clock->sleep(std::chrono::milliseconds(350)); };
    parts.preferredLanguages = [] { return std::vector<std::string>{"en"}; };
    parts.makeCopy = [](const std::string& locale) {
      return ProductCopy(locale, productTexts(), AppCopyMetadata::load(productTexts()));
    };
    parts.supportedLocales = AppCopyMetadata::load(productTexts()).locales;
    if (adjustParts) {
      adjustParts(parts);
    }
    model = std::make_unique<AppModel>(std::move(parts));
    current = model.get();
    model->setWindowOpeners([this] { windows.push_back("setup"); },
                            [this] { windows.push_back("settings " + section()); });
    settle();
  }

  // The backend goes too when a test already let its model go, so that the controller's event
  // reader always ends on the loop.
  void destroy() {
    if (model) {
      model.reset();
      settle();
      EXPECT_EQ(returns.open(), 0) << "actions that never returned";
    }
    if (backend) {
      backend->abandonOpenCalls();
      clock->cancelAll();
      backend.reset();
      settle();
    }
  }

  // Answers every backend call still open, and the calls those answers start, with success, or with a
  // failure as a display system that keeps refusing.
  void succeedEveryOpenCall() {
    while (backend->openCalls() > 0) {
      backend->succeed(backend->oldestOpenCall());
      settle();
    }
  }
  void failEveryOpenCall() {
    while (backend->openCalls() > 0) {
      backend->fail(backend->oldestOpenCall(), std::make_exception_ptr(std::runtime_error("stuck")));
      settle();
    }
  }

  // Also after the model was handed on.
  std::string section() const { return std::string(rawValue(current->settingsSection())); }

  // The lifecycle started (the journal check answered), nothing else happened yet. These two also work
  // on a model handed on to a delegate.
  void started() {
    launch("start", current->startApplication());
    answer("initialize");
    ASSERT_TRUE(current->lifecycle().hasStarted());
    backend->takeCalls();
    returns.take();
    windows.clear();
  }
  void switchedOn() {
    started();
    launch("on", current->setDisplayEnabled(true));
    backend->answerVerified("activate");
    settle();
    ASSERT_TRUE(current->displayIsOn());
    returns.take();
    backend->takeCalls();
    windows.clear();
  }

  // Changes the parts of the next model before it is built (a test's own login item, links, …).
  std::function<void(AppModel::Parts&)> adjustParts;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  // The catalog of the model of the next build(); the saved selection is written with serviceCatalog().
  ProductCatalog catalog = serviceCatalog();
  std::optional<std::string> supportEmail;
  // The desktop of every model of the test: it keeps what the links hand it.
  std::shared_ptr<testsupport::RecordingDesktopOpener> desktop =
      std::make_shared<testsupport::RecordingDesktopOpener>();
  std::unique_ptr<platform::UserDefaults> defaults;
  std::unique_ptr<AppModel> model;
  AppModel* current = nullptr;
  std::vector<std::string> windows;
  // Set before build(): the model of the interface preview (over the scripted backend all the same).
  bool uiPreview = false;
  bool needsInstallHint = false;
};

}  // namespace korvanite::testing
