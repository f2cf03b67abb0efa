// The general page: the login item with its notes, the two automatic activations with the connection
// status, language and appearance, and the update and privacy cards over the model's own services.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "Sources/Korvanite/WindowModule/Settings/Adapters/GeneralSettingsState.h"
#include "Tests/Analytics/RecordingTelemetryClient.h"
#include "Tests/AppServices/Remote/RemoteMonitorFixture.h"
#include "Tests/AppServices/Updates/UpdateTestSupport.h"
#include "Tests/Settings/SettingsScene.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::testing {
namespace {

// A login item whose status the test sets, that can refuse a change and counts the settings it opens.
class ScriptedLoginItems : public LoginItemManaging {
 public:
  bool isEnabled() const override { return current == LoginItemStatus::enabled; }
  LoginItemStatus status() const override { return current; }
  // A refusal throws and leaves the status unchanged. Otherwise disabling always yields
  // notRegistered, never the status the test set before.
  void setEnabled(bool enabled) override {
    if (refuse) {
      throw std::runtime_error("refused");
    }
    current = enabled ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
  }
  void openSystemSettings() override { ++opened; }

  LoginItemStatus current = LoginItemStatus::notRegistered;
  bool refuse = false;
  int opened = 0;
};

class GeneralSettingsTest : public SettingsScene {
 protected:
  void SetUp() override {
    // Runs whenever SettingsScene builds a model and reads the fields below at that moment. A test
    // changes fields and then calls showGeneral(), which builds, for them to take effect.
    adjustParts = [this](AppModel::Parts& parts) {
      parts.loginItemService = loginItems;
      parts.loginIsSimulated = simulated;
      parts.isUIPreview = preview;
      parts.catalog.metadata.privacyURLs = privacyURLs;
      // Empty entries give the model no update configuration, which the "no update configuration"
      // case relies on.
      parts.updateInfo = plist(updateEntries);
      // Without the engine the test supplies no updater factory, so updates stay unavailable.
      if (withEngine) {
        parts.updaterFactory = engine.factory();
      }
      parts.updateChannelSources = {channelStore.get(), &channels.bundle()};
      if (analytics) {
        // Telemetry gets a configuration and the recording client only when a test asks for
        // analytics. Otherwise the privacy switch is disabled.
        parts.telemetryConfiguration = TelemetryConfiguration{"6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B", true};
        parts.telemetryClient = telemetryClient;
      }
      if (remote) {
        // The platform is read through the optional on each call, so the optional has to outlive
        // every monitor that uses it.
        parts.remoteObservation.monitorPlatform = [this]() -> std::optional<RemoteMonitorPlatform> {
          return remote->platform();
        };
        // Polling waits on the virtual clock rather than real time; the stop token is not
        // consulted here.
        parts.remoteObservation.pollWait = [clock = clock](std::chrono::milliseconds duration,
                                                           std::stop_token) {
          return clock->sleep(duration);
        };
        parts.remoteObservation.clock = [clock = clock] {
          return RemoteActivationPolicy::Clock::time_point(clock->now());
        };
      }
    };
    SettingsScene::SetUp();
  }
  // Tall enough that the update and privacy cards need no scrolling.
  void showGeneral() {
    // Builds a new model each time, so fixture fields changed since the last build take effect.
    // The section is chosen before the window is shown.
    build();
    model->setSettingsSection(SettingsSection::general);
    show(true, QSize(640, 2000));
  }
  bool enabled(const char* name) { return item(name)->isEnabled(); }
  // The page's adapter, found by object name under the root item, so a test can feed it directly.
  GeneralSettingsState& state() { return *root->findChild<GeneralSettingsState*>("generalState"); }
  bool switchOn(const char* name) { return item(name)->property("checked").toBool(); }
  std::vector<std::string> menuOptions(const char* name) {
    std::vector<std::string> result;
    for (const auto& option : item(name)->property("options").toStringList()) {
      result.push_back(option.toStdString());
    }
    return result;
  }
  std::string menuValue(const char* name) {
    return item(name)->property("currentText").toString().toStdString();
  }
  // Opens the menu and clicks the option with this text.
  void choose(const char* menu, const std::string& option) {
    // Opens the menu through its button first, because the options are only visible while the menu
    // is open.
    click(item(menu)->findChild<QQuickItem*>("menuButton"));
    for (auto* entry : allItems()) {
      // Only visible options count, and the first one whose text matches is clicked. When none
      // matches the test fails with the menu's name.
      if (entry->objectName() == "menuOption" && entry->isVisible() &&
          entry->property("modelData").toString().toStdString() == option) {
        click(entry);
        return;
      }
    }
    FAIL() << "no option " << option << " in " << menu;
  }

