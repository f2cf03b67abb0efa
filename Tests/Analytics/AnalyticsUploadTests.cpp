// Usage analytics end to end: the analytics service and the application's upload client against an
// HTTPS server on the loopback interface that counts what arrives.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Json/StrictJson.h"
#include "Sources/AppServices/Analytics/TelemetryService.h"
#include "Sources/AppServices/Analytics/TelemetryUploadClient.h"
#include "Tests/Analytics/LoopbackIngest.h"
#include "Tests/AppServices/ServiceTestSupport.h"
#include "Tests/DisplayCore/QtTestLoop.h"

namespace korvanite {
namespace {

using platform::json::Json;
using testing::waitUntil;

// The app identifier the service is configured with; every received signal must carry it as
// "appID".
const TelemetryConfiguration kConfiguration{"6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B", false};
// An activation for model "pro" at size roomy; it arrives as "Korvanite.Display.activated" with
// exactly those two parameters.
const DisplayEvent kActivated =
    DisplayEvent::activationFinished({"pro", DisplaySize::roomy}, true, std::nullopt);

class AnalyticsUploadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }

  // The client is made before the service; it trusts the loopback server's certificate through
  // clientConfiguration, and every wait is zero.
  void SetUp() override {
    platform::AnalyticsHost host;
    host.defaults = defaults.get();
    host.appVersion = "1.2.3";
    host.ingestAddress = server.address();
    host.timing = {std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
    client = std::make_shared<TelemetryUploadClient>(server.clientConfiguration(), host);
  }

  // The launch of the application: the service is built, then launching has finished.
  void launch() {
    service =
        std::make_unique<TelemetryService>(*defaults, kConfiguration, testing::serviceCatalog(), client);
    service->appLaunched();
  }

  // Every signal that arrived, by request.
  std::vector<std::vector<Json>> arrived() const {
    std::vector<std::vector<Json>> result;
    for (const auto& request : server.requests()) {
      std::vector<Json> received;
      for (const auto& signal : platform::json::parse(request.body.toStdString())) {
        received.push_back(signal);
      }
      result.push_back(received);
    }
    return result;
  }

  std::vector<std::string> arrivedNames() const {
    std::vector<std::string> names;
    for (const auto& request : arrived()) {
      for (const auto& signal : request) {
        names.push_back(signal.at("signal").get<std::string>());
      }
    }
    return names;
  }

  testing::LoopbackIngest server;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<TelemetryUploadClient> client;
  std::unique_ptr<TelemetryService> service;
};

TEST_F(AnalyticsUploadTest, WithoutConsentNothingLeavesTheMachine) {
  launch();
  service->record(kActivated);
  service->record(
      DisplayEvent::restorationFinished(true, DisplayEvent::RestorationSource::switchOff, std::nullopt));
  testing::settle();
  EXPECT_EQ(client->library(), nullptr) << "the analytics library is not even made";
  EXPECT_FALSE(client->gateIsOpen());
  // Not even an installation identifier is stored while consent is missing.
  EXPECT_FALSE(defaults->contains("analyticsInstallationID"));

  // Agreeing now sends only what happens from now on: the first request holds the new signal alone.
  service->setEnabled(true);
  service->record(DisplayEvent::selectionSaved({"air", DisplaySize::dense}));
  // The launch signal and the two events recorded without consent are not sent, not even in this
  // first request.
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
  testing::settle();
  // A single connection carried the single request.
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(arrivedNames(), std::vector<std::string>{"Korvanite.Selection.saved"});
}

TEST_F(AnalyticsUploadTest, WithConsentTheSignalsArriveWithTheDocumentedFieldsOnly) {
  defaults->set("shareAnonymousUsageData", true);
  launch();
  service->record(kActivated);
  // Two signals, the launch and the activation; they may come in one request or several, which is
  // why they are gathered across requests below.
  ASSERT_TRUE(waitUntil([&] { return arrivedNames().size() == 2; }));

  const auto& request = server.requests().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/v1/signals");
  EXPECT_EQ(request.headers.at("content-type"), "application/json");
  EXPECT_FALSE(request.headers.contains("cookie"));
  EXPECT_FALSE(request.headers.contains("authorization"));

  // value_or lets the test reach the UUID check instead of failing on a missing key.
  const std::string installation = defaults->string("analyticsInstallationID").value_or("");
  ASSERT_TRUE(platform::UUID::parse(installation));
  std::set<std::string> sessions;
  std::vector<Json> received;
  for (const auto& batch : arrived()) {
    received.insert(received.end(), batch.begin(), batch.end());
  }
  // Every signal must have exactly these seven keys, no more and no fewer.
  const std::set<std::string> documented{"appID",      "installationID", "sessionID", "signal",
                                         "parameters", "appVersion",     "testMode"};
  for (const auto& signal : received) {
    std::set<std::string> keys;
    for (const auto& [key, value] : signal.items()) {
      keys.insert(key);
    }
    EXPECT_EQ(keys, documented);
    EXPECT_EQ(signal.at("appID"), kConfiguration.appID);
    EXPECT_EQ(signal.at("installationID"), installation);
    EXPECT_EQ(signal.at("appVersion"), "1.2.3");
    EXPECT_EQ(signal.at("testMode"), false);
    sessions.insert(signal.at("sessionID").get<std::string>());
  }
  // Both signals share one session identifier, a UUID distinct from the installation identifier.
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(platform::UUID::parse(*sessions.begin()));
  EXPECT_NE(*sessions.begin(), installation);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].at("signal"), "Korvanite.App.launched");
  EXPECT_EQ(received[0].at("parameters"), Json::object());
  EXPECT_EQ(received[1].at("signal"), "Korvanite.Display.activated");
  EXPECT_EQ(received[1].at("parameters"), Json::parse(R"({"displaySize":"roomy","iPadModel":"pro"})"));
}

