// The user's opt-in and the signals it allows, over a client that writes down its calls.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Sources/AppServices/Analytics/TelemetryService.h"
#include "Tests/Analytics/RecordingTelemetryClient.h"
#include "Tests/AppServices/ServiceTestSupport.h"
#include "Tests/DisplayCore/QtTestLoop.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

using testing::RecordingTelemetryClient;
using Strings = std::vector<std::string>;

// kStart is exactly the line the recording client writes when it is started with kConfiguration.
const TelemetryConfiguration kConfiguration{"6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B", true};
const std::string kStart = "start 6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B test";

class TelemetryServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }

  // Each call makes a new service over the fixture's defaults and client; passing std::nullopt
  // gives an unconfigured service.
  std::unique_ptr<TelemetryService> make(
      std::optional<TelemetryConfiguration> configuration = kConfiguration) {
    return std::make_unique<TelemetryService>(*defaults, std::move(configuration), testing::serviceCatalog(),
                                              client);
  }

  // A fresh in-memory store for each test, so the opt-in always starts unset.
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<RecordingTelemetryClient> client = std::make_shared<RecordingTelemetryClient>();
};

TEST_F(TelemetryServiceTest, StartsOffAndSendsNothingWithoutTheOptIn) {
  const auto service = make();
  EXPECT_TRUE(service->isAvailable());
  EXPECT_FALSE(service->isEnabled());
  service->appLaunched();
  service->record(DisplayEvent::selectionSaved({"pro", DisplaySize::roomy}));
  EXPECT_EQ(client->take(), Strings{});
  // Without an opt-in nothing is written, not even a false.
  EXPECT_FALSE(defaults->contains("shareAnonymousUsageData"));
}

TEST_F(TelemetryServiceTest, AStoredOptInStartsTheClientAtOnce) {
  defaults->set("shareAnonymousUsageData", true);
  const auto service = make();
  EXPECT_TRUE(service->isEnabled());
  service->appLaunched();
  // The stored opt-in was read while the service was constructed: the start line comes before the
  // launch signal, with no setEnabled call between them.
  EXPECT_EQ(client->take(), (Strings{kStart, "signal Korvanite.App.launched"}));
}

TEST_F(TelemetryServiceTest, SetEnabledActsOnlyOnAChangeAndStartsTheClientOnce) {
  const auto service = make();
  int changes = 0;
  QObject::connect(service.get(), &TelemetryService::isEnabledChanged, [&] { ++changes; });

  // Already off, so this call emits nothing and writes nothing.
  service->setEnabled(false);
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(defaults->contains("shareAnonymousUsageData")) << "an unchanged value is not written";

  struct Step {
    bool value;
    int notifications;
    Strings calls;
  };
  const std::vector<Step> steps{
      {true, 1, {kStart}},               // the first opt-in starts the client and sends nothing by itself
      {true, 1, {}},                     // unchanged: nothing
      {false, 2, {"setEnabled false"}},  // opting out switches the started client off
      {true, 3, {"setEnabled true"}},    // and on again, never a second start
  };
  // Each step checks the value, the stored key, the running count of notifications and the client
  // calls made since the previous step.
  for (std::size_t index = 0; index < steps.size(); ++index) {
    SCOPED_TRACE("step " + std::to_string(index));
    service->setEnabled(steps[index].value);
    EXPECT_EQ(service->isEnabled(), steps[index].value);
    EXPECT_EQ(defaults->boolean("shareAnonymousUsageData"), steps[index].value);
    EXPECT_EQ(changes, steps[index].notifications);
    EXPECT_EQ(client->take(), steps[index].calls);
  }
}

TEST_F(TelemetryServiceTest, WithoutConfigurationTheOptInIsKeptButNothingStartsOrSends) {
  const auto service = make(std::nullopt);
  EXPECT_FALSE(service->isAvailable());
  service->setEnabled(true);
  // The choice is still stored and reported even though nothing can be sent.
  EXPECT_TRUE(service->isEnabled());
  EXPECT_EQ(defaults->boolean("shareAnonymousUsageData"), true);
  service->appLaunched();
  service->record(
      DisplayEvent::restorationFinished(true, DisplayEvent::RestorationSource::switchOff, std::nullopt));
  EXPECT_EQ(client->take(), Strings{});
}

