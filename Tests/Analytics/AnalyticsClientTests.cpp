// The analytics client over a URL session the test answers: what an upload holds, how signals are
// batched, kept, retried and forgotten.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Analytics/AnalyticsClient.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Json/StrictJson.h"
#include "Tests/AppServices/ServiceTestSupport.h"
#include "Tests/DisplayCore/QtTestLoop.h"

namespace korvanite {
namespace {

using platform::AnalyticsClient;
using platform::UrlResult;
using platform::json::Json;

// The application identifier every upload carries as "appID"; the first test compares it verbatim
// in the expected document.
const std::string kAppID = "6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B";

// Keeps every request until the test answers it.
class AnsweringSession : public platform::UrlSession {
 public:
  // One recorded request: cancel only raises the flag, which the last test reads after the client
  // is destroyed.
  struct Task : platform::UrlSessionTask {
    void cancel() override { cancelled = true; }
    platform::UrlRequest request;
    Completion completion;
    bool cancelled = false;
  };

  // Nothing is sent: the request and its completion wait in tasks, in posting order, until answer
  // is called; the returned pointer is the same task, so a cancel from the client lands on it.
  std::shared_ptr<platform::UrlSessionTask> post(platform::UrlRequest request,
                                                 Completion completion) override {
    auto task = std::make_shared<Task>();
    task->request = std::move(request);
    task->completion = std::move(completion);
    tasks.push_back(task);
    return task;
  }

  // The signal names of the request at index.
  std::vector<std::string> names(std::size_t index) const {
    std::vector<std::string> result;
    // The body is a JSON array of signal objects; the names come back in array order, so
    // comparisons also check the order within the batch.
    for (const auto& signal : platform::json::parse(tasks.at(index)->request.body.toStdString())) {
      result.push_back(signal.at("signal").get<std::string>());
    }
    return result;
  }

  // Calls the client's completion directly, then settles the loop so any upload the client starts
  // in response is already in tasks when the test looks.
  void answer(std::size_t index, const UrlResult& result) {
    tasks.at(index)->completion(result);
    testing::settle();
  }

  std::vector<std::shared_ptr<Task>> tasks;
};

class AnalyticsClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }

  // Every client is built over the same session and defaults, so clients made in one test see the
  // same stored installation identifier and the same list of requests; testMode is set, and
  // uploads echo it as true.
  std::unique_ptr<AnalyticsClient> make(bool sessionStart = false) {
    platform::AnalyticsConfiguration configuration(kAppID);
    configuration.testMode = true;
    configuration.sendsSessionStartSignal = sessionStart;
    configuration.urlSession = session;
    platform::AnalyticsHost host;
    host.defaults = defaults.get();
    host.appVersion = "2.4.1";
    host.ingestAddress = QUrl("https://ingest.test/v1/signals");
    // Every wait ends on the next turn of the loop: the order of events is what is tested here.
    host.timing = {std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
    return std::make_unique<AnalyticsClient>(std::move(configuration), host);
  }

  // Outlives every client a test makes; it is where the installation identifier persists between
  // them.
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<AnsweringSession> session = std::make_shared<AnsweringSession>();
};

TEST_F(AnalyticsClientTest, AnUploadHoldsExactlyTheDocumentedFields) {
  const auto client = make();
  client->signal("Korvanite.Display.activated", {{"iPadModel", "pro"}, {"displaySize", "roomy"}});
  client->signal("Korvanite.App.launched");
  testing::settle();

  ASSERT_EQ(session->tasks.size(), 1u) << "signals of one turn travel together";
  const auto& request = session->tasks[0]->request;
  EXPECT_EQ(request.url, QUrl("https://ingest.test/v1/signals"));
  EXPECT_EQ(request.contentType, "application/json");
  const Json body = platform::json::parse(request.body.toStdString());
  ASSERT_TRUE(body.is_array());
  ASSERT_EQ(body.size(), 2u);
  // By the time of the upload the identifier is stored in defaults under this key.
  const std::string installation = *defaults->string("analyticsInstallationID");
  EXPECT_TRUE(platform::UUID::parse(installation));
  EXPECT_TRUE(platform::UUID::parse(client->sessionID()));
  EXPECT_EQ(body[0], Json::parse(R"({"appID":")" + kAppID + R"(","installationID":")" + installation +
                                 R"(","sessionID":")" + client->sessionID() +
                                 R"(","signal":"Korvanite.Display.activated",)"
                                 R"("parameters":{"displaySize":"roomy","iPadModel":"pro"},)"
                                 R"("appVersion":"2.4.1","testMode":true})"));
  EXPECT_EQ(body[1]["signal"], "Korvanite.App.launched");
  // A signal sent without parameters still has the key, as an empty object.
  EXPECT_EQ(body[1]["parameters"], Json::object());
  EXPECT_EQ(body[1]["sessionID"], client->sessionID());
}