TEST_F(AnalyticsUploadTest, RevokingAbortsTheRunningUploadAndLaterEventsSendNothing) {
  defaults->set("shareAnonymousUsageData", true);
  // The server keeps the first request open without answering, so revoking happens while an upload
  // is running.
  server.setHolding(true);
  launch();
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));

  service->setEnabled(false);
  EXPECT_FALSE(client->gateIsOpen());
  ASSERT_TRUE(waitUntil([&] { return server.abortedHeld() == 1; })) << "the held upload is aborted";

  // A launch and an event while revoked leave nothing queued.
  service->appLaunched();
  service->record(kActivated);
  testing::settle();
  // The library exists, made while consent was given at launch, and holds nothing.
  EXPECT_EQ(client->library()->queuedSignals(), 0u);

  // Agreeing again: what happened in between is gone, only the new signal arrives.
  server.setHolding(false);
  service->setEnabled(true);
  service->record(DisplayEvent::selectionSaved({"air", DisplaySize::native}));
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2; }));
  testing::settle();
  EXPECT_EQ(server.requests().size(), 2u);
  // The first name comes from the request the server recorded before it was aborted; the selection
  // came in the second request, with nothing from the revoked period.
  EXPECT_EQ(arrivedNames(),
            (std::vector<std::string>{"Korvanite.App.launched", "Korvanite.Selection.saved"}));
}

TEST_F(AnalyticsUploadTest, AServerWithAnotherCertificateGetsNothingAndTheSignalsWait) {
  // A second loopback server, whose certificate the client is not given.
  testing::LoopbackIngest stranger;
  platform::AnalyticsHost host;
  host.defaults = defaults.get();
  host.ingestAddress = stranger.address();
  // Only the first wait is zero here; the other two are an hour, unlike the all-zero timing of
  // SetUp.
  host.timing = {std::chrono::milliseconds(0), std::chrono::hours(1), std::chrono::hours(1)};
  // Trusts the first server only.
  client = std::make_shared<TelemetryUploadClient>(server.clientConfiguration(), host);
  defaults->set("shareAnonymousUsageData", true);
  launch();
  service->record(kActivated);
  // The client connects but sends no request, so the launch and activation signals both stay
  // queued.
  ASSERT_TRUE(waitUntil([&] { return stranger.connections() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return client->library()->queuedSignals() == 2; }))
      << "the refused batch is kept for a later try";
  EXPECT_TRUE(stranger.requests().empty());
}

}  // namespace
}  // namespace korvanite