TEST_F(TelemetryServiceTest, AnOptInThatCannotBeStoredChangesNothing) {
  testsupport::TemporaryFolder folder;
  auto stored = platform::UserDefaults::openUnshared(folder.path(), "analytics");
  // The store opened under the name "analytics" uses the analytics.json file that the folder below
  // blocks.
  TelemetryService service(*stored, kConfiguration, testing::serviceCatalog(), client);
  int changes = 0;
  QObject::connect(&service, &TelemetryService::isEnabledChanged, [&] { ++changes; });
  // A folder where the suite file belongs: the store cannot replace it.
  std::filesystem::create_directories(folder.path() / "analytics.json" / "blocker");
  // The failed write is thrown out of setEnabled, and the state, the notifications and the client
  // are all left unchanged, so the value is written before anything else happens.
  EXPECT_THROW(service.setEnabled(true), platform::DefaultsError);
  EXPECT_FALSE(service.isEnabled());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(client->take(), Strings{});
}

TEST_F(TelemetryServiceTest, EachDisplayEventHasItsSignal) {
  using Source = DisplayEvent::RestorationSource;
  const DisplayFailure failure{DisplayFailureReason::operationFailed,
                               DisplayFailureDisposition::retryAllowed};
  const DisplayFailure otherSession{DisplayFailureReason::otherSession,
                                    DisplayFailureDisposition::observerMayQuit};
  const DisplaySelection air{"air", DisplaySize::maximum};
  // A model missing from the test catalog; the last rows expect its events to send no signal.
  const DisplaySelection unknown{"ipad-from-elsewhere", DisplaySize::native};
  struct EventCase {
    std::string name;
    DisplayEvent event;
    Strings calls;
  };
  // Parameters appear in key order because the recording client reads them from a std::map; a
  // failure without a value adds no failure parameters.
  const std::vector<EventCase> cases{
      {"selection saved",
       DisplayEvent::selectionSaved({"pro", DisplaySize::roomy}),
       {"signal Korvanite.Selection.saved displaySize=roomy iPadModel=pro"}},
      {"selection failed",
       DisplayEvent::selectionFailed(air, otherSession),
       {"signal Korvanite.Selection.failed displaySize=maximum failureDisposition=observerMayQuit "
        "failureReason=otherSession iPadModel=air"}},
      {"selection failed without failure",
       DisplayEvent::selectionFailed(air, std::nullopt),
       {"signal Korvanite.Selection.failed displaySize=maximum iPadModel=air"}},
      {"activated",
       DisplayEvent::activationFinished({"pro", DisplaySize::dense}, true, std::nullopt),
       {"signal Korvanite.Display.activated displaySize=dense iPadModel=pro"}},
      {"activation failed",
       DisplayEvent::activationFinished({"pro", DisplaySize::native}, false, failure),
       {"signal Korvanite.Display.activationFailed displaySize=native failureDisposition=retryAllowed "
        "failureReason=operationFailed iPadModel=pro"}},
      {"restored",
       DisplayEvent::restorationFinished(true, Source::switchOff, std::nullopt),
       {"signal Korvanite.Display.restored source=switchOff"}},
      {"restoration failed",
       DisplayEvent::restorationFinished(false, Source::failureCleanup, failure),
       {"signal Korvanite.Display.restorationFailed failureDisposition=retryAllowed "
        "failureReason=operationFailed "
        "source=failureCleanup"}},
      {"restored at termination with a failure",
       DisplayEvent::restorationFinished(true, Source::termination,
                                         DisplayFailure{DisplayFailureReason::configurationChanged,
                                                        DisplayFailureDisposition::restorationRequired}),
       {"signal Korvanite.Display.restored failureDisposition=restorationRequired "
        "failureReason=configurationChanged source=termination"}},
      {"model outside the catalog: saved", DisplayEvent::selectionSaved(unknown), {}},
      {"model outside the catalog: failed", DisplayEvent::selectionFailed(unknown, failure), {}},
      {"model outside the catalog: activated",
       DisplayEvent::activationFinished(unknown, true, std::nullopt),
       {}},
  };
  // The opt-in is stored before the service is made, so it starts enabled; the take below drops
  // the start line.
  defaults->set("shareAnonymousUsageData", true);
  const auto service = make();
  client->take();
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    service->record(row.event);
    EXPECT_EQ(client->take(), row.calls);
  }
  // Every restoration source must appear as its raw value in the source parameter, which also
  // covers sources the table does not list.
  for (const auto source : allCases<Source>()) {
    service->record(DisplayEvent::restorationFinished(true, source, std::nullopt));
    EXPECT_EQ(client->take(),
              Strings{"signal Korvanite.Display.restored source=" + std::string(rawValue(source))});
  }
}

}  // namespace
}  // namespace korvanite
