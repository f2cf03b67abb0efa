// The application model over a scripted backend: switching by hand, restoring, problem presentation,
// the launch step, reopening, the settings that write through, the texts it derives, and the desktop it
// hands the windows.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "Sources/AppServices/Preferences/AppPreferences.h"
#include "Tests/Shell/ShellTestSupport.h"

namespace korvanite {
namespace {

using testing::ModelStage;
using testing::settle;

// Adds nothing to ModelStage; the tests use its model, scripted backend, record of opened windows
// and record of finished launches.
class AppModelTest : public ModelStage {};

TEST_F(AppModelTest, SwitchingOnOpensTheIPadSettingsFirstAndSwitchingOnAgainDoesNothing) {
  started();
  // Help is chosen first so that the expected "settings ipad" shows switching on picks the iPad
  // page over the stored section.
  model->setSettingsSection(SettingsSection::help);
  // Forgets the windows the start opened so only those of the switch are compared.
  windows.clear();
  launch("on", model->setDisplayEnabled(true));
  // The window is open before the display work has ended.
  EXPECT_EQ(windows, std::vector<std::string>{"settings ipad"});
  // The activation stays open until it is answered, so the display is not yet on here; answering
  // it is what lets the launched operation return.
  EXPECT_EQ(backend->oldestOpenCall(), "activate");
  backend->answerVerified("activate");
  settle();
  EXPECT_TRUE(model->displayIsOn());
  EXPECT_EQ(returns.take(), std::vector<std::string>{"on → done"});
  // Drops the recorded calls so the second switch can be shown to make none.
  backend->takeCalls();
  windows.clear();

  // Already on: the second request returns done at once, with no window and no backend call.
  launch("again", model->setDisplayEnabled(true));
  EXPECT_TRUE(windows.empty());
  EXPECT_TRUE(backend->takeCalls().empty());
  EXPECT_EQ(returns.take(), std::vector<std::string>{"again → done"});
}

TEST_F(AppModelTest, SwitchingOnWhileSomethingBlocksItDoesNothing) {
  build(false, false);  // no saved selection: missingProfile
  started();
  launch("on", model->setDisplayEnabled(true));
  EXPECT_TRUE(windows.empty());
  EXPECT_TRUE(backend->takeCalls().empty());
  // The block is reported through the message instead of any call; with no saved selection it
  // reads the menu's missing-profile text.
  EXPECT_EQ(model->displayBlockMessage(), model->copy().text("menu.blockedProfile"));
  // Discards the launch's result; only the absence of windows and calls is checked.
  returns.take();
}

TEST_F(AppModelTest, SwitchingOffClearsAFailedQuitOnlyWhenNoCleanupIsLeft) {
  switchedOn();
  // Marks a quit as failed so the successful stop can be seen to clear it.
  model->setQuitFailed(true);
  launch("off", model->setDisplayEnabled(false));
  // Answering the stop lets the restore end with nothing left to clean up, which is what allows
  // the flag to be cleared.
  answer("stop");
  EXPECT_FALSE(model->displayIsOn());
  EXPECT_FALSE(model->quitFailed());
  returns.take();
}

TEST_F(AppModelTest, AFailedRestoreKeepsTheFailedQuitAndPresentsTheProblemOnce) {
  switchedOn();
  model->setQuitFailed(true);
  // Problems are presented only while they are observed; observation is stopped at the end of the
  // test.
  model->observeDisplayProblems();
  launch("off", model->setDisplayEnabled(false));
  backend->fail("stop", std::make_exception_ptr(std::runtime_error("stuck")));
  settle();
  // Every further call the controller makes fails too, so the restore cannot complete and cleanup
  // stays required.
  while (backend->openCalls() > 0) {
    backend->fail(backend->oldestOpenCall(), std::make_exception_ptr(std::runtime_error("stuck")));
    settle();
  }
  ASSERT_TRUE(model->controller().requiresCleanup());
  EXPECT_TRUE(model->quitFailed());
  // The problem was shown once, as the iPad settings page.
  EXPECT_EQ(windows, std::vector<std::string>{"settings ipad"});

  // The same problem seen again (the delegate's launch look, another observation pass) stays quiet.
  model->presentDisplayProblemIfNeeded();
  // A new section and a repeated phaseChanged would open a second window if the same problem were
  // presented twice.
  model->setSettingsSection(SettingsSection::general);
  emit model->controller().phaseChanged();
  settle();
  EXPECT_EQ(windows.size(), 1u);

  // A new operation that fails again is a new problem.
  launch("restore", model->restoreFromMenu());
  while (backend->openCalls() > 0) {
    backend->fail(backend->oldestOpenCall(), std::make_exception_ptr(std::runtime_error("stuck")));
    settle();
  }
  EXPECT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows.back(), "settings ipad");
  model->stopObservingDisplayProblems();
  returns.take();
}

TEST_F(AppModelTest, RestoringWhileBusyIsIgnored) {
  started();
  launch("on", model->setDisplayEnabled(true));
  // The activation is still unanswered, so the controller is busy when the restore is asked for.
  ASSERT_TRUE(model->controller().isBusy());
  launch("restore", model->restoreFromMenu());
  // The ignored restore still returns done at once.
  EXPECT_EQ(returns.take(), std::vector<std::string>{"restore → done"});
  EXPECT_EQ(backend->takeCalls().size(), 1u);  // only the activation
  backend->answerVerified("activate");
  settle();
  returns.take();
}

TEST_F(AppModelTest, TheLaunchStepSwitchesOnOnlyWhenAskedAndNotSuppressed) {
  struct Case {
    const char* name;
    bool autoActivate;
    bool suppressOnce;
    bool expectActivation;
  };
  // Suppression wins over the setting: with both set, only the initialize call is expected.
  for (const Case& c : {Case{"asked", true, false, true}, Case{"not asked", false, false, false},
                        Case{"suppressed once", true, true, false}}) {
    SCOPED_TRACE(c.name);
    build();
    model->setAutoActivateOnLaunch(c.autoActivate);
    if (c.suppressOnce) {
      model->appPreferences().suppressAutomaticActivationOnNextLaunch();
    }
    // The suppression is read when the model is built: build again over the same store.
    auto kept = std::move(defaults);
    // A fresh in-memory store takes the fixture's place while kept holds the settings written
    // above, the one-time suppression included.
    defaults = platform::UserDefaults::inMemory();
    // The old model goes before the new one is built over the same store.
    ModelStage::destroy();
    backend = std::make_shared<testing::ScriptedBackend>();
    AppModel::Parts parts;
    parts.defaults = kept.get();
    parts.backend = backend;
    parts.loginItemService = std::make_shared<PreviewLoginItemService>();
    parts.catalog = testing::serviceCatalog();
    parts.preferredLanguages = [] { return std::vector<std::string>{"en"}; };
    parts.makeCopy = [](const std::string& locale) {
      return ProductCopy(locale, testing::productTexts(), AppCopyMetadata::load(testing::productTexts()));
    };
    parts.supportedLocales = std::vector<std::string>{"en", "de"};
    model = std::make_unique<AppModel>(std::move(parts));
    // The suppression is read as the model is built, so the new model reports exactly what the
    // case stored.
    EXPECT_EQ(model->automaticActivationSuppressedAtLaunch(), c.suppressOnce);
    launch("start", model->startApplication());
    answer("initialize");
    const auto calls = backend->takeCalls();
    // Either initialize alone, or initialize followed by activate when the launch step switches
    // on.
    EXPECT_EQ(calls.size(), c.expectActivation ? 2u : 1u);
    if (c.expectActivation) {
      backend->answerVerified("activate");
      settle();
      EXPECT_TRUE(model->displayIsOn());
    }
    EXPECT_EQ(returns.take(), std::vector<std::string>{"start → done"});
    // Tears the case down in order: model, pending events, unanswered calls, backend; the kept
    // store then goes back to the fixture for the next case or the teardown.
    model.reset();
    settle();
    backend->abandonOpenCalls();
    backend.reset();
    defaults = std::move(kept);
    settle();
  }
}

TEST_F(AppModelTest, ReopeningOpensTheWindowThatFitsTheState) {
  build(false);
  started();
  // Without a completed setup and with the display off, reopening shows the setup window.
  model->reopenApplication();
  EXPECT_EQ(windows, std::vector<std::string>{"setup"});

  windows.clear();
  model->setSettingsSection(SettingsSection::general);
  launch("on", model->setDisplayEnabled(true));
  backend->answerVerified("activate");
  settle();
  returns.take();
  windows.clear();
  // General again, so the expected iPad page comes from the display being on and not from the
  // stored section.
  model->setSettingsSection(SettingsSection::general);
  // On, even before the setup was completed: the iPad page.
  model->reopenApplication();
  EXPECT_EQ(windows, std::vector<std::string>{"settings ipad"});

  // With the setup complete and the display off, reopening follows the stored section.
  build(true);
  model->setSettingsSection(SettingsSection::help);
  model->reopenApplication();
  EXPECT_EQ(windows, std::vector<std::string>{"settings help"});
}

TEST_F(AppModelTest, TheSettingsEntryOpensTheIPadPageOnlyWhenAProfileIsMissing) {
  model->setSettingsSection(SettingsSection::help);
  // With a profile, the stored section is opened.
  model->openRelevantSettings();
  EXPECT_EQ(windows, (std::vector<std::string>{"settings help"}));
  // No saved selection blocks on a missing profile, so the same entry opens the iPad page instead
  // of help.
  build(false, false);
  model->setSettingsSection(SettingsSection::help);
  model->openRelevantSettings();
  EXPECT_EQ(windows, (std::vector<std::string>{"settings ipad"}));
}

TEST_F(AppModelTest, TheTwoAutomaticActivationsAreNeverBothOnAndBothAreStored) {
  // Turning launch activation on after remote activation turns remote off, and both values are
  // written to the defaults.
  model->setAutoActivateOnRemoteConnection(true);
  model->setAutoActivateOnLaunch(true);
  EXPECT_TRUE(model->autoActivateOnLaunch());
  EXPECT_FALSE(model->autoActivateOnRemoteConnection());
  EXPECT_EQ(defaults->boolean(AppPreferences::autoActivateOnLaunchKey), true);
  EXPECT_EQ(defaults->boolean(AppPreferences::autoActivateOnRemoteConnectionKey), false);
}

TEST_F(AppModelTest, AnUnknownStoredSectionBecomesTheIPadPageAndIsWrittenBack) {
  // The unknown name is placed in the store before any model reads it.
  defaults->set(AppPreferences::settingsSectionKey, std::string("nowhere"));
  auto kept = std::move(defaults);
  // The fixture's model goes first so only the new one reads the store.
  model.reset();
  settle();
  AppModel::Parts parts;
  parts.defaults = kept.get();
  parts.backend = backend;
  parts.loginItemService = std::make_shared<PreviewLoginItemService>();
  parts.catalog = testing::serviceCatalog();
  parts.makeCopy = [](const std::string& locale) {
    return ProductCopy(locale, testing::productTexts(), AppCopyMetadata::load(testing::productTexts()));
  };
  parts.supportedLocales = std::vector<std::string>{"en", "de"};
  model = std::make_unique<AppModel>(std::move(parts));
  // The fallback is the iPad page, and its name replaces "nowhere" in the store.
  EXPECT_EQ(model->settingsSection(), SettingsSection::ipad);
  EXPECT_EQ(kept->string(AppPreferences::settingsSectionKey), "ipad");
  model.reset();
  settle();
  // Gives the store back to the fixture for its teardown.
  defaults = std::move(kept);
}

// The texts are read while the program starts: once, in the language the settings or the system choose,
// never first in another one.
TEST_F(AppModelTest, TheTextsAreReadOnceAtStartInTheChosenLanguage) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::vector<std::string> system;
    std::string expected;
  };
  // de-DE resolves to de among the supported en and de; a stored language wins over the system's
  // en-US.
  for (const Case& c : {Case{"system German", std::nullopt, {"de-DE", "en"}, "de"},
                        Case{"system English", std::nullopt, {"en-GB"}, "en"},
                        Case{"stored German", "de", {"en-US"}, "de"}}) {
    SCOPED_TRACE(c.name);
    auto store = platform::UserDefaults::inMemory();
    if (c.stored) {
      AppPreferences(*store, {"en", "de"}).setLanguage(AppLanguage::localized(*c.stored));
    }
    std::vector<std::string> made;
    AppModel::Parts parts;
    parts.defaults = store.get();
    parts.backend = std::make_shared<testing::ScriptedBackend>();
    parts.loginItemService = std::make_shared<PreviewLoginItemService>();
    parts.catalog = testing::serviceCatalog();
    parts.preferredLanguages = [&] { return c.system; };
    // Records each locale a copy is made for; a single entry shows no copy was made first in
    // another language.
    parts.makeCopy = [&](const std::string& locale) {
      made.push_back(locale);
      return ProductCopy(locale, testing::productTexts(), AppCopyMetadata::load(testing::productTexts()));
    };
    parts.supportedLocales = std::vector<std::string>{"en", "de"};
    auto built = std::make_unique<AppModel>(std::move(parts));
    EXPECT_EQ(made, std::vector<std::string>{c.expected});
    EXPECT_EQ(built->copy().locale(), c.expected);
    built.reset();
    settle();
  }
}

