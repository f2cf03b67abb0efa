// The application model's part in usage analytics: the opt-in the windows bind to, and every display
// event of the controller passed on to the analytics service.
#include <gtest/gtest.h>

#include <QVariant>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Tests/Analytics/RecordingTelemetryClient.h"
#include "Tests/Shell/ShellTestSupport.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::testing {
namespace {

// The configuration every test's model is built with; its identifier and test flag come back from
// the recording client as the line "start 6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B test".
const TelemetryConfiguration kConfiguration{"6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B", true};

class AppModelTelemetryTest : public ModelStage {
 protected:
  void SetUp() override {
    // SetUp installs this parts hook before calling build(), so the model is made with the
    // configuration and the recording client; a test can replace the hook and build again.
    adjustParts = [this](AppModel::Parts& parts) {
      parts.telemetryConfiguration = kConfiguration;
      parts.telemetryClient = client;
    };
    build();
  }

  // The same client object is handed to the model through the parts, so take() returns the calls
  // the model's service made.
  std::shared_ptr<RecordingTelemetryClient> client = std::make_shared<RecordingTelemetryClient>();
};

TEST_F(AppModelTelemetryTest, TheOptInIsTheServicesAndWritesThroughIt) {
  EXPECT_EQ(model->property("telemetryAvailable"), QVariant(true));
  EXPECT_EQ(model->property("sharesAnonymousUsageData"), QVariant(false));
  int changes = 0;
  QObject::connect(model.get(), &AppModel::sharesAnonymousUsageDataChanged, [&] { ++changes; });

  // Writing through the Qt property system takes the same path a window binding would; one write
  // stores the key, starts the client once and emits one change.
  ASSERT_TRUE(model->setProperty("sharesAnonymousUsageData", true));
  EXPECT_TRUE(model->telemetry().isEnabled());
  EXPECT_EQ(defaults->boolean("shareAnonymousUsageData"), true);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(client->take(), std::vector<std::string>{"start 6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B test"});

  model->setSharesAnonymousUsageData(true);
  EXPECT_EQ(changes, 1) << "an unchanged value notifies nobody";
  // Switching off through the service, not the model, still changes the model's property and emits
  // its signal, so the model shows the service's state rather than a copy of its own.
  model->telemetry().setEnabled(false);
  EXPECT_EQ(model->property("sharesAnonymousUsageData"), QVariant(false));
  EXPECT_EQ(changes, 2);
}

TEST_F(AppModelTelemetryTest, EveryDisplayEventReachesTheService) {
  model->setSharesAnonymousUsageData(true);
  // Drops the start line the opt-in produced, so only the display signal is compared.
  client->take();
  switchedOn();
  EXPECT_EQ(client->take(),
            std::vector<std::string>{"signal Korvanite.Display.activated displaySize=roomy iPadModel=pro"});

  // The off request is answered with "stop"; the restoration that follows reaches the client as a
  // switchOff signal.
  launch("off", model->setDisplayEnabled(false));
  answer("stop");
  EXPECT_EQ(client->take(), std::vector<std::string>{"signal Korvanite.Display.restored source=switchOff"});
}

TEST_F(AppModelTelemetryTest, WithoutAClientAnalyticsIsUnavailable) {
  // This hook leaves telemetryClient unset, and building again replaces the model made in SetUp.
  adjustParts = [](AppModel::Parts& parts) { parts.telemetryConfiguration = kConfiguration; };
  build();
  EXPECT_EQ(model->property("telemetryAvailable"), QVariant(false));
  model->setSharesAnonymousUsageData(true);
  EXPECT_TRUE(model->sharesAnonymousUsageData()) << "the choice is still kept";
}

TEST_F(AppModelTelemetryTest, ASwitchChoiceThatCannotBeStoredShowsTheStoredOneAgain) {
  testsupport::TemporaryFolder folder;
  auto stored = platform::UserDefaults::openUnshared(folder.path(), "model");
  adjustParts = [&](AppModel::Parts& parts) {
    parts.defaults = stored.get();
    parts.telemetryConfiguration = kConfiguration;
    parts.telemetryClient = client;
  };
  build();
  int changes = 0;
  QObject::connect(model.get(), &AppModel::sharesAnonymousUsageDataChanged, [&] { ++changes; });
  // A folder put where the store's file belongs, so the next write to the store fails.
  std::filesystem::create_directories(folder.path() / "model.json" / "blocker");

  ASSERT_TRUE(model->setProperty("sharesAnonymousUsageData", true));
  // The stored value stays false, yet one change is still emitted, and no start reaches the
  // client.
  EXPECT_EQ(model->property("sharesAnonymousUsageData"), QVariant(false));
  EXPECT_EQ(changes, 1) << "the switch is told to read the stored value again";
  EXPECT_EQ(client->take(), std::vector<std::string>{});
  // The model holds a raw pointer to stored, so it is released here, before stored and folder are
  // destroyed at the end of the test body.
  model.reset();
}

}  // namespace
}  // namespace korvanite::testing
