// The update service over a scripted engine: when the engine is created and started, what a build
// without a usable engine reports, the automatic-check setting mirrored from the engine, the channel
// choice that restarts the engine's schedule, and the inert service of the interface preview.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sources/AppServices/Updates/PreviewUpdateService.h"
#include "Sources/AppServices/Updates/UpdateService.h"
#include "Sources/AppServices/Updates/UpdateSettingsAdapter.h"
#include "Tests/AppServices/Updates/UpdateTestSupport.h"

namespace korvanite {
namespace {

namespace keys = platform::updaterinfo;
using testing::configuredBuild;
using testing::PlistEntries;
using testing::ScriptedEngine;

// Adds a channel table, an in-memory store for the channel choice and a scripted engine to the
// shared world; make() builds a fresh service and adapter from given Info.plist entries.
class UpdateServiceTest : public testing::UpdateWorld {
 protected:
  // The adapter goes before the service, and the service before the shared world, because each was
  // built from a reference to the next.
  void TearDown() override {
    adapter.reset();
    service.reset();
    UpdateWorld::TearDown();
  }

  // Resets the adapter before the service for the same reason. Passing withEngine as false gives a
  // default-constructed factory, which stands for a build with no engine.
  void make(const PlistEntries& entries, bool withEngine = true) {
    adapter.reset();
    service.reset();
    service =
        std::make_unique<UpdateService>(*coordinator, testing::plist(entries),
                                        withEngine ? engine.factory() : platform::SoftwareUpdaterFactory(),
                                        UpdateService::ChannelSources{channelStore.get(), &table.bundle()});
    adapter = std::make_unique<UpdateSettingsAdapter>(*service);
  }
  // std::exchange returns the recorded calls and leaves the list empty, so each check sees only
  // calls made since the last. It dereferences engine.made, so it needs an engine that was
  // created.
  std::vector<std::string> engineCalls() { return std::exchange(engine.made->calls, {}); }