TEST_F(AppModelTest, ALanguageThatResolvesToTheSameLocaleKeepsTheTexts) {
  int copyChanges = 0;
  QObject::connect(model.get(), &AppModel::copyChanged, [&] { ++copyChanges; });
  // en is the current locale already, so no copyChanged is emitted.
  model->setLanguage(AppLanguage::localized("en"));
  EXPECT_EQ(copyChanges, 0);
  model->setLanguage(AppLanguage::localized("de"));
  EXPECT_EQ(copyChanges, 1);
  EXPECT_EQ(model->copy().locale(), "de");
}

TEST_F(AppModelTest, NamesOfModelsAndLanguages) {
  const std::string noSelection = model->copy().text("settings.noSelection");
  struct Case {
    std::optional<std::string> id;
    std::string expected;
  };
  // An id the catalog lacks and no id both give the no-selection text.
  for (const Case& c : {Case{"pro", "pro"}, Case{"unknown", noSelection}, Case{std::nullopt, noSelection}}) {
    EXPECT_EQ(model->modelName(c.id), c.expected);
  }
  EXPECT_EQ(model->languageName("en"), model->copy().text("language.en"));
  // A language without product text is named in its own language; a code that names no language is
  // returned as given.
  EXPECT_EQ(model->languageName("fr"), "français");
  EXPECT_EQ(model->languageName("zz-nothing"), "zz-nothing");
}

