// The consent gate without a network: what a request meets while the gate is closed or gone, and how
// the upload client switches the gate and the analytics library together.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Sources/AppServices/Analytics/TelemetryConsentProtocol.h"
#include "Sources/AppServices/Analytics/TelemetryConsentTransport.h"
#include "Sources/AppServices/Analytics/TelemetryUploadClient.h"
#include "Tests/AppServices/ServiceTestSupport.h"
#include "Tests/DisplayCore/QtTestLoop.h"

namespace korvanite {
namespace {

using platform::UrlResult;

// Collects the result kinds a session reports, in the order they arrive.
class ConsentGateTest : public ::testing::Test {
 protected:
  // A core application must exist before any test, since results are delivered from the event loop
  // that testing::settle() runs.
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }

  // Posts through the session and records the results it reports.
  std::shared_ptr<platform::UrlSessionTask> post(platform::UrlSession& session) {
    // Posts an empty JSON array; only the kind of each result is kept, never a body.
    return session.post({QUrl("https://ingest.test/v1/signals"), "application/json", "[]"},
                        [this](const UrlResult& result) { results.push_back(result.kind); });
  }

  std::vector<UrlResult::Kind> results;
};

TEST_F(ConsentGateTest, AClosedOrVanishedGateRefusesEveryRequestAsCancelled) {
  auto transport = TelemetryConsentTransport::make(platform::UrlSessionConfiguration::ephemeral());
  const auto session = transport->session();
  ASSERT_FALSE(transport->isOpen()) << "the gate starts closed";

  // The task is kept in refused, so it is still alive when the refusal is delivered.
  const auto refused = post(*session);
  EXPECT_TRUE(results.empty()) << "never reported inside post";
  // Running the loop delivers the refusal that post held back.
  testing::settle();
  EXPECT_EQ(results, std::vector{UrlResult::Kind::cancelled});
  // A refused task ends in the stopped loading state, not a running one.
  EXPECT_EQ(std::dynamic_pointer_cast<TelemetryConsentProtocol>(refused)->loading(),
            TelemetryConsentProtocol::Loading::stopped);

  // Stopped by its caller before the refusal is reported: nothing is reported.
  results.clear();
  // The task is cancelled before the loop runs, so its pending refusal is dropped and nothing is
  // recorded.
  post(*session)->cancel();
  testing::settle();
  EXPECT_TRUE(results.empty());

  // The session outlives its transport and refuses from then on.
  transport.reset();
  // results was cleared before the cancelled post and nothing was added since, so the single
  // cancelled entry here belongs to this post.
  const auto orphan = post(*session);
  testing::settle();
  EXPECT_EQ(results, std::vector{UrlResult::Kind::cancelled});
}

// Each step runs its action and then checks the state it should leave behind; the steps build on
// each other, so their order matters.
TEST_F(ConsentGateTest, TheUploadClientSwitchesLibraryAndGateTogether) {
  // The host's defaults live in memory, so the test writes no file.
  const auto defaults = platform::UserDefaults::inMemory();
  platform::AnalyticsHost host;
  host.defaults = defaults.get();
  TelemetryUploadClient client(platform::UrlSessionConfiguration::ephemeral(), host);

  // started, gateOpen and disabled are the states expected after action has run.
  struct Step {
    std::string name;
    std::function<void()> action;
    bool started;
    bool gateOpen;
    bool disabled;
  };
  const TelemetryConfiguration configuration{"6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B", true};
  const std::vector<Step> steps{
      {"switching before the start does nothing", [&] { client.setEnabled(true); }, false, false, false},
      {"nor switching off", [&] { client.setEnabled(false); }, false, false, false},
      {"the start opens the gate", [&] { client.start(configuration); }, true, true, false},
      {"a second start is ignored",
       [&] {
         // A different identifier with live mode: had the second start been applied, the same
         // library would not remain, which the loop checks.
         client.start({"0A0B0C0D-0E0F-4011-8213-141516171819", false});
       },
       true, true, false},
      {"opting out closes the gate", [&] { client.setEnabled(false); }, true, false, true},
      {"opting in opens it again", [&] { client.setEnabled(true); }, true, true, false},
      {"a second opt-in changes nothing", [&] { client.setEnabled(true); }, true, true, false},
  };
  // Taken from the first step that has a library; every later step must return the very same
  // pointer.
  const platform::AnalyticsClient* library = nullptr;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.action();
    // ASSERT stops this step as soon as the library's presence is wrong, before anything reads
    // through the pointer.
    ASSERT_EQ(client.library() != nullptr, step.started);
    if (library == nullptr) {
      library = client.library();
    }
    EXPECT_EQ(client.library(), library) << "the library is made once";
    EXPECT_EQ(client.gateIsOpen(), step.gateOpen);
    // The disabled flag can only be read once start has made the library.
    if (client.library()) {
      EXPECT_EQ(client.library()->analyticsDisabled(), step.disabled);
    }
  }
}

}  // namespace
}  // namespace korvanite