  testing::ChannelTable table;
  std::unique_ptr<platform::UserDefaults> channelStore = platform::UserDefaults::inMemory();
  ScriptedEngine engine;
  std::unique_ptr<UpdateService> service;
  std::unique_ptr<UpdateSettingsAdapter> adapter;
};

// Setting automatic installation makes the configuration check fail, so the engine is never
// created and no message is shown. The channel list still comes from the policy, while checking
// and the automatic switch do nothing.
TEST_F(UpdateServiceTest, ABuildThatMayNotUpdateNeverCreatesTheEngine) {
  auto automatic = configuredBuild("stable");
  automatic[std::string(keys::automaticallyInstalls)] = "<true/>";
  make(automatic);
  EXPECT_EQ(engine.creations, 0);
  EXPECT_FALSE(service->isAvailable());
  EXPECT_EQ(service->messageKey(), std::nullopt) << "an incomplete configuration says nothing";
  EXPECT_EQ(service->availableChannels().size(), 2u) << "the channels still come from the policy";
  service->checkForUpdates();
  service->setAutomaticallyChecksForUpdates(true);
  EXPECT_FALSE(service->automaticallyChecksForUpdates());
  EXPECT_EQ(engine.creations, 0);
}

// Missing engine and failed start both report "update.unavailable" through the service and the
// adapter. The automatic switch stays off, and checkForUpdates must still return quietly.
// startError is set anew in each case because the engine object is shared.
TEST_F(UpdateServiceTest, AnEngineThatIsMissingOrFailsToStartMakesUpdatesUnavailable) {
  struct Case {
    std::string what;
    bool withEngine;
    std::optional<std::string> startError;
  };
  const std::vector<Case> cases = {
      {"no engine in this build", false, std::nullopt},
      {"start fails", true, "no network"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine.startError = c.startError;
    make(configuredBuild("stable"), c.withEngine);
    EXPECT_FALSE(service->isAvailable());
    EXPECT_EQ(service->messageKey(), "update.unavailable");
    EXPECT_EQ(adapter->messageKey(), "update.unavailable");
    service->setAutomaticallyChecksForUpdates(true);
    EXPECT_FALSE(service->automaticallyChecksForUpdates()) << "a switch without an engine stays off";
    service->checkForUpdates();
  }
}

// After "start" the service tells the engine to forget its stored feed. A change made through the
// adapter reaches the engine and emits one signal. A change made in the engine appears only after
// the event loop runs. When the engine keeps its own value, the service shows what it reads back
// and still emits, so the switch returns to that value.
TEST_F(UpdateServiceTest, AStartedEngineIsToldToForgetItsStoredFeedAndMirrorsItsSetting) {
  engine.automaticChecks = true;
  make(configuredBuild("stable"));
  ASSERT_NE(engine.made, nullptr);
  EXPECT_EQ(engineCalls(), (std::vector<std::string>{"start", "clearStoredFeedAddress"}));
  EXPECT_TRUE(service->isAvailable());
  EXPECT_EQ(service->messageKey(), std::nullopt);
  EXPECT_TRUE(service->automaticallyChecksForUpdates());

  QSignalSpy changes(adapter.get(), &UpdateSettingsAdapter::automaticallyChecksForUpdatesChanged);
  adapter->setAutomaticallyChecksForUpdates(false);
  EXPECT_EQ(engineCalls(), std::vector<std::string>{"setAutomaticallyChecksForUpdates false"});
  EXPECT_FALSE(service->automaticallyChecksForUpdates());
  EXPECT_EQ(changes.count(), 1);

  // Changed in the engine's own window: the service follows on a later turn of the loop.
  engine.made->changeSetting(true);
  EXPECT_FALSE(service->automaticallyChecksForUpdates());
  // Runs the event loop so the queued change from the engine reaches the service.
  testing::settle();
  EXPECT_TRUE(service->automaticallyChecksForUpdates());
  EXPECT_EQ(changes.count(), 2);

  // The engine keeps its own value: the service shows what the engine reads back.
  engine.made->refusesSettingChanges = true;
  adapter->setAutomaticallyChecksForUpdates(false);
  EXPECT_TRUE(service->automaticallyChecksForUpdates());
  EXPECT_EQ(changes.count(), 3) << "the switch is told to show the engine's value again";

  // The refused set call from above was never drained, so it comes before "checkForUpdates" in the
  // recorded calls.
  adapter->checkForUpdates();
  EXPECT_EQ(engineCalls(),
            (std::vector<std::string>{"setAutomaticallyChecksForUpdates false", "checkForUpdates"}));
}

// Choosing dev, which this build does not offer, changes nothing: no stored choice and no reset of
// the engine's cycle. Choosing beta stores it, calls "resetUpdateCycle", emits once and moves the
// delegate's feed. The unknown "nightly" keeps beta but still emits, so the menu is set back.
TEST_F(UpdateServiceTest, AnOfferedChannelIsStoredAndCheckedSoonAnyOtherChangesNothing) {
  make(configuredBuild("stable"));
  // Drains the start-up calls so only calls caused by the channel choice are checked.
  engineCalls();
  QSignalSpy changes(adapter.get(), &UpdateSettingsAdapter::selectedChannelChanged);
  EXPECT_EQ(adapter->availableChannels(), (QStringList{"stable", "beta"}));
  EXPECT_EQ(adapter->selectedChannel(), "stable");

  service->setSelectedChannel(UpdateChannel::dev);
  EXPECT_EQ(service->selectedChannel(), UpdateChannel::stable);
  EXPECT_TRUE(engineCalls().empty()) << "a refused channel does not reset the cycle";
  EXPECT_FALSE(channelStore->contains("updateChannel"));

  adapter->setSelectedChannel("beta");
  EXPECT_EQ(service->selectedChannel(), UpdateChannel::beta);
  EXPECT_EQ(channelStore->string("updateChannel"), "beta");
  EXPECT_EQ(engineCalls(), std::vector<std::string>{"resetUpdateCycle"});
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(service->delegate().feedAddress(), testing::publishedChannels().at("beta").feed);

  adapter->setSelectedChannel("nightly");
  EXPECT_EQ(adapter->selectedChannel(), "beta");
  EXPECT_EQ(changes.count(), 2) << "the menu is told to show the channel that stays chosen";
  EXPECT_TRUE(engineCalls().empty());
}

// Without the channel entry there is no policy. selectedChannel() reports stable and ignores
// changes, and the delegate offers no feed address. The engine is still started and told to forget
// its stored feed.
TEST_F(UpdateServiceTest, WithoutAPolicyThereAreNoChannelsAndTheEngineUsesItsOwnFeed) {
  auto unnamed = configuredBuild("stable");
  unnamed.erase("KorvaniteUpdateChannel");
  make(unnamed);
  EXPECT_TRUE(service->isAvailable());
  EXPECT_EQ(service->channelPolicy(), nullptr);
  EXPECT_TRUE(service->availableChannels().empty());
  EXPECT_EQ(service->selectedChannel(), UpdateChannel::stable);
  service->setSelectedChannel(UpdateChannel::beta);
  EXPECT_EQ(service->selectedChannel(), UpdateChannel::stable);
  EXPECT_EQ(engine.made->delegate.feedAddress(), std::nullopt);
  EXPECT_EQ(engineCalls(), (std::vector<std::string>{"start", "clearStoredFeedAddress"}));
}

// An install chosen while the display is on shows "update.restoring" until "stop" is answered,
// then "update.readyRetry", with one signal each. The last call ends the attempt the install
// choice opened.
TEST_F(UpdateServiceTest, TheDelegatesMessageReachesTheSettingsPage) {
  make(configuredBuild("stable"));
  QSignalSpy changes(adapter.get(), &UpdateSettingsAdapter::messageKeyChanged);
  switchedOn();
  engine.made->delegate.mayProceed(testing::item("300"), platform::UpdateCheckKind::userInitiated);
  engine.made->delegate.userMadeChoice(platform::UpdateChoice::install, testing::item("300"),
                                       platform::UpdateStage::notDownloaded);
  EXPECT_EQ(adapter->messageKey(), "update.restoring");
  answer("stop");
  EXPECT_EQ(adapter->messageKey(), "update.readyRetry");
  EXPECT_EQ(changes.count(), 2);
  service->delegate().endAttempt();
}

// The preview service reports itself unavailable with "settings.updateUnavailable" and offers no
// channels. It keeps the automatic switch and signals the change, stays on stable when another
// channel is chosen, and does nothing on a check.
TEST_F(UpdateServiceTest, ThePreviewServiceIsUnavailableAndOnlyRemembersItsSwitch) {
  PreviewUpdateService preview;
  UpdateSettingsAdapter view(preview);
  EXPECT_FALSE(view.isAvailable());
  EXPECT_EQ(view.messageKey(), "settings.updateUnavailable");
  EXPECT_TRUE(view.availableChannels().isEmpty());
  QSignalSpy switches(&view, &UpdateSettingsAdapter::automaticallyChecksForUpdatesChanged);
  view.setAutomaticallyChecksForUpdates(true);
  EXPECT_TRUE(view.automaticallyChecksForUpdates());
  EXPECT_EQ(switches.count(), 1);
  view.setSelectedChannel("beta");
  EXPECT_EQ(view.selectedChannel(), "stable");
  view.checkForUpdates();
}

}  // namespace
}  // namespace korvanite