TEST_F(AppModelTest, FinishingTheSetupRecordsSuccessOrTheError) {
  build(false);
  started();
  // Finishing while nothing is running succeeds.
  launch("finish", model->finishSetup(testing::kProRoomy));
  EXPECT_EQ(returns.take(), std::vector<std::string>{"finish → true"});
  EXPECT_TRUE(model->setupComplete());
  EXPECT_FALSE(model->setupError());

  launch("on", model->setDisplayEnabled(true));
  ASSERT_TRUE(model->controller().isBusy());
  // While the activation is unanswered, finishing again records an error but leaves the earlier
  // completion in place.
  launch("busy", model->finishSetup(testing::kProRoomy));
  EXPECT_TRUE(model->setupError());
  EXPECT_TRUE(model->setupComplete());
  backend->answerVerified("activate");
  settle();
  returns.take();
}

// The windows' links go to the desktop the model was built with; without one, nothing leaves the
// application and every link says it did not open.
TEST_F(AppModelTest, LinksGoToTheDesktopOfThePartsAndNowhereWithoutOne) {
  // Stays empty unless openAddress calls back, so the checks also show a callback came.
  std::optional<bool> opened;
  model->desktop().openAddress(*platform::URL::parse("https://example.invalid/guide"),
                               [&](bool answer) { opened = answer; });
  EXPECT_EQ(opened, true);
  EXPECT_EQ(desktop->addresses, std::vector<std::string>{"https://example.invalid/guide"});

  // The next model is built without a desktop.
  adjustParts = [](AppModel::Parts& parts) { parts.desktop = nullptr; };
  build();
  opened.reset();
  model->desktop().openAddress(*platform::URL::parse("https://example.invalid/support"),
                               [&](bool answer) { opened = answer; });
  // Without a desktop, address and folder both answer false and the fixture's desktop records
  // nothing new.
  EXPECT_EQ(opened, false);
  std::optional<bool> shown;
  model->desktop().openFolder("/home/user", [&](bool answer) { shown = answer; });
  EXPECT_EQ(shown, false);
  EXPECT_EQ(desktop->addresses.size(), 1u);
  EXPECT_TRUE(desktop->folders.empty());
}

}  // namespace
}  // namespace korvanite