  // Replaced per case in the first test, so each case gets a fresh status and a zero count of
  // opened settings.
  std::shared_ptr<ScriptedLoginItems> loginItems = std::make_shared<ScriptedLoginItems>();
  bool simulated = false;
  bool preview = false;
  // Without a value the page shows no privacy link.
  std::optional<std::map<std::string, URL>> privacyURLs;
  // No update configuration and no analytics unless a test asks for them.
  PlistEntries updateEntries;
  bool withEngine = true;
  ScriptedEngine engine;
  ChannelTable channels;
  // In memory, so the chosen channel can be read back without touching real settings.
  std::unique_ptr<platform::UserDefaults> channelStore = platform::UserDefaults::inMemory();
  bool analytics = false;
  std::shared_ptr<RecordingTelemetryClient> telemetryClient = std::make_shared<RecordingTelemetryClient>();
  // Remote observation over this platform, paced by the virtual clock; none: not observed.
  std::optional<testsupport::FixturePlatform> remote;
};

TEST_F(GeneralSettingsTest, TheLoginRowShowsTheStatusItsNoteAndTheWayToTheDesktopsSettings) {
  struct Case {
    LoginItemStatus status;
    bool simulated;
    bool switchOn;
    const char* noteKey;  // nullptr: no note and no button
  };
  const Case cases[] = {
      {LoginItemStatus::notRegistered, false, false, nullptr},
      {LoginItemStatus::enabled, false, true, nullptr},
      {LoginItemStatus::requiresApproval, false, false, "settings.loginApproval"},
      {LoginItemStatus::notFound, false, false, "settings.loginStatusUnavailable"},
      {LoginItemStatus::notRegistered, true, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    // A new login item per case, so the check that the settings were opened exactly once counts
    // only this case's click.
    loginItems = std::make_shared<ScriptedLoginItems>();
    loginItems->current = c.status;
    simulated = c.simulated;
    showGeneral();
    EXPECT_EQ(switchOn("loginSwitch"), c.switchOn);
    EXPECT_EQ(shows("loginSimulationNote"), c.simulated);
    EXPECT_EQ(shows("loginStatusNote"), c.noteKey != nullptr);
    EXPECT_EQ(shows("openLoginItems"), c.noteKey != nullptr);
    EXPECT_FALSE(shows("loginError"));
    if (c.noteKey) {
      EXPECT_EQ(text("loginStatusNote"), tr(c.noteKey));
      click("openLoginItems");
      EXPECT_EQ(loginItems->opened, 1);
    }
  }
}

TEST_F(GeneralSettingsTest, ShowingThePageAgainReadsTheLoginItemAgain) {
  loginItems->current = LoginItemStatus::requiresApproval;
  showGeneral();
  ASSERT_TRUE(shows("loginStatusNote"));
  // Approved in the desktop's settings meanwhile.
  loginItems->current = LoginItemStatus::enabled;
  // Leaving the section and coming back re-reads the login item. The status changed above only
  // shows after this.
  click("toolbarItem_help");
  click("toolbarItem_general");
  EXPECT_FALSE(shows("loginStatusNote"));
  EXPECT_FALSE(shows("openLoginItems"));
  EXPECT_TRUE(switchOn("loginSwitch"));
}

TEST_F(GeneralSettingsTest, ARefusedLoginChangeShowsTheErrorUntilAChangeSucceeds) {
  showGeneral();
  loginItems->refuse = true;
  click("loginSwitch");
  EXPECT_FALSE(switchOn("loginSwitch"));
  ASSERT_TRUE(shows("loginError"));
  EXPECT_TRUE(showsText(tr("settings.loginError")));
  // The exception's text stays in the service; the page shows only its own message.
  EXPECT_FALSE(showsText("refused"));  // the stored description itself is not shown

  loginItems->refuse = false;
  click("loginSwitch");
  EXPECT_TRUE(switchOn("loginSwitch"));
  EXPECT_FALSE(shows("loginError"));
}

TEST_F(GeneralSettingsTest, TheTwoAutomaticActivationsAreNeverBothOnAndTheRemoteOneShowsItsStatus) {
  showGeneral();
  click("launchSwitch");
  EXPECT_TRUE(switchOn("launchSwitch"));
  EXPECT_FALSE(shows("remoteStatus"));

  // Switching the remote activation on switches the launch activation off, both in the model and
  // in the stored defaults.
  click("remoteSwitch");
  EXPECT_TRUE(switchOn("remoteSwitch"));
  EXPECT_FALSE(switchOn("launchSwitch"));
  EXPECT_TRUE(model->autoActivateOnRemoteConnection());
  EXPECT_FALSE(model->autoActivateOnLaunch());
  EXPECT_EQ(defaults->boolean("autoActivateOnLaunch"), false);
  EXPECT_EQ(defaults->boolean("autoActivateOnRemoteConnection"), true);
  // Nothing observed yet.
  EXPECT_EQ(text("remoteStatus"), tr("remote.unavailable"));

  // The reverse holds too, and the connection status goes with the remote switch.
  click("launchSwitch");
  EXPECT_FALSE(switchOn("remoteSwitch"));
  EXPECT_FALSE(shows("remoteStatus"));
}

TEST_F(GeneralSettingsTest, TheConnectionStatusFollowsTheFoldedSnapshot) {
  const auto inactive = RemoteSourceState::inactive();
  const auto unknown = RemoteSourceState::unknown();
  struct Case {
    const char* name;
    RemoteConnectionSnapshot snapshot;
    const char* key;
  };
  // Folding: any active source gives connected, and all inactive gives waiting. An unknown source
  // with none active gives unavailable.
  const Case cases[] = {
      {"two active",
       {RemoteSourceState::active(1), RemoteSourceState::active(1), {inactive}},
       "remote.connected"},
      {"all inactive", {inactive, inactive, {inactive, inactive}}, "remote.waiting"},
      {"one unknown, none active", {inactive, unknown, {inactive}}, "remote.unavailable"},
  };
  showGeneral();
  click("remoteSwitch");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fed straight to the adapter, bypassing the model, so only the folding is tested.
    state().showRemoteSnapshot(c.snapshot);
    settle();
    EXPECT_EQ(text("remoteStatus"), tr(c.key));
  }
}

TEST_F(GeneralSettingsTest, TheConnectionStatusFollowsTheSnapshotsTheModelPublishes) {
  struct Case {
    const char* name;
    RemoteSourceState splashtop;
    RemoteSourceState rustDesk;
    const char* key;
  };
  const Case cases[] = {
      {"a connection", RemoteSourceState::active(1), RemoteSourceState::inactive(), "remote.connected"},
      {"no connection", RemoteSourceState::inactive(), RemoteSourceState::inactive(), "remote.waiting"},
      {"an unverifiable source", RemoteSourceState::inactive(), RemoteSourceState::unknown(),
       "remote.unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The monitor of the last model reads the platform that is replaced here.
    closeWindow();
    destroy();
    remote.emplace();
    remote->splashtop = c.splashtop;
    remote->rustDesk = c.rustDesk;
    showGeneral();
    click("remoteSwitch");
    // Before the first poll the snapshot is unknown, which reads as unavailable.
    EXPECT_EQ(text("remoteStatus"), tr("remote.unavailable")) << "nothing observed yet";

    // The first poll runs on the worker queue and is published on the main thread.
    started();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (model->remoteObservation().snapshot() == RemoteConnectionSnapshot::unknown() &&
           std::chrono::steady_clock::now() < deadline) {
      // The 50 ms timer wakes the waiting event loop at least that often, so the loop re-checks
      // the snapshot even when nothing else arrives. After 10 real seconds it gives up, and the
      // ASSERT reports it.
      QTimer::singleShot(std::chrono::milliseconds(50), QCoreApplication::instance(), [] {});
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    settle();
    ASSERT_NE(model->remoteObservation().snapshot(), RemoteConnectionSnapshot::unknown());
    EXPECT_EQ(text("remoteStatus"), tr(c.key));

    // A new page starts from the model's latest snapshot.
    show(true, QSize(640, 2000));
    EXPECT_EQ(text("remoteStatus"), tr(c.key));
  }
}

TEST_F(GeneralSettingsTest, TheInterfacePreviewSaysSoInsteadOfAConnectionStatus) {
  preview = true;
  // The preview runs with a simulated login item, so its note shows as well.
  simulated = true;
  showGeneral();
  EXPECT_TRUE(shows("loginSimulationNote"));
  click("remoteSwitch");
  EXPECT_EQ(text("remoteStatus"), tr("remote.preview"));
}

TEST_F(GeneralSettingsTest, TheLanguageMenuOffersTheSystemThenEveryLanguageAndRelabelsTheWindow) {
  showGeneral();
  // The system setting comes first, then every language offered.
  EXPECT_EQ(menuOptions("languageMenu"),
            (std::vector<std::string>{tr("settings.system"), tr("language.de"), tr("language.en")}));
  EXPECT_EQ(menuValue("languageMenu"), tr("settings.system"));

  choose("languageMenu", tr("language.de"));
  EXPECT_EQ(model->language(), AppLanguage::localized("de"));
  EXPECT_EQ(defaults->string("appLanguage"), "de");
  // Once German is chosen, the menu's own value and the window's texts are in German; the card
  // title checks a label outside the menu.
  EXPECT_EQ(menuValue("languageMenu"), "Deutsch");
  EXPECT_TRUE(showsText("Sprache"));
  EXPECT_FALSE(showsText("Language"));
  EXPECT_EQ(item("startupCard")->findChild<QQuickItem*>("cardTitle")->property("text").toString(), "Start");
}

TEST_F(GeneralSettingsTest, ALanguageNoLongerOfferedShowsTheLanguageTheInterfaceFellBackTo) {
  showGeneral();
  model->setLanguage(AppLanguage::localized("fr"));
  settle();
  // French is not offered, so the interface falls back to English and the menu shows English
  // rather than the stored choice.
  ASSERT_EQ(model->copy().locale(), "en");
  EXPECT_EQ(menuValue("languageMenu"), tr("language.en"));
}

TEST_F(GeneralSettingsTest, TheAppearanceMenuStoresTheChoiceAndTheWindowsColourSchemeFollows) {
  showGeneral();
  EXPECT_EQ(menuOptions("appearanceMenu"),
            (std::vector<std::string>{tr("settings.system"), tr("settings.light"), tr("settings.dark")}));
  const struct {
    const char* key;
    AppAppearance appearance;
    const char* stored;
    const char* scheme;
  } cases[] = {
      {"settings.dark", AppAppearance::dark, "dark", "dark"},
      {"settings.light", AppAppearance::light, "light", "light"},
      {"settings.system", AppAppearance::system, "system", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    choose("appearanceMenu", tr(c.key));
    EXPECT_EQ(model->appearance(), c.appearance);
    EXPECT_EQ(defaults->string("appAppearance"), c.stored);
    // The stored value and the window's colour scheme are checked separately; the system choice
    // stores "system" but sets no named scheme.
    EXPECT_EQ(model->property("colorScheme").toString().toStdString(), c.scheme);
    EXPECT_EQ(menuValue("appearanceMenu"), tr(c.key));
  }
}

TEST_F(GeneralSettingsTest, TheUpdateAndPrivacyCardsShowWhatTheServicesCanDo) {
  struct Case {
    const char* name;
    PlistEntries entries;
    bool preview;
    bool withEngine;
    bool analytics;
    bool updatesAvailable;
    std::vector<std::string> channelKeys;  // empty: no channel row
    const char* channelNote;
    const char* messageKey;  // nullptr: no message of the service
  };
  const Case cases[] = {
      {"release with its engine and analytics",
       configuredBuild("stable"),
       false,
       true,
       true,
       true,
       {"update.channel.stable", "update.channel.beta"},
       "update.channelNotice",
       nullptr},
      {"development build",
       configuredBuild("dev"),
       false,
       true,
       false,
       true,
       {"update.channel.dev"},
       "update.devChannelNotice",
       nullptr},
      {"release whose engine is missing",
       configuredBuild("stable"),
       false,
       false,
       false,
       false,
       {"update.channel.stable", "update.channel.beta"},
       "update.channelNotice",
       "update.unavailable"},
      {"no update configuration", {}, false, true, true, false, {}, nullptr, nullptr},
      // The preview's service says "settings.updateUnavailable" itself; the page says it once.
      {"interface preview", configuredBuild("stable"), true, true, false, false, {}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh engine per case, so engine.made cannot point at the engine of an earlier case.
    engine = {};
    updateEntries = c.entries;
    preview = c.preview;
    withEngine = c.withEngine;
    analytics = c.analytics;
    showGeneral();

    ASSERT_TRUE(shows("updatesCard"));
    // The switch, the check button and the channel menu are all enabled or disabled together with
    // update availability.
    EXPECT_EQ(enabled("autoUpdatesSwitch"), c.updatesAvailable);
    EXPECT_EQ(enabled("checkUpdatesButton"), c.updatesAvailable);
    EXPECT_EQ(shows("updateChannelMenu"), !c.channelKeys.empty());
    if (!c.channelKeys.empty()) {
      std::vector<std::string> options;
      for (const auto& key : c.channelKeys) {
        options.push_back(tr(key));
      }
      EXPECT_EQ(menuOptions("updateChannelMenu"), options);
      EXPECT_EQ(menuValue("updateChannelMenu"), options.front());
      EXPECT_EQ(enabled("updateChannelMenu"), c.updatesAvailable);
    }
    EXPECT_EQ(shows("updateChannelNote"), c.channelNote != nullptr);
    if (c.channelNote) {
      EXPECT_EQ(text("updateChannelNote"), tr(c.channelNote));
    }
    EXPECT_EQ(text("updateRestoreNote"), tr("update.restoreNotice"));
    EXPECT_EQ(shows("updateMessage"), c.messageKey != nullptr);
    if (c.messageKey) {
      EXPECT_EQ(text("updateMessage"), tr(c.messageKey));
    }
    // The unavailable text appears exactly once when updates are unavailable. This includes the
    // preview, whose service says it itself.
    EXPECT_EQ(countText(tr("settings.updateUnavailable")), c.updatesAvailable ? 0 : 1);

    ASSERT_TRUE(shows("privacyCard"));
    EXPECT_EQ(enabled("telemetrySwitch"), c.analytics);
    EXPECT_EQ(shows("telemetryUnavailableNote"), !c.analytics);
    EXPECT_TRUE(showsText(tr("settings.telemetryNotice")));
  }
  for (const char* key : {"settings.updates", "settings.autoUpdates", "settings.updateChannel",
                          "settings.checkUpdates", "settings.telemetryUnavailable"}) {
    // Guards against a key that tr() hands back unchanged, since the page would then show the raw
    // key.
    EXPECT_NE(tr(key), key) << "the texts have " << key;
  }
}

TEST_F(GeneralSettingsTest, TheUpdateAndPrivacyRowsWriteThroughTheModelsServices) {
  updateEntries = configuredBuild("stable");
  analytics = true;
  showGeneral();
  // The engine is made at build; its recorded calls are cleared so only the clicks below are
  // compared.
  ASSERT_NE(engine.made, nullptr);
  engine.made->calls.clear();

  click("autoUpdatesSwitch");
  EXPECT_TRUE(model->automaticallyChecksForUpdates());
  EXPECT_TRUE(switchOn("autoUpdatesSwitch"));
  choose("updateChannelMenu", tr("update.channel.beta"));
  EXPECT_EQ(channelStore->string("updateChannel"), "beta");
  EXPECT_EQ(menuValue("updateChannelMenu"), tr("update.channel.beta"));
  EXPECT_EQ(text("updateChannelNote"), tr("update.channelNotice"));
  click("checkUpdatesButton");
  // One call per click in click order. Enabling also resets the update cycle before the manual
  // check.
  EXPECT_EQ(engine.made->calls, (std::vector<std::string>{"setAutomaticallyChecksForUpdates true",
                                                          "resetUpdateCycle", "checkForUpdates"}));
  // The engine's own windows change the setting too; the switch follows.
  engine.made->changeSetting(false);
  settle();
  EXPECT_FALSE(switchOn("autoUpdatesSwitch"));

  // Drains earlier telemetry calls, so only the start caused by the switch is compared.
  telemetryClient->take();
  click("telemetrySwitch");
  EXPECT_TRUE(model->sharesAnonymousUsageData());
  EXPECT_EQ(defaults->boolean("shareAnonymousUsageData"), true);
  EXPECT_TRUE(switchOn("telemetrySwitch"));
  // Turning sharing on starts the client with the configured identifier.
  EXPECT_EQ(telemetryClient->take(),
            std::vector<std::string>{"start 6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B test"});
  click("telemetrySwitch");
  EXPECT_FALSE(model->sharesAnonymousUsageData());
  EXPECT_FALSE(switchOn("telemetrySwitch"));
}

TEST_F(GeneralSettingsTest, AnUnavailableServiceIgnoresClicksOnItsRows) {
  updateEntries = configuredBuild("stable");
  withEngine = false;
  showGeneral();
  // With no engine and no analytics, clicks on the disabled rows change neither the model nor the
  // switches.
  click("autoUpdatesSwitch");
  click("checkUpdatesButton");
  click("telemetrySwitch");
  EXPECT_FALSE(model->automaticallyChecksForUpdates());
  EXPECT_FALSE(switchOn("autoUpdatesSwitch"));
  EXPECT_FALSE(model->sharesAnonymousUsageData());
  EXPECT_FALSE(switchOn("telemetrySwitch"));
}

TEST_F(GeneralSettingsTest, ThePrivacyLinkNeedsAnAddress) {
  showGeneral();
  EXPECT_FALSE(shows("privacyLink"));

  privacyURLs = std::map<std::string, URL>{{"en", *URL::parse("https://example.invalid/privacy")}};
  // A second build with the address set, since privacyURLs is read only when a model is built.
  showGeneral();
  ASSERT_TRUE(shows("privacyLink"));
  click("privacyLink");
  EXPECT_EQ(desktop->addresses, std::vector<std::string>{"https://example.invalid/privacy"});
}

// A privacy policy the desktop cannot open is said under its button, with the address to copy.
TEST_F(GeneralSettingsTest, APrivacyLinkThatCannotOpenSaysSoAndOffersItsAddress) {
  privacyURLs = std::map<std::string, URL>{{"en", *URL::parse("https://example.invalid/privacy")}};
  showGeneral();
  EXPECT_FALSE(shows("privacyLinkFailed"));
  desktop->opens = false;
  click("privacyLink");
  ASSERT_TRUE(shows("privacyLinkFailed"));
  EXPECT_EQ(text("linkFailedText"), tr("link.openFailed"));
  EXPECT_EQ(text("linkFailedAddress"), "https://example.invalid/privacy");
  click("copyLinkAddress");
  // The copy button puts the address on the system clipboard and then changes its own label.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "https://example.invalid/privacy");
  EXPECT_EQ(item("copyLinkAddress")->property("text").toString().toStdString(), tr("link.copied"));

  // Opened on a later try, the notice goes.
  desktop->opens = true;
  // A later successful open hides the notice again.
  click("privacyLink");
  EXPECT_FALSE(shows("privacyLinkFailed"));
}

// A check the user started ends in words on the page: up to date with the running version, or the
// failure with a button that checks again.
TEST_F(GeneralSettingsTest, ACheckForUpdatesAlwaysAnswersOnThePage) {
  updateEntries = configuredBuild("stable");
  const auto parts = adjustParts;
  // Wraps the fixture's adjustment instead of replacing it, so every other part stays and only the
  // version is added.
  adjustParts = [parts](AppModel::Parts& p) {
    parts(p);
    p.shortVersion = "1.4.2";
  };
  showGeneral();
  ASSERT_NE(engine.made, nullptr);
  EXPECT_FALSE(shows("updateMessage"));
  EXPECT_FALSE(shows("retryUpdateCheck"));
  engine.made->calls.clear();

  click("checkUpdatesButton");
  // The feed address is handed over before the cycle ends. Finishing a user-started check with no
  // error gives the up-to-date text with the version filled in through arg().
  engine.made->delegate.feedAddress();
  engine.made->delegate.cycleFinished(platform::UpdateCheckKind::userInitiated, std::nullopt);
  settle();
  ASSERT_TRUE(shows("updateMessage"));
  EXPECT_EQ(text("updateMessage"), QString::fromStdString(tr("update.upToDate")).arg("1.4.2").toStdString());
  EXPECT_NE(text("updateMessage").find("1.4.2"), std::string::npos);
  EXPECT_FALSE(shows("retryUpdateCheck"));

  engine.made->delegate.feedAddress();
  // An error ends the user-started check with the failure text and a retry button; the error's own
  // text is not compared.
  engine.made->delegate.cycleFinished(platform::UpdateCheckKind::userInitiated,
                                      platform::UpdaterError("Host updates.korvanite.io not found"));
  settle();
  EXPECT_EQ(text("updateMessage"), tr("update.checkFailed"));
  ASSERT_TRUE(shows("retryUpdateCheck"));
  EXPECT_EQ(item("retryUpdateCheck")->property("text").toString().toStdString(), tr("action.retry"));
  click("retryUpdateCheck");
  // Calls were cleared after the build, so there are exactly two checks: the button's and the
  // retry's.
  EXPECT_EQ(engine.made->calls, (std::vector<std::string>{"checkForUpdates", "checkForUpdates"}));
}

TEST_F(GeneralSettingsTest, ASettingThatCannotBeStoredSaysSo) {
  testsupport::TemporaryFolder folder;
  const auto store = platform::UserDefaults::openUnshared(folder.path() / "defaults", "settings");
  // Captures the store by reference; the store must live until the model built over it is gone.
  adjustParts = [&](AppModel::Parts& parts) { parts.defaults = store.get(); };
  showGeneral();
  EXPECT_FALSE(shows("saveFailedNote"));
  // A plain file took the place of the store's folder: every write fails.
  std::filesystem::remove_all(folder.path() / "defaults");
  // A file where the store keeps its folder makes the write from the next switch click fail.
  std::ofstream(folder.path() / "defaults") << "in the way";
  click("launchSwitch");
  ASSERT_TRUE(shows("saveFailedNote"));
  EXPECT_EQ(text("saveFailedNote"), tr("settings.saveFailed"));

  // With the file gone, the next write succeeds and the note goes.
  std::filesystem::remove(folder.path() / "defaults");
  click("launchSwitch");
  EXPECT_FALSE(shows("saveFailedNote"));
  // The model lets go of the store before the store goes.
  adjustParts = {};
  build();
}

}  // namespace
}  // namespace korvanite::testing