TEST_F(AnalyticsClientTest, TheInstallationIdentifierIsKeptAndTheSessionIsNewPerLaunch) {
  std::string installation;
  std::string firstSession;
  {
    // The first client is destroyed at the end of this block, before the second is made over the
    // same defaults.
    const auto first = make();
    installation = first->installationID();
    firstSession = first->sessionID();
  }
  const auto second = make();
  EXPECT_EQ(second->installationID(), installation);
  EXPECT_NE(second->sessionID(), firstSession);

  // A stored value that is no UUID is replaced by a new identifier, and the new one is written
  // back.
  defaults->set("analyticsInstallationID", "not a uuid");
  const auto third = make();
  EXPECT_NE(third->installationID(), installation);
  EXPECT_EQ(defaults->string("analyticsInstallationID"), third->installationID());
}

TEST_F(AnalyticsClientTest, SendsTheSessionStartSignalOnlyWhenConfiguredTo) {
  const auto withStart = make(true);
  testing::settle();
  ASSERT_EQ(session->tasks.size(), 1u);
  EXPECT_EQ(session->names(0), std::vector<std::string>{"Analytics.sessionStarted"});

  // The second client sends nothing at start, so the count stays at the first client's one
  // request.
  const auto withoutStart = make(false);
  testing::settle();
  EXPECT_EQ(session->tasks.size(), 1u);
}

TEST_F(AnalyticsClientTest, WhatHappensToABatchDependsOnHowItEnded) {
  struct OutcomeCase {
    std::string name;
    UrlResult result;
    // The second upload, sent after a later signal: the first batch again before it, or only it.
    std::vector<std::string> next;
  };
  // The first three drop the batch: accepted, refused with 400, or cancelled; a transport failure
  // and 503, 429 and 408 put it back in front of "later".
  const std::vector<OutcomeCase> cases{
      {"taken", UrlResult::response(202), {"later"}},
      {"rejected", UrlResult::response(400), {"later"}},
      {"refused on this machine", UrlResult::cancelled(), {"later"}},
      {"no connection", UrlResult::failed("Connection refused"), {"first", "later"}},
      {"server error", UrlResult::response(503), {"first", "later"}},
      {"too many requests", UrlResult::response(429), {"first", "later"}},
      {"timeout", UrlResult::response(408), {"first", "later"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // A fresh client per row, but the session and defaults are the fixture's, so the earlier rows'
    // tasks are cleared first.
    session->tasks.clear();
    const auto client = make();
    client->signal("first");
    testing::settle();
    ASSERT_EQ(session->tasks.size(), 1u);
    client->signal("later");
    testing::settle();
    EXPECT_EQ(session->tasks.size(), 1u) << "one upload at a time";
    // Answering the only upload frees the client to send the next batch, shaped by this outcome.
    session->answer(0, row.result);
    ASSERT_EQ(session->tasks.size(), 2u);
    EXPECT_EQ(session->names(1), row.next);
  }
}

TEST_F(AnalyticsClientTest, KeepsAtMostAHundredSignalsTheNewestWin) {
  const auto client = make();
  client->signal("first");
  testing::settle();
  // With "first" out, the 120 new signals overflow the cap: s0 to s19 are dropped and s20 to s119
  // stay.
  for (int index = 0; index < 120; ++index) {
    client->signal("s" + std::to_string(index));
  }
  EXPECT_EQ(client->queuedSignals(), 100u);
  // The running batch fails and goes back in front: still a hundred, the oldest gone.
  session->answer(0, UrlResult::failed("offline"));
  ASSERT_EQ(session->tasks.size(), 2u);
  const auto names = session->names(1);
  ASSERT_EQ(names.size(), 100u);
  // The returned "first" would be the 101st and is the oldest, so it is the one dropped.
  EXPECT_EQ(names.front(), "s20");
  EXPECT_EQ(names.back(), "s119");
}

TEST_F(AnalyticsClientTest, DisablingForgetsTheQueueAndIgnoresSignalsUntilEnabled) {
  const auto client = make();
  client->signal("sent");
  testing::settle();
  client->signal("queued");
  // Disabling empties the queue at once, dropping "queued" before it was ever sent.
  client->setAnalyticsDisabled(true);
  EXPECT_EQ(client->queuedSignals(), 0u);
  client->signal("while disabled");
  EXPECT_EQ(client->queuedSignals(), 0u);
  // The batch that was out ends while disabled: it is not kept for later.
  session->answer(0, UrlResult::failed("offline"));
  // No retry upload follows the failure while disabled.
  EXPECT_EQ(session->tasks.size(), 1u);

  // Re-enabling starts from an empty queue: only signals recorded after it are sent.
  client->setAnalyticsDisabled(false);
  client->signal("after");
  testing::settle();
  ASSERT_EQ(session->tasks.size(), 2u);
  EXPECT_EQ(session->names(1), std::vector<std::string>{"after"});
}

TEST_F(AnalyticsClientTest, ARunningUploadIsCancelledWhenTheClientGoes) {
  auto client = make();
  client->signal("sent");
  testing::settle();
  ASSERT_EQ(session->tasks.size(), 1u);
  // Destroying the client while its upload is unanswered cancels that task in the session.
  client.reset();
  EXPECT_TRUE(session->tasks[0]->cancelled);
}

}  // namespace
}  // namespace korvanite
