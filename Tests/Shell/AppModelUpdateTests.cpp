// The application model's update pieces: which update service each kind of run gets, what the general
// settings page reads and writes through the model's "updateService" object, and a model that goes while a
// restore for an install is still running.

#include <gtest/gtest.h>

#include <QStringList>
#include <QVariant>
#include <memory>
#include <string>

#include "Sources/AppServices/Updates/UpdateService.h"
#include "Tests/AppServices/Updates/UpdateTestSupport.h"
#include "Tests/Shell/ShellTestSupport.h"

namespace korvanite {
namespace {

using testing::configuredBuild;

// Builds models whose update parts come from the given plist entries, the scripted engine and a
// channel store in memory.
class AppModelUpdateTest : public testing::ModelStage {
 protected:
  // A model whose Info.plist holds entries and whose engine is the scripted one (none when asked).
  void buildWith(const testing::PlistEntries& entries, bool preview = false, bool withEngine = true) {
    // Captures the arguments by value so build applies them to the Parts as the model is made.
    adjustParts = [this, entries, preview, withEngine](AppModel::Parts& parts) {
      parts.isUIPreview = preview;
      parts.updateInfo = testing::plist(entries);
      if (withEngine) {
        // Without the factory no engine is made, which the case without an engine counts as zero
        // creations.
        parts.updaterFactory = engine.factory();
      }
      // The channel is kept in channelStore, which is why selecting beta shows up there under
      // "updateChannel".
      parts.updateChannelSources = {channelStore.get(), &table.bundle()};
    };
    build();
  }
  // Reads a property of the QObject the model exposes as "updateService", the path the settings
  // page uses.
  QVariant updates(const char* name) const {
    return model->property("updateService").value<QObject*>()->property(name);
  }
  void setUpdates(const char* name, const QVariant& value) {
    model->property("updateService").value<QObject*>()->setProperty(name, value);
  }

  testing::ChannelTable table;
  std::unique_ptr<platform::UserDefaults> channelStore = platform::UserDefaults::inMemory();
  testing::ScriptedEngine engine;
};

TEST_F(AppModelUpdateTest, EachKindOfRunGetsItsUpdateService) {
  struct Case {
    std::string what;
    testing::PlistEntries entries;
    bool preview;
    bool withEngine;
    bool available;
    QString messageKey;
    QStringList channels;
    int engines;
  };
  // Only the release with its engine is available; without an engine it reports update.unavailable
  // yet lists channels; the preview creates no engine and reports settings.updateUnavailable;
  // stable is selected in every case.
  const std::vector<Case> cases = {
      {"release with its engine", configuredBuild("stable"), false, true, true, "", {"stable", "beta"}, 1},
      {"release without an engine",
       configuredBuild("stable"),
       false,
       false,
       false,
       "update.unavailable",
       {"stable", "beta"},
       0},
      {"no update configuration", {}, false, true, false, "", {}, 0},
      {"interface preview",
       configuredBuild("stable"),
       true,
       true,
       false,
       "settings.updateUnavailable",
       {},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Resets the engine so each case counts only its own creations.
    engine = {};
    buildWith(c.entries, c.preview, c.withEngine);
    EXPECT_EQ(model->updateService().isAvailable(), c.available);
    EXPECT_EQ(updates("isAvailable").toBool(), c.available);
    EXPECT_EQ(updates("messageKey").toString(), c.messageKey);
    EXPECT_EQ(updates("availableChannels").toStringList(), c.channels);
    EXPECT_EQ(updates("selectedChannel").toString(), "stable");
    EXPECT_EQ(engine.creations, c.engines);
  }
}

TEST_F(AppModelUpdateTest, TheSettingsPageChangesTheEngineThroughTheModel) {
  buildWith(configuredBuild("stable"));
  ASSERT_NE(engine.made, nullptr);
  // Clears the calls made while the engine was set up so only the page's calls are compared.
  engine.made->calls.clear();
  setUpdates("automaticallyChecksForUpdates", true);
  EXPECT_TRUE(model->automaticallyChecksForUpdates());
  EXPECT_TRUE(updates("automaticallyChecksForUpdates").toBool());
  setUpdates("selectedChannel", "beta");
  EXPECT_EQ(updates("selectedChannel").toString(), "beta");
  EXPECT_EQ(channelStore->string("updateChannel"), "beta");
  // The expected list holds the automatic-check setting, resetUpdateCycle, then checkForUpdates;
  // the channel change adds no engine call.
  QMetaObject::invokeMethod(model->property("updateService").value<QObject*>(), "checkForUpdates");
  EXPECT_EQ(engine.made->calls, (std::vector<std::string>{"setAutomaticallyChecksForUpdates true",
                                                          "resetUpdateCycle", "checkForUpdates"}));
}

TEST_F(AppModelUpdateTest, TheInstallRestoresTheDisplayAndBlocksItUnderTheLease) {
  buildWith(configuredBuild("stable"));
  switchedOn();
  auto& delegate = engine.made->delegate;
  // The delegate is let to proceed, then told the user chose to install the downloaded item, which
  // starts restoring the display.
  delegate.mayProceed(testing::item("300"), platform::UpdateCheckKind::userInitiated);
  delegate.userMadeChoice(platform::UpdateChoice::install, testing::item("300"),
                          platform::UpdateStage::downloaded);
  testing::settle();
  EXPECT_EQ(updates("messageKey").toString(), "update.restoring");
  // Answering the stop ends the restore: the display is off, the service asks for a retry,
  // activation is blocked for maintenance and relaunch is allowed.
  answer("stop");
  EXPECT_FALSE(model->displayIsOn());
  EXPECT_EQ(updates("messageKey").toString(), "update.readyRetry");
  EXPECT_EQ(model->blockReason(), DisplayActivationBlockReason::maintenance);
  EXPECT_TRUE(delegate.mayRelaunch());
}

TEST_F(AppModelUpdateTest, AModelThatGoesWhileTheDisplayIsRestoredForAnInstallLeavesNothingBehind) {
  buildWith(configuredBuild("stable"));
  switchedOn();
  auto& delegate = engine.made->delegate;
  delegate.mayProceed(testing::item("300"), platform::UpdateCheckKind::userInitiated);
  delegate.userMadeChoice(platform::UpdateChoice::install, testing::item("300"),
                          platform::UpdateStage::downloaded);
  testing::settle();
  // The stop is still unanswered when the model is destroyed.
  ASSERT_EQ(backend->oldestOpenCall(), "stop");
  // The controller goes with the model and ends the restore; nothing of the update pieces is touched.
  model.reset();
  // Settling runs what the destruction queued; the test passes if nothing fails there.
  testing::settle();
}

}  // namespace
}  // namespace korvanite
