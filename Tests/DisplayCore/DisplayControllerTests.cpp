// The display controller driven through a scripted backend whose calls wait until the test answers them,
// with the debounce in virtual time. Most tests are tables of steps: an action, then what the controller
// shows once the event loop is quiet (phase, busy state, backend calls and events of that step, the
// operations that returned, the operation generation, the failure and the message).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaProperty>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Sources/DisplayCore/Control/DisplayController.h"
#include "Sources/DisplayCore/Control/DisplayPreferences.h"
#include "Tests/DisplayCore/QtTestLoop.h"
#include "Tests/DisplayCore/ScriptedBackend.h"
#include "Tests/DisplayCore/VirtualClock.h"
#include "Tests/Support/TestCatalog.h"

namespace korvanite {
namespace {

using namespace std::chrono_literals;
using testing::backendFailure;
using testing::ScriptedBackend;
using testing::settle;
using testing::VirtualClock;

constexpr auto inactive = DisplayPhase::inactive;
constexpr auto activating = DisplayPhase::activating;
constexpr auto active = DisplayPhase::active;
constexpr auto restoring = DisplayPhase::restoring;
constexpr auto recoveryRequired = DisplayPhase::recoveryRequired;

using Reason = DisplayFailureReason;
using Disposition = DisplayFailureDisposition;

const DisplaySelection kProRoomy{"pro", DisplaySize::roomy};
const DisplaySelection kProDense{"pro", DisplaySize::dense};
const DisplaySelection kAirNative{"air", DisplaySize::native};

constexpr const char* kOperationFailed = "error.display.operationFailed";

// "pro" (2752 x 2064: roomy 1600x1200, dense 1920x1440), "air" (2360 x 1640: native 1180x820) and a model
// whose geometry is missing.
ProductCatalog testCatalog(bool withAir = true) {
  using testsupport::catalogGeometry;
  const auto model = [](const std::string& id, std::string geometryID) {
    return testsupport::catalogModel(id, std::move(geometryID), {{"en", id}});
  };
  std::vector<IPadModel> models = {model("pro", "g-pro"), model("orphan", "g-missing")};
  if (withAir) {
    models.push_back(model("air", "g-air"));
  }
  return testsupport::testCatalog(
      {catalogGeometry("g-pro", 2752, 2064), catalogGeometry("g-air", 2360, 1640)}, std::move(models));
}

std::string describe(const std::optional<DisplayFailure>& failure) {
  if (!failure) {
    return "-";
  }
  return std::string(rawValue(failure->reason)) + "/" + std::string(rawValue(failure->disposition));
}

std::string describe(const DisplaySelection& selection) {
  return selection.modelID + "/" + std::string(rawValue(selection.size));
}

std::string describe(const DisplayEvent& event) {
  using E = DisplayEvent;
  if (const auto* saved = std::get_if<E::SelectionSaved>(&event.value)) {
    return "selectionSaved " + describe(saved->selection);
  }
  if (const auto* failed = std::get_if<E::SelectionFailed>(&event.value)) {
    return "selectionFailed " + describe(failed->selection) + " " + describe(failed->failure);
  }
  if (const auto* activation = std::get_if<E::ActivationFinished>(&event.value)) {
    return "activationFinished " + describe(activation->selection) +
           (activation->succeeded ? " ok " : " failed ") + describe(activation->failure);
  }
  const auto& restoration = std::get<E::RestorationFinished>(event.value);
  return std::string("restorationFinished ") + (restoration.succeeded ? "ok " : "failed ") +
         std::string(rawValue(restoration.source)) + " " + describe(restoration.failure);
}

// Watches every observable property: a notification must come with a real change of the value, and a
// changed value must have been notified.
class NotificationAudit {
 public:
  void attach(DisplayController& controller) {
    detach();
    using C = DisplayController;
    watch(controller, "operationGeneration", &C::operationGenerationChanged, &C::operationGeneration);
    watch(controller, "selectedSelection", &C::selectedSelectionChanged, &C::selectedSelection);
    watch(controller, "status", &C::statusChanged, &C::status);
    watch(controller, "failure", &C::failureChanged, &C::failure);
    watch(controller, "errorMessage", &C::errorMessageChanged, &C::errorMessage);
    watch(controller, "phase", &C::phaseChanged, &C::phase);
    watch(controller, "isBusy", &C::isBusyChanged, &C::isBusy);
    watch(controller, "maintenanceInhibited", &C::maintenanceInhibitedChanged, &C::maintenanceInhibited);
    watch(controller, "recoveryRetryFailed", &C::recoveryRetryFailedChanged, &C::recoveryRetryFailed);
    watch(controller, "requiresCleanup", &C::requiresCleanupChanged, &C::requiresCleanup);
    watch(controller, "canRemoveOwnedDisplay", &C::canRemoveOwnedDisplayChanged, &C::canRemoveOwnedDisplay);
  }
  void detach() {
    for (const auto& connection : connections_) {
      QObject::disconnect(connection);
    }
    connections_.clear();
    checks_.clear();
  }

  // The problems found since the last call.
  std::vector<std::string> takeViolations() {
    for (const auto& check : checks_) {
      check();
    }
    return std::exchange(violations_, {});
  }
  int notifications(const std::string& property) { return counts_[property]; }

 private:
  template <class Getter>
  void watch(DisplayController& controller, std::string name, void (DisplayController::*signal)(),
             Getter getter) {
    using Value = std::decay_t<decltype((controller.*getter)())>;
    auto last = std::make_shared<Value>((controller.*getter)());
    auto* target = &controller;
    connections_.push_back(QObject::connect(target, signal, [this, name, target, getter, last] {
      ++counts_[name];
      Value now = (target->*getter)();
      if (now == *last) {
        violations_.push_back(name + " notified without a change");
      }
      *last = std::move(now);
    }));
    checks_.push_back([this, name, target, getter, last] {
      if (!((target->*getter)() == *last)) {
        violations_.push_back(name + " changed without a notification");
        *last = (target->*getter)();
      }
    });
  }

  std::vector<QMetaObject::Connection> connections_;
  std::vector<std::function<void()>> checks_;
  std::vector<std::string> violations_;
  std::map<std::string, int> counts_;
};

// What the controller shows after a step, once the event loop is quiet.
struct Expect {
  DisplayPhase phase = inactive;
  bool busy = false;
  std::vector<std::string> calls{};     // backend calls made in this step
  std::vector<std::string> events{};    // events emitted in this step
  std::vector<std::string> returned{};  // operations that returned to their callers in this step
  std::int64_t generation = 0;
  std::string failure = "-";
  std::string message = "-";
};

struct Step {
  std::string what;
  std::function<void()> act;
  Expect expect;
};

class DisplayControllerTest : public testing::QtLoop {
 protected:
  void SetUp() override { prepare(); }
  void TearDown() override { dispose(); }

  // A new world: backend, clock, defaults and preferences with "pro" in "roomy" saved.
  void prepare() {
    backend = std::make_shared<ScriptedBackend>();
    clock = std::make_shared<VirtualClock>();
    defaults = platform::UserDefaults::inMemory();
    preferences = std::make_shared<DisplayPreferences>(*defaults, testCatalog());
    preferences->saveConfirmed(kProRoomy);
  }

  void dispose() {
    audit.detach();
    controller.reset();
    settle();
    EXPECT_EQ(backend->openCalls(), 0u) << "backend calls left unanswered";
    EXPECT_EQ(finished, launched) << "operations that never returned to their callers";
    backend->abandonOpenCalls();
    clock->cancelAll();
    const std::weak_ptr<ScriptedBackend> weakBackend = backend;
    backend.reset();
    settle();
    EXPECT_TRUE(weakBackend.expired()) << "something still holds the backend";
    events.clear();
    returned.clear();
    launched = 0;
    finished = 0;
    reaction = nullptr;
  }

  void fresh() {
    dispose();
    prepare();
  }

  void create(std::shared_ptr<DisplayPreferences> withPreferences, std::optional<ProductCatalog> catalog,
              DisplayController::CatalogLoader loadCatalog = {}, DisplayController::Debounce debounce = {}) {
    construct(std::move(withPreferences), std::move(catalog), std::move(loadCatalog), std::move(debounce));
    settle();
  }
  void create() { create(preferences, testCatalog()); }

  // Without a turn of the event loop: the controller has not begun to read backend events yet.
  void construct(std::shared_ptr<DisplayPreferences> withPreferences, std::optional<ProductCatalog> catalog,
                 DisplayController::CatalogLoader loadCatalog = {},
                 DisplayController::Debounce debounce = {}) {
    if (!debounce) {
      debounce = [clock = clock] { return clock->sleep(DisplayController::defaultDebounceInterval); };
    }
    controller = std::make_unique<DisplayController>(
        backend, *defaults, std::move(withPreferences), std::move(catalog), std::move(debounce),
        [this](const DisplayEvent& event) {
          events.push_back(describe(event));
          if (reaction) {
            reaction(event);
          }
        },
        std::move(loadCatalog));
    audit.attach(*controller);
  }

  void launch(const std::string& name, QCoro::Task<void> task) {
    ++launched;
    track(name, std::move(task));
  }
  void launch(const std::string& name, QCoro::Task<bool> task) {
    ++launched;
    track(name, std::move(task));
  }

  QCoro::Task<void> track(std::string name, QCoro::Task<void> task) {
    co_await task;
    returned.push_back(name + " → done");
    ++finished;
  }
  QCoro::Task<void> track(std::string name, QCoro::Task<bool> task) {
    const bool result = co_await task;
    returned.push_back(name + (result ? " → true" : " → false"));
    ++finished;
  }

  void check(const Expect& expect) {
    EXPECT_EQ(rawValue(controller->phase()), rawValue(expect.phase)) << "phase";
    EXPECT_EQ(controller->isBusy(), expect.busy) << "busy";
    EXPECT_EQ(backend->takeCalls(), expect.calls) << "backend calls";
    EXPECT_EQ(std::exchange(events, {}), expect.events) << "events";
    EXPECT_EQ(std::exchange(returned, {}), expect.returned) << "returned";
    EXPECT_EQ(controller->operationGeneration(), expect.generation) << "operation generation";
    EXPECT_EQ(describe(controller->failure()), expect.failure) << "failure";
    EXPECT_EQ(controller->errorMessage().value_or("-"), expect.message) << "error message";
    EXPECT_EQ(audit.takeViolations(), std::vector<std::string>{}) << "notifications";
  }

  void run(const std::vector<Step>& steps) {
    for (const auto& step : steps) {
      SCOPED_TRACE("step: " + step.what);
      step.act();
      settle();
      check(step.expect);
    }
  }

  // Forgets what the set-up of a test did, so that the table starts from a clean slate.
  void clearLogs() {
    backend->takeCalls();
    events.clear();
    returned.clear();
    EXPECT_EQ(audit.takeViolations(), std::vector<std::string>{});
  }

  // The display is on with "pro" in "roomy" (operation generation 1).
  void switchOn() {
    create();
    launch("toggle", controller->toggle());
    settle();
    backend->answerVerified("activate");
    settle();
    ASSERT_EQ(controller->phase(), active);
    clearLogs();
  }

  // The display was on and its helper exited: recovery is required (generation 1).
  void loseHelper() {
    switchOn();
    backend->events().send(BackendEvent::helperExited(backend->session));
    settle();
    ASSERT_EQ(controller->phase(), recoveryRequired);
    clearLogs();
  }

  // A recovery attempt failed as well: the own display may now be removed (generation 2).
  void failRecovery() {
    loseHelper();
    launch("recover", controller->recover());
    settle();
    backend->fail("recover", backendFailure(Reason::operationFailed, Disposition::restorationRequired));
    settle();
    ASSERT_TRUE(controller->canRemoveOwnedDisplay());
    clearLogs();
  }

  // Step actions.
  std::function<void()> toggle() {
    return [this] { launch("toggle", controller->toggle()); };
  }
  std::function<void()> select(DisplaySelection selection) {
    return [this, selection] { launch("select", controller->select(selection)); };
  }
  std::function<void()> stop() {
    return [this] { launch("stop", controller->stop()); };
  }
  std::function<void()> prepareToTerminate() {
    return [this] { launch("prepareToTerminate", controller->prepareToTerminate()); };
  }
  std::function<void()> succeed(std::string call) {
    return [this, call] { backend->succeed(call); };
  }
  std::function<void()> verified(std::string call) {
    return [this, call] { backend->answerVerified(call); };
  }
  std::function<void()> screenChange() {
    return [this] { controller->screenParametersChanged(); };
  }
  std::function<void()> advance(std::chrono::milliseconds by) {
    return [this, by] { clock->advance(by); };
  }

  std::shared_ptr<ScriptedBackend> backend;
  std::shared_ptr<VirtualClock> clock;
  std::unique_ptr<platform::UserDefaults> defaults;
  std::unique_ptr<platform::UserDefaults> emptyDefaults = platform::UserDefaults::inMemory();
  std::shared_ptr<DisplayPreferences> preferences;
  NotificationAudit audit;
  std::unique_ptr<DisplayController> controller;
  std::vector<std::string> events;
  std::vector<std::string> returned;
  std::function<void(const DisplayEvent&)> reaction;
  int launched = 0;
  int finished = 0;
};

// --- Switching on ----------------------------------------------------------------------------------

TEST_F(DisplayControllerTest, SwitchingOnPublishesTheVerifiedStatusOrCleansUp) {
  const Step toggleStep{
      "toggle",
      toggle(),
      {.phase = activating, .busy = true, .calls = {"activate g-pro 1600x1200"}, .generation = 1}};
  const auto spoiled = [this](std::function<void(MirrorStatus&)> alter) {
    return [this, alter] { backend->answerVerified("activate", alter); };
  };
  const Expect cleanupRunning{
      .phase = restoring, .busy = true, .calls = {"stop"}, .generation = 1, .message = kOperationFailed};
  const Expect cleanedUp{.phase = inactive,
                         .events = {"restorationFinished ok failureCleanup -",
                                    "activationFinished pro/roomy failed operationFailed/retryAllowed"},
                         .returned = {"toggle → done"},
                         .generation = 1,
                         .failure = "operationFailed/retryAllowed",
                         .message = kOperationFailed};
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"verified",
       {toggleStep,
        {"verified status",
         verified("activate"),
         {.phase = active,
          .events = {"activationFinished pro/roomy ok -"},
          .returned = {"toggle → done"},
          .generation = 1}}}},
      {"another mode than requested",
       {toggleStep,
        {"status in dense",
         spoiled([](MirrorStatus& s) { s.mode = DisplayMode(1920, 1440, 3840, 2880, 60); }), cleanupRunning},
        {"stopped", succeed("stop"), cleanedUp}}},
      {"own display among the targets",
       {toggleStep,
        {"targets 2 and 7", spoiled([](MirrorStatus& s) {
           s.mirroredTargetIDs = {2, ScriptedBackend::kDisplayID};
         }),
         cleanupRunning},
        {"stopped", succeed("stop"), cleanedUp}}},
      {"no target",
       {toggleStep,
        {"no targets", spoiled([](MirrorStatus& s) { s.mirroredTargetIDs = {}; }), cleanupRunning},
        {"stopped", succeed("stop"), cleanedUp}}},
      {"a target twice",
       {toggleStep,
        {"targets 2 and 2", spoiled([](MirrorStatus& s) {
           s.mirroredTargetIDs = {2, 2};
         }),
         cleanupRunning},
        {"stopped", succeed("stop"), cleanedUp}}},
      {"display number 0",
       {toggleStep,
        {"display 0", spoiled([](MirrorStatus& s) { s.displayID = 0; }), cleanupRunning},
        {"stopped", succeed("stop"), cleanedUp}}},
      {"backend failure: the cleanup offers a retry whatever the backend said",
       {toggleStep,
        {"no attached display",
         [this] {
           backend->fail("activate",
                         backendFailure(Reason::noAttachedDisplay, Disposition::restorationRequired));
         },
         {.phase = restoring,
          .busy = true,
          .calls = {"stop"},
          .generation = 1,
          .message = "error.display.noAttachedDisplay"}},
        {"stopped",
         succeed("stop"),
         {.phase = inactive,
          .events = {"restorationFinished ok failureCleanup -",
                     "activationFinished pro/roomy failed noAttachedDisplay/retryAllowed"},
          .returned = {"toggle → done"},
          .generation = 1,
          .failure = "noAttachedDisplay/retryAllowed",
          .message = "error.display.noAttachedDisplay"}}}},
      {"the cleanup fails too",
       {toggleStep,
        {"activation fails",
         [this] { backend->fail("activate", std::make_exception_ptr(std::runtime_error("pipe closed"))); },
         cleanupRunning},
        {"stop fails",
         [this] {
           backend->fail("stop", backendFailure(Reason::otherSession, Disposition::restorationRequired));
         },
         {.phase = recoveryRequired,
          .events = {"restorationFinished failed failureCleanup otherSession/restorationRequired",
                     "activationFinished pro/roomy failed otherSession/restorationRequired"},
          .returned = {"toggle → done"},
          .generation = 1,
          .failure = "otherSession/restorationRequired",
          .message = "error.display.otherSession"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    create();
    run(c.steps);
  }
}

TEST_F(DisplayControllerTest, SwitchingOnSavesTheSelectionOnlyAfterAVerifiedActivation) {
  create();
  run({{"toggle",
        toggle(),
        {.phase = activating, .busy = true, .calls = {"activate g-pro 1600x1200"}, .generation = 1}},
       {"verified",
        verified("activate"),
        {.phase = active,
         .events = {"activationFinished pro/roomy ok -"},
         .returned = {"toggle → done"},
         .generation = 1}}});
  ASSERT_TRUE(controller->status());
  EXPECT_EQ(controller->status()->sessionID, backend->session);
  EXPECT_EQ(controller->selectedSelection(), kProRoomy);
  EXPECT_TRUE(controller->status()->matches(
      DisplayConfiguration::make(testCatalog().geometries[0], DisplaySize::roomy, "Korvanite"),
      DisplayMode(1600, 1200, 3200, 2400, 60), {ScriptedBackend::kTargetID}));
}

TEST_F(DisplayControllerTest, SwitchingOnIsIgnoredOrRefusedWithoutAnOperation) {
  struct Case {
    std::string name;
    std::function<void()> setUp;
    Expect afterToggle;
  };
  const std::vector<Case> cases = {
      {"no saved selection",
       [this] { create(std::make_shared<DisplayPreferences>(*emptyDefaults, testCatalog()), testCatalog()); },
       {.returned = {"toggle → done"}, .message = kOperationFailed}},
      {"a lease is held",
       [this] {
         create();
         controller->acquireMaintenanceLease();
       },
       {.returned = {"toggle → done"}}},
      {"an activation runs",
       [this] {
         create();
         launch("first toggle", controller->toggle());
         settle();
         backend->takeCalls();
       },
       {.phase = activating, .busy = true, .returned = {"toggle → done"}, .generation = 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    c.setUp();
    run({{"toggle", toggle(), c.afterToggle}});
    // Asking again changes nothing, and an equal message is not notified again.
    const int messageNotifications = audit.notifications("errorMessage");
    run({{"toggle again", toggle(), c.afterToggle}});
    EXPECT_EQ(audit.notifications("errorMessage"), messageNotifications);
    if (backend->openCalls() > 0) {
      backend->answerVerified("activate");
      settle();
    }
  }
}

// --- Switching off while switching on, overlapping restore requests --------------------------------

TEST_F(DisplayControllerTest, AStopDuringAnActivationWaitsForItAndSkipsItsReconciliation) {
  create();
  run({
      {"toggle",
       toggle(),
       {.phase = activating, .busy = true, .calls = {"activate g-pro 1600x1200"}, .generation = 1}},
      {"screen change during the activation",
       screenChange(),
       {.phase = activating, .busy = true, .generation = 1}},
      {"stop requested", stop(), {.phase = activating, .busy = true, .generation = 1}},
      {"toggle meanwhile",
       toggle(),
       {.phase = activating, .busy = true, .returned = {"toggle → done"}, .generation = 1}},
      {"select meanwhile",
       select(kProDense),
       {.phase = activating, .busy = true, .returned = {"select → done"}, .generation = 1}},
      // The activation finishes and reports; only then does the waiting stop run, and no reconciliation.
      {"activation verified",
       verified("activate"),
       {.phase = restoring,
        .busy = true,
        .calls = {"stop"},
        .events = {"activationFinished pro/roomy ok -"},
        .returned = {"toggle → done"},
        .generation = 2}},
      {"stopped",
       succeed("stop"),
       {.phase = inactive,
        .events = {"restorationFinished ok switchOff -"},
        .returned = {"stop → true"},
        .generation = 2}},
  });
  EXPECT_EQ(clock->sleepsStarted(), 0);
  EXPECT_FALSE(controller->status());
}

TEST_F(DisplayControllerTest, AToggleFromAnEventHandlerWhileAStopWaitsIsIgnored) {
  create();
  run({{"toggle",
        toggle(),
        {.phase = activating, .busy = true, .calls = {"activate g-pro 1600x1200"}, .generation = 1}},
       {"stop requested", stop(), {.phase = activating, .busy = true, .generation = 1}}});
  // The activation's event arrives after its operation finished but before the stop had its turn.
  reaction = [this](const DisplayEvent&) { launch("toggle from handler", controller->toggle()); };
  run({{"activation verified",
        verified("activate"),
        {.phase = restoring,
         .busy = true,
         .calls = {"stop"},
         .events = {"activationFinished pro/roomy ok -"},
         .returned = {"toggle from handler → done", "toggle → done"},
         .generation = 2}}});
  reaction = nullptr;
  run({{"stopped",
        succeed("stop"),
        {.phase = inactive,
         .events = {"restorationFinished ok switchOff -"},
         .returned = {"stop → true"},
         .generation = 2}}});
}

TEST_F(DisplayControllerTest, OverlappingStopsAndTerminationEachRunInTurn) {
  switchOn();
  run({
      {"stop", stop(), {.phase = restoring, .busy = true, .calls = {"stop"}, .generation = 2}},
      {"quit requested", prepareToTerminate(), {.phase = restoring, .busy = true, .generation = 2}},
      {"second stop", stop(), {.phase = restoring, .busy = true, .generation = 2}},
      // Waiters resume in the order they came: the termination runs; the second stop waits again.
      {"first stop done",
       succeed("stop"),
       {.phase = restoring,
        .busy = true,
        .calls = {"prepareToTerminate"},
        .events = {"restorationFinished ok switchOff -"},
        .returned = {"stop → true"},
        .generation = 3}},
      // Nothing was on for the termination: it reports nothing; the second stop finds nothing to do.
      {"termination done",
       succeed("prepareToTerminate"),
       {.phase = inactive, .returned = {"prepareToTerminate → true", "stop → true"}, .generation = 3}},
  });
}

TEST_F(DisplayControllerTest, AFailedTerminationRefusesToQuitUntilARetrySucceeds) {
  switchOn();
  run({
      {"quit requested",
       prepareToTerminate(),
       {.phase = restoring, .busy = true, .calls = {"prepareToTerminate"}, .generation = 2}},
      {"restore fails",
       [this] {
         backend->fail("prepareToTerminate",
                       backendFailure(Reason::operationFailed, Disposition::restorationRequired));
       },
       {.phase = recoveryRequired,
        .events = {"restorationFinished failed termination operationFailed/restorationRequired"},
        .returned = {"prepareToTerminate → false"},
        .generation = 2,
        .failure = "operationFailed/restorationRequired",
        .message = kOperationFailed}},
      {"quit requested again",
       prepareToTerminate(),
       {.phase = restoring, .busy = true, .calls = {"prepareToTerminate"}, .generation = 3}},
      {"restore succeeds",
       succeed("prepareToTerminate"),
       {.phase = inactive,
        .events = {"restorationFinished ok termination -"},
        .returned = {"prepareToTerminate → true"},
        .generation = 3}},
  });
  EXPECT_FALSE(controller->recoveryRetryFailed());
}

// --- The restore family from each state ------------------------------------------------------------

TEST_F(DisplayControllerTest, RestoreRequestsFromEachState) {
  enum class Start { off, on, helperLost, recoveryFailed };
  struct Case {
    std::string name;
    Start start;
    std::string entry;  // stop, recover, prepareToTerminate, removeOwnedDisplay, toggle
    std::string call;   // the backend call expected, or empty
    std::exception_ptr error;
    std::string returned;
    std::vector<std::string> events;
    DisplayPhase phase;
    std::string failure;
    bool retryFailed;
    bool canRemove;
    int generations;  // operations begun by the request
  };
  const auto failed = backendFailure(Reason::operationFailed, Disposition::restorationRequired);
  const auto observer = backendFailure(Reason::otherSession, Disposition::observerMayQuit);
  const std::string lostFailure = "operationFailed/restorationRequired";
  const std::vector<Case> cases = {
      {"stop with nothing on",
       Start::off,
       "stop",
       "",
       nullptr,
       "stop → true",
       {},
       inactive,
       "-",
       false,
       false,
       0},
      {"quit with nothing on still asks the backend",
       Start::off,
       "prepareToTerminate",
       "prepareToTerminate",
       nullptr,
       "prepareToTerminate → true",
       {},
       inactive,
       "-",
       false,
       false,
       1},
      {"recover with nothing on",
       Start::off,
       "recover",
       "recover",
       nullptr,
       "recover → true",
       {"restorationFinished ok recovery -"},
       inactive,
       "-",
       false,
       false,
       1},
      {"stop with the display on",
       Start::on,
       "stop",
       "stop",
       nullptr,
       "stop → true",
       {"restorationFinished ok switchOff -"},
       inactive,
       "-",
       false,
       false,
       1},
      {"quit with the display on",
       Start::on,
       "prepareToTerminate",
       "prepareToTerminate",
       nullptr,
       "prepareToTerminate → true",
       {"restorationFinished ok termination -"},
       inactive,
       "-",
       false,
       false,
       1},
      {"a failed stop does not count as a failed recovery",
       Start::on,
       "stop",
       "stop",
       failed,
       "stop → false",
       {"restorationFinished failed switchOff " + lostFailure},
       recoveryRequired,
       lostFailure,
       false,
       false,
       1},
      {"toggle after the helper was lost switches off",
       Start::helperLost,
       "toggle",
       "stop",
       nullptr,
       "toggle → done",
       {"restorationFinished ok switchOff -"},
       inactive,
       "-",
       false,
       false,
       1},
      {"a failed recovery opens the removal",
       Start::helperLost,
       "recover",
       "recover",
       failed,
       "recover → false",
       {"restorationFinished failed recovery " + lostFailure},
       recoveryRequired,
       lostFailure,
       true,
       true,
       1},
      {"a failed recovery that needs no restoration keeps the removal closed",
       Start::helperLost,
       "recover",
       "recover",
       observer,
       "recover → false",
       {"restorationFinished failed recovery otherSession/observerMayQuit"},
       recoveryRequired,
       "otherSession/observerMayQuit",
       true,
       false,
       1},
      {"removal before a recovery failed is refused",
       Start::helperLost,
       "removeOwnedDisplay",
       "",
       nullptr,
       "removeOwnedDisplay → false",
       {},
       recoveryRequired,
       lostFailure,
       false,
       false,
       0},
      {"removal after a failed recovery",
       Start::recoveryFailed,
       "removeOwnedDisplay",
       "removeOwnedDisplay",
       nullptr,
       "removeOwnedDisplay → true",
       {"restorationFinished ok removeOwnedDisplay -"},
       inactive,
       "-",
       false,
       false,
       1},
      {"a failed removal",
       Start::recoveryFailed,
       "removeOwnedDisplay",
       "removeOwnedDisplay",
       failed,
       "removeOwnedDisplay → false",
       {"restorationFinished failed removeOwnedDisplay " + lostFailure},
       recoveryRequired,
       lostFailure,
       true,
       true,
       1},
      {"a plain stop that succeeds clears the failed recovery",
       Start::recoveryFailed,
       "stop",
       "stop",
       nullptr,
       "stop → true",
       {"restorationFinished ok switchOff -"},
       inactive,
       "-",
       false,
       false,
       1},
      {"a plain stop that fails leaves it",
       Start::recoveryFailed,
       "stop",
       "stop",
       failed,
       "stop → false",
       {"restorationFinished failed switchOff " + lostFailure},
       recoveryRequired,
       lostFailure,
       true,
       true,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    switch (c.start) {
      case Start::off:
        create();
        break;
      case Start::on:
        switchOn();
        break;
      case Start::helperLost:
        loseHelper();
        break;
      case Start::recoveryFailed:
        failRecovery();
        break;
    }
    if (HasFatalFailure()) {
      return;
    }
    const std::int64_t generation = controller->operationGeneration();
    if (c.entry == "stop") {
      launch(c.entry, controller->stop());
    } else if (c.entry == "recover") {
      launch(c.entry, controller->recover());
    } else if (c.entry == "prepareToTerminate") {
      launch(c.entry, controller->prepareToTerminate());
    } else if (c.entry == "removeOwnedDisplay") {
      launch(c.entry, controller->removeOwnedDisplay());
    } else {
      launch(c.entry, controller->toggle());
    }
    settle();
    if (!c.call.empty()) {
      EXPECT_EQ(backend->takeCalls(), std::vector<std::string>{c.call});
      EXPECT_TRUE(controller->isBusy());
      EXPECT_FALSE(controller->canRemoveOwnedDisplay()) << "never while busy";
      if (c.error) {
        backend->fail(c.call, c.error);
      } else {
        backend->succeed(c.call);
      }
      settle();
    }
    EXPECT_EQ(backend->takeCalls(), std::vector<std::string>{});
    EXPECT_EQ(std::exchange(returned, {}), std::vector<std::string>{c.returned});
    EXPECT_EQ(std::exchange(events, {}), c.events);
    EXPECT_EQ(rawValue(controller->phase()), rawValue(c.phase));
    EXPECT_FALSE(controller->isBusy());
    EXPECT_FALSE(controller->status());
    EXPECT_EQ(describe(controller->failure()), c.failure);
    EXPECT_EQ(controller->recoveryRetryFailed(), c.retryFailed);
    EXPECT_EQ(controller->canRemoveOwnedDisplay(), c.canRemove);
    EXPECT_EQ(controller->requiresCleanup(), c.phase == recoveryRequired);
    EXPECT_EQ(controller->operationGeneration(), generation + c.generations);
    EXPECT_EQ(audit.takeViolations(), std::vector<std::string>{});
  }
}

// A removal that fails mostly leaves the failure of the recovery before it: its own error message tells
// the two apart. The failure beside it stays the backend's, so the guidance and the actions follow it as
// after any restore, and the next operation's outcome replaces the message.
TEST_F(DisplayControllerTest, AFailedRemovalPublishesItsOwnMessageBesideTheBackendsFailure) {
  failRecovery();
  ASSERT_EQ(controller->errorMessage(), "error.display.operationFailed");
  const std::string failure = "operationFailed/restorationRequired";
  const auto fails = backendFailure(Reason::operationFailed, Disposition::restorationRequired);
  struct Step {
    const char* name;
    std::function<QCoro::Task<bool>()> request;
    const char* call;
    bool succeeds;
    std::optional<std::string> message;
    bool canRemove;
  };
  const std::vector<Step> steps = {
      {"a failed removal", [this] { return controller->removeOwnedDisplay(); }, "removeOwnedDisplay", false,
       "error.display.removalFailed", true},
      {"a second failed removal", [this] { return controller->removeOwnedDisplay(); }, "removeOwnedDisplay",
       false, "error.display.removalFailed", true},
      {"a failed recovery after it", [this] { return controller->recover(); }, "recover", false,
       "error.display.operationFailed", true},
      {"a failed removal again", [this] { return controller->removeOwnedDisplay(); }, "removeOwnedDisplay",
       false, "error.display.removalFailed", true},
      {"a removal that works", [this] { return controller->removeOwnedDisplay(); }, "removeOwnedDisplay",
       true, std::nullopt, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    launch(step.call, step.request());
    settle();
    ASSERT_EQ(backend->takeCalls(), std::vector<std::string>{step.call});
    if (step.succeeds) {
      backend->succeed(step.call);
    } else {
      backend->fail(step.call, fails);
    }
    settle();
    EXPECT_EQ(controller->errorMessage(), step.message);
    EXPECT_EQ(describe(controller->failure()), step.succeeds ? "-" : failure);
    EXPECT_EQ(controller->canRemoveOwnedDisplay(), step.canRemove);
    EXPECT_EQ(rawValue(controller->phase()), rawValue(step.succeeds ? inactive : recoveryRequired));
  }
  EXPECT_EQ(audit.takeViolations(), std::vector<std::string>{});
}

// --- Backend events --------------------------------------------------------------------------------

TEST_F(DisplayControllerTest, BackendEventsWhileIdle) {
  struct Case {
    std::string name;
    bool displayOn;
    std::function<BackendEvent()> event;
    DisplayPhase phase;
  };
  const std::vector<Case> cases = {
      {"exit of the running session", true, [this] { return BackendEvent::helperExited(backend->session); },
       recoveryRequired},
      {"exit of another session", true, [] { return BackendEvent::helperExited(platform::UUID::random()); },
       active},
      {"exit while nothing is on", false, [] { return BackendEvent::helperExited(platform::UUID::random()); },
       inactive},
      {"recovery required while on", true,
       [] { return BackendEvent::recoveryRequired("Die Anordnung muss wiederhergestellt werden."); },
       recoveryRequired},
      {"recovery required while off", false,
       [] { return BackendEvent::recoveryRequired("Die Anordnung muss wiederhergestellt werden."); },
       recoveryRequired},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    if (c.displayOn) {
      switchOn();
    } else {
      create();
    }
    const std::int64_t generation = controller->operationGeneration();
    const bool lost = c.phase == recoveryRequired;
    const bool stillOn = c.phase == active;
    run({{"event",
          [&] { backend->events().send(c.event()); },
          {.phase = c.phase,
           .generation = generation,
           .failure = lost ? "operationFailed/restorationRequired" : "-",
           .message = lost ? kOperationFailed : "-"}}});
    EXPECT_EQ(controller->status().has_value(), stillOn);
  }
}

TEST_F(DisplayControllerTest, AnExitReportDuringAnOperationTakesEffectWhenItFinishes) {
  switchOn();
  const platform::UUID running = backend->session;
  run({
      {"size change",
       select(kProDense),
       {.phase = activating, .busy = true, .calls = {"select 1920x1440"}, .generation = 2}},
      {"reports arrive",
       [&] {
         backend->events().send(BackendEvent::helperExited(platform::UUID::random()));
         backend->events().send(BackendEvent::helperExited(running));
       },
       {.phase = activating, .busy = true, .generation = 2}},
      // The mode change itself succeeded and was saved, but the helper is gone.
      {"mode changed",
       verified("select"),
       {.phase = recoveryRequired,
        .events = {"selectionFailed pro/dense operationFailed/restorationRequired"},
        .returned = {"select → done"},
        .generation = 2,
        .failure = "operationFailed/restorationRequired",
        .message = kOperationFailed}},
  });
  EXPECT_FALSE(controller->status());
}

TEST_F(DisplayControllerTest, ARecoveryReportDuringASuccessfulStopFailsIt) {
  switchOn();
  run({
      {"stop", stop(), {.phase = restoring, .busy = true, .calls = {"stop"}, .generation = 2}},
      {"report",
       [this] { backend->events().send(BackendEvent::recoveryRequired("Anordnung verloren.")); },
       {.phase = restoring, .busy = true, .generation = 2}},
      {"stopped",
       succeed("stop"),
       {.phase = recoveryRequired,
        .events = {"restorationFinished failed switchOff operationFailed/restorationRequired"},
        .returned = {"stop → false"},
        .generation = 2,
        .failure = "operationFailed/restorationRequired",
        .message = kOperationFailed}},
  });
}

// --- Reconciliation after screen changes -----------------------------------------------------------

TEST_F(DisplayControllerTest, ABurstOfScreenChangesGivesOneReconciliationAfterTheLast) {
  switchOn();
  run({
      {"change at 0 ms", screenChange(), {.phase = active, .generation = 1}},
      {"100 ms later", advance(100ms), {.phase = active, .generation = 1}},
      {"change at 100 ms", screenChange(), {.phase = active, .generation = 1}},
      {"200 ms", advance(100ms), {.phase = active, .generation = 1}},
      {"change at 200 ms", screenChange(), {.phase = active, .generation = 1}},
      {"549 ms", advance(349ms), {.phase = active, .generation = 1}},
      {"550 ms", advance(1ms), {.phase = active, .busy = true, .calls = {"reconcile"}, .generation = 2}},
      {"reconciled", verified("reconcile"), {.phase = active, .generation = 2}},
      {"much later", advance(5s), {.phase = active, .generation = 2}},
  });
  EXPECT_EQ(clock->sleepsStarted(), 3);
  EXPECT_TRUE(controller->status());
}

TEST_F(DisplayControllerTest, AFailedReconciliationTakesTheDisplayDown) {
  struct Case {
    std::string name;
    std::function<void()> answer;
    std::string failure;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no display running", [this] { backend->answer("reconcile", std::nullopt); },
       "operationFailed/retryAllowed", kOperationFailed},
      {"another mode",
       [this] {
         backend->answerVerified("reconcile",
                                 [](MirrorStatus& s) { s.mode = DisplayMode(1376, 1032, 2752, 2064, 60); });
       },
       "operationFailed/retryAllowed", kOperationFailed},
      {"changed from outside",
       [this] {
         backend->fail("reconcile",
                       backendFailure(Reason::configurationChanged, Disposition::restorationRequired));
       },
       "configurationChanged/retryAllowed", "error.display.configurationChanged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    switchOn();
    run({
        {"change", screenChange(), {.phase = active, .generation = 1}},
        {"debounced",
         advance(350ms),
         {.phase = active, .busy = true, .calls = {"reconcile"}, .generation = 2}},
        {"answer",
         c.answer,
         {.phase = restoring, .busy = true, .calls = {"stop"}, .generation = 2, .message = c.message}},
        {"stopped",
         succeed("stop"),
         {.phase = inactive,
          .events = {"restorationFinished ok failureCleanup -"},
          .generation = 2,
          .failure = c.failure,
          .message = c.message}},
    });
  }
}

TEST_F(DisplayControllerTest, ScreenChangesDuringAnOperationAreServedByItsFinishStep) {
  switchOn();
  run({
      {"size change",
       select(kProDense),
       {.phase = activating, .busy = true, .calls = {"select 1920x1440"}, .generation = 2}},
      {"change", screenChange(), {.phase = activating, .busy = true, .generation = 2}},
      {"mode changed",
       verified("select"),
       {.phase = active, .busy = true, .calls = {"reconcile"}, .generation = 2}},
      {"change during the round", screenChange(), {.phase = active, .busy = true, .generation = 2}},
      {"first round",
       verified("reconcile"),
       {.phase = active, .busy = true, .calls = {"reconcile"}, .generation = 2}},
      {"second round",
       verified("reconcile"),
       {.phase = active,
        .events = {"selectionSaved pro/dense"},
        .returned = {"select → done"},
        .generation = 2}},
  });
  EXPECT_EQ(clock->sleepsStarted(), 0);
}

TEST_F(DisplayControllerTest, AStopCallsOffTheWaitingReconciliation) {
  switchOn();
  run({
      {"change", screenChange(), {.phase = active, .generation = 1}},
      {"stop within the debounce",
       stop(),
       {.phase = restoring, .busy = true, .calls = {"stop"}, .generation = 2}},
      {"debounce over", advance(1s), {.phase = restoring, .busy = true, .generation = 2}},
      {"stopped",
       succeed("stop"),
       {.phase = inactive,
        .events = {"restorationFinished ok switchOff -"},
        .returned = {"stop → true"},
        .generation = 2}},
      {"change while off", screenChange(), {.phase = inactive, .generation = 2}},
  });
  EXPECT_EQ(clock->sleepsStarted(), 1);
}

TEST_F(DisplayControllerTest, AFailedDebounceLeavesTheReconciliationDueForTheNextOperation) {
  switchOn();
  run({
      {"change", screenChange(), {.phase = active, .generation = 1}},
      {"debounce fails", [this] { clock->cancelAll(); }, {.phase = active, .generation = 1}},
      {"size change",
       select(kProDense),
       {.phase = activating, .busy = true, .calls = {"select 1920x1440"}, .generation = 2}},
      {"mode changed",
       verified("select"),
       {.phase = active, .busy = true, .calls = {"reconcile"}, .generation = 2}},
      {"reconciled",
       verified("reconcile"),
       {.phase = active,
        .events = {"selectionSaved pro/dense"},
        .returned = {"select → done"},
        .generation = 2}},
  });
}

TEST_F(DisplayControllerTest, ScreenChangesWithoutARunningDisplayAreIgnored) {
  loseHelper();
  run({{"change while recovery is required",
        screenChange(),
        {.phase = recoveryRequired,
         .generation = 1,
         .failure = "operationFailed/restorationRequired",
         .message = kOperationFailed}},
       {"much later",
        advance(1s),
        {.phase = recoveryRequired,
         .generation = 1,
         .failure = "operationFailed/restorationRequired",
         .message = kOperationFailed}}});
  EXPECT_EQ(clock->sleepsStarted(), 0);
}

TEST_F(DisplayControllerTest, TheDefaultDebounceWaitsTheRealInterval) {
  create(preferences, testCatalog(), {}, DisplayController::defaultDebounce());
  launch("toggle", controller->toggle());
  settle();
  backend->answerVerified("activate");
  settle();
  clearLogs();

  QElapsedTimer elapsed;
  elapsed.start();
  controller->screenParametersChanged();
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (backend->openCalls() > 0 || elapsed.elapsed() > 5000) {
      loop.quit();
    }
  });
  poll.start(5);
  loop.exec();
  EXPECT_EQ(backend->takeCalls(), std::vector<std::string>{"reconcile"});
  EXPECT_GE(elapsed.elapsed(), 350);
  backend->answerVerified("reconcile");
  settle();
}

// --- Selecting -------------------------------------------------------------------------------------

TEST_F(DisplayControllerTest, SelectingInEachSituation) {
  enum class Start { off, on };
  struct Case {
    std::string name;
    Start start;
    DisplaySelection selection;
    std::vector<Step> steps;
    std::optional<DisplaySelection> selectedAfterwards;
  };
  const auto selectStep = [this](DisplaySelection selection, Expect expect) {
    return Step{"select " + describe(selection), select(selection), std::move(expect)};
  };
  const std::vector<Case> cases = {
      {"off: another model is only saved",
       Start::off,
       kAirNative,
       {selectStep(
           kAirNative,
           {.events = {"selectionSaved air/native"}, .returned = {"select → done"}, .generation = 1})},
       kAirNative},
      {"off: the current selection changes nothing",
       Start::off,
       kProRoomy,
       {selectStep(kProRoomy, {.returned = {"select → done"}})},
       kProRoomy},
      {"off: an unknown model is refused",
       Start::off,
       {"nowhere", DisplaySize::native},
       {selectStep({"nowhere", DisplaySize::native},
                   {.events = {"selectionFailed nowhere/native operationFailed/restorationRequired"},
                    .returned = {"select → done"},
                    .generation = 1,
                    .failure = "operationFailed/restorationRequired",
                    .message = kOperationFailed})},
       kProRoomy},
      {"off: a model without geometry is refused",
       Start::off,
       {"orphan", DisplaySize::native},
       {selectStep({"orphan", DisplaySize::native},
                   {.events = {"selectionFailed orphan/native operationFailed/restorationRequired"},
                    .returned = {"select → done"},
                    .generation = 1,
                    .failure = "operationFailed/restorationRequired",
                    .message = kOperationFailed})},
       kProRoomy},
      {"on: another size changes the mode only",
       Start::on,
       kProDense,
       {selectStep(kProDense,
                   {.phase = activating, .busy = true, .calls = {"select 1920x1440"}, .generation = 2}),
        {"mode changed",
         verified("select"),
         {.phase = active,
          .events = {"selectionSaved pro/dense"},
          .returned = {"select → done"},
          .generation = 2}}},
       kProDense},
      {"on: a refused mode change keeps the verified display",
       Start::on,
       kProDense,
       {selectStep(kProDense,
                   {.phase = activating, .busy = true, .calls = {"select 1920x1440"}, .generation = 2}),
        {"refused with the running status",
         [this] {
           backend->fail("select", backendFailure(Reason::configurationChanged, Disposition::retryAllowed,
                                                  *controller->status()));
         },
         {.phase = active,
          .events = {"selectionFailed pro/dense configurationChanged/retryAllowed"},
          .returned = {"select → done"},
          .generation = 2,
          .failure = "configurationChanged/retryAllowed",
          .message = "error.display.configurationChanged"}}},
       kProRoomy},
      {"on: a failed mode change takes the display down",
       Start::on,
       kProDense,
       {selectStep(kProDense,
                   {.phase = activating, .busy = true, .calls = {"select 1920x1440"}, .generation = 2}),
        {"fails",
         [this] { backend->fail("select", std::make_exception_ptr(std::runtime_error("timeout"))); },
         {.phase = restoring, .busy = true, .calls = {"stop"}, .generation = 2, .message = kOperationFailed}},
        {"stopped",
         succeed("stop"),
         {.phase = inactive,
          .events = {"restorationFinished ok failureCleanup -",
                     "selectionFailed pro/dense operationFailed/retryAllowed"},
          .returned = {"select → done"},
          .generation = 2,
          .failure = "operationFailed/retryAllowed",
          .message = kOperationFailed}}},
       kProRoomy},
      {"on: an unverified mode change takes the display down",
       Start::on,
       kProDense,
       {selectStep(kProDense,
                   {.phase = activating, .busy = true, .calls = {"select 1920x1440"}, .generation = 2}),
        {"still roomy",
         [this] {
           backend->answerVerified("select",
                                   [](MirrorStatus& s) { s.mode = DisplayMode(1600, 1200, 3200, 2400, 60); });
         },
         {.phase = restoring, .busy = true, .calls = {"stop"}, .generation = 2, .message = kOperationFailed}},
        {"stopped",
         succeed("stop"),
         {.phase = inactive,
          .events = {"restorationFinished ok failureCleanup -",
                     "selectionFailed pro/dense operationFailed/retryAllowed"},
          .returned = {"select → done"},
          .generation = 2,
          .failure = "operationFailed/retryAllowed",
          .message = kOperationFailed}}},
       kProRoomy},
      {"on: another model activates anew",
       Start::on,
       kAirNative,
       {selectStep(
            kAirNative,
            {.phase = activating, .busy = true, .calls = {"activate g-air 1180x820"}, .generation = 2}),
        {"activated",
         verified("activate"),
         {.phase = active,
          .events = {"activationFinished air/native ok -", "selectionSaved air/native"},
          .returned = {"select → done"},
          .generation = 2}}},
       kAirNative},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    if (c.start == Start::on) {
      switchOn();
    } else {
      create();
    }
    run(c.steps);
    EXPECT_EQ(controller->selectedSelection(), c.selectedAfterwards);
    EXPECT_EQ(preferences->selection(), c.selectedAfterwards) << "what the preferences hold";
  }
}

TEST_F(DisplayControllerTest, SelectingIsIgnoredWhileBusyRestoringLeasedOrAfterALoss) {
  struct Case {
    std::string name;
    std::function<void()> setUp;
  };
  const std::vector<Case> cases = {
      {"an operation runs",
       [this] {
         switchOn();
         launch("size change", controller->select(kProDense));
       }},
      {"a restore is requested",
       [this] {
         switchOn();
         launch("stop", controller->stop());
       }},
      {"a lease is held",
       [this] {
         create();
         controller->acquireMaintenanceLease();
       }},
      {"recovery is required", [this] { loseHelper(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    c.setUp();
    settle();
    clearLogs();
    const std::int64_t generation = controller->operationGeneration();
    const DisplayPhase phase = controller->phase();
    launch("select", controller->select(kAirNative));
    settle();
    EXPECT_EQ(std::exchange(returned, {}), std::vector<std::string>{"select → done"});
    EXPECT_EQ(backend->takeCalls(), std::vector<std::string>{});
    EXPECT_EQ(std::exchange(events, {}), std::vector<std::string>{});
    EXPECT_EQ(controller->operationGeneration(), generation);
    EXPECT_EQ(controller->phase(), phase);
    EXPECT_EQ(controller->selectedSelection(), kProRoomy);
    if (backend->openCalls() > 0) {
      const bool sizeChange = controller->phase() == activating;
      if (sizeChange) {
        backend->answerVerified("select");
      } else {
        backend->succeed("stop");
      }
      settle();
    }
  }
}

TEST_F(DisplayControllerTest, AModelThatCannotBeSavedIsSwitchedOffAgain) {
  // The preferences know no "air", although the catalog can build its display.
  preferences = std::make_shared<DisplayPreferences>(*defaults, testCatalog(false));
  switchOn();
  run({
      {"select air",
       select(kAirNative),
       {.phase = activating, .busy = true, .calls = {"activate g-air 1180x820"}, .generation = 2}},
      {"activated, not saved",
       verified("activate"),
       {.phase = restoring, .busy = true, .calls = {"stop"}, .generation = 2, .message = kOperationFailed}},
      {"stopped",
       succeed("stop"),
       {.phase = inactive,
        .events = {"restorationFinished ok failureCleanup -",
                   "activationFinished air/native failed operationFailed/retryAllowed",
                   "selectionFailed air/native operationFailed/retryAllowed"},
        .returned = {"select → done"},
        .generation = 2,
        .failure = "operationFailed/retryAllowed",
        .message = kOperationFailed}},
  });
  EXPECT_EQ(controller->selectedSelection(), kProRoomy);
}

// --- Maintenance leases ----------------------------------------------------------------------------

TEST_F(DisplayControllerTest, LeasesInhibitUntilTheLastIsReleased) {
  create();
  const platform::UUID first = controller->acquireMaintenanceLease();
  const platform::UUID second = controller->acquireMaintenanceLease();
  EXPECT_NE(first, second);
  EXPECT_TRUE(controller->maintenanceInhibited());
  controller->releaseMaintenanceLease(first);
  EXPECT_TRUE(controller->maintenanceInhibited());
  controller->releaseMaintenanceLease(first);
  controller->releaseMaintenanceLease(platform::UUID::random());
  EXPECT_TRUE(controller->maintenanceInhibited());
  controller->releaseMaintenanceLease(second);
  EXPECT_FALSE(controller->maintenanceInhibited());
  EXPECT_EQ(audit.notifications("maintenanceInhibited"), 2);
  EXPECT_EQ(audit.takeViolations(), std::vector<std::string>{});
  // With every lease gone, switching on works again.
  run({{"toggle",
        toggle(),
        {.phase = activating, .busy = true, .calls = {"activate g-pro 1600x1200"}, .generation = 1}},
       {"verified",
        verified("activate"),
        {.phase = active,
         .events = {"activationFinished pro/roomy ok -"},
         .returned = {"toggle → done"},
         .generation = 1}}});
}

TEST_F(DisplayControllerTest, ALeaseDoesNotHoldUpSwitchingOffOrReconciling) {
  switchOn();
  controller->acquireMaintenanceLease();
  run({
      {"change", screenChange(), {.phase = active, .generation = 1}},
      {"debounced", advance(350ms), {.phase = active, .busy = true, .calls = {"reconcile"}, .generation = 2}},
      {"reconciled", verified("reconcile"), {.phase = active, .generation = 2}},
      {"toggle switches off",
       toggle(),
       {.phase = restoring, .busy = true, .calls = {"stop"}, .generation = 3}},
      {"stopped",
       succeed("stop"),
       {.phase = inactive,
        .events = {"restorationFinished ok switchOff -"},
        .returned = {"toggle → done"},
        .generation = 3}},
      {"toggle stays off", toggle(), {.phase = inactive, .returned = {"toggle → done"}, .generation = 3}},
      {"initialize",
       [this] { launch("initialize", controller->initialize()); },
       {.phase = restoring, .busy = true, .calls = {"initialize"}, .generation = 4}},
      {"initialized",
       succeed("initialize"),
       {.phase = inactive, .returned = {"initialize → done"}, .generation = 4}},
  });
}

// A lease taken after an activation began (here by an observer of the busy state, before the backend is
// asked) refuses it, also when it has been released again by then.
TEST_F(DisplayControllerTest, ALeaseTakenAfterTheActivationBeganRefusesIt) {
  struct Case {
    std::string name;
    bool releaseAtOnce;
    bool displayOn;
    std::vector<std::string> events;
    DisplayPhase phase;
  };
  const std::vector<Case> cases = {
      {"toggle, lease held", false, false, {"activationFinished pro/roomy failed -"}, inactive},
      {"toggle, lease taken and released", true, false, {"activationFinished pro/roomy failed -"}, inactive},
      {"model change, lease held", false, true, {"selectionFailed air/native -"}, active},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    if (c.displayOn) {
      switchOn();
    } else {
      create();
    }
    const std::int64_t generation = controller->operationGeneration();
    const auto statusBefore = controller->status();
    QObject::connect(controller.get(), &DisplayController::isBusyChanged, controller.get(), [this, c] {
      if (controller->isBusy()) {
        const auto lease = controller->acquireMaintenanceLease();
        if (c.releaseAtOnce) {
          controller->releaseMaintenanceLease(lease);
        }
      }
    });
    if (c.displayOn) {
      launch("select", controller->select(kAirNative));
    } else {
      launch("toggle", controller->toggle());
    }
    settle();
    EXPECT_EQ(backend->takeCalls(), std::vector<std::string>{});
    EXPECT_EQ(std::exchange(events, {}), c.events);
    EXPECT_EQ(rawValue(controller->phase()), rawValue(c.phase));
    EXPECT_EQ(controller->errorMessage(), std::optional<std::string>(kOperationFailed));
    EXPECT_EQ(controller->failure(), std::nullopt);
    EXPECT_EQ(controller->status(), statusBefore);
    EXPECT_EQ(controller->operationGeneration(), generation + 1);
    EXPECT_FALSE(controller->isBusy());
    EXPECT_EQ(controller->selectedSelection(), kProRoomy);
  }
}

// --- Start-up --------------------------------------------------------------------------------------

TEST_F(DisplayControllerTest, Initialization) {
  const Step initialize{"initialize",
                        [this] { launch("initialize", controller->initialize()); },
                        {.phase = restoring, .busy = true, .calls = {"initialize"}, .generation = 1}};
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"success",
       {initialize, {"done", succeed("initialize"), {.returned = {"initialize → done"}, .generation = 1}}}},
      {"failure: recovery is required, without an event",
       {initialize,
        {"refused",
         [this] {
           backend->fail("initialize", backendFailure(Reason::otherSession, Disposition::observerMayQuit));
         },
         {.phase = recoveryRequired,
          .returned = {"initialize → done"},
          .generation = 1,
          .failure = "otherSession/observerMayQuit",
          .message = "error.display.otherSession"}}}},
      {"while busy it is ignored at once",
       {initialize,
        {"again",
         [this] { launch("second initialize", controller->initialize()); },
         {.phase = restoring, .busy = true, .returned = {"second initialize → done"}, .generation = 1}},
        {"done", succeed("initialize"), {.returned = {"initialize → done"}, .generation = 1}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    create();
    run(c.steps);
    EXPECT_FALSE(controller->recoveryRetryFailed());
  }
}

TEST_F(DisplayControllerTest, WithoutACatalogNothingCanBeSwitchedOn) {
  create(nullptr, std::nullopt, []() -> ProductCatalog { throw std::runtime_error("no product data"); });
  EXPECT_EQ(controller->errorMessage(), std::optional<std::string>(kOperationFailed));
  EXPECT_EQ(controller->selectedSelection(), std::nullopt);
  EXPECT_EQ(controller->selection("pro"), std::nullopt);
  run({{"toggle", toggle(), {.returned = {"toggle → done"}, .message = kOperationFailed}},
       {"select",
        select(kProDense),
        {.events = {"selectionFailed pro/dense operationFailed/restorationRequired"},
         .returned = {"select → done"},
         .generation = 1,
         .failure = "operationFailed/restorationRequired",
         .message = kOperationFailed}}});
}

TEST_F(DisplayControllerTest, WithoutPreferencesTheyAreReadFromTheDefaults) {
  create(nullptr, testCatalog());
  EXPECT_EQ(controller->selectedSelection(), kProRoomy);
  EXPECT_EQ(controller->selection("pro"), kProRoomy);
  EXPECT_EQ(controller->selection("air"), kAirNative);
  EXPECT_EQ(controller->selection("nowhere"), std::nullopt);
  EXPECT_EQ(controller->errorMessage(), std::nullopt);
}

TEST_F(DisplayControllerTest, EveryPropertyIsObservable) {
  create();
  const QMetaObject* meta = controller->metaObject();
  const std::vector<std::string> expected = {"operationGeneration",
                                             "selectedSelection",
                                             "status",
                                             "failure",
                                             "errorMessage",
                                             "phase",
                                             "isBusy",
                                             "maintenanceInhibited",
                                             "recoveryRetryFailed",
                                             "requiresCleanup",
                                             "canRemoveOwnedDisplay"};
  std::vector<std::string> found;
  for (int index = meta->propertyOffset(); index < meta->propertyCount(); ++index) {
    const QMetaProperty property = meta->property(index);
    found.push_back(property.name());
    EXPECT_TRUE(property.hasNotifySignal()) << property.name();
    EXPECT_TRUE(property.read(controller.get()).isValid()) << property.name();
    EXPECT_FALSE(property.isWritable()) << property.name();
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(controller->property("phase").value<DisplayPhase>(), inactive);
}

// --- Destruction -----------------------------------------------------------------------------------

// Destroying the controller wherever its coroutines are suspended ends them at once: the callers get
// "nothing done", nothing runs on afterwards, and answering the backend calls still in flight later is
// harmless.
TEST_F(DisplayControllerTest, DestroyingTheControllerEndsEverySuspendedCoroutine) {
  struct Case {
    std::string name;
    std::function<void()> setUp;
    std::vector<std::string> returnedOnDestruction;
    bool runLoopFirst = true;
  };
  const std::vector<Case> cases = {
      {"an activation awaits the backend",
       [this] {
         create();
         launch("toggle", controller->toggle());
       },
       {"toggle → done"}},
      {"a stop waits behind an activation",
       [this] {
         create();
         launch("toggle", controller->toggle());
         launch("stop", controller->stop());
       },
       {"toggle → done", "stop → false"}},
      {"released waiters have not had their turn yet",
       [this] {
         create();
         launch("toggle", controller->toggle());
         launch("stop", controller->stop());
         launch("quit", controller->prepareToTerminate());
         settle();
         backend->answerVerified("activate");  // resumes the waiters only from the event loop
       },
       {"stop → false", "quit → false"},
       false},
      {"the cleanup awaits the backend's stop",
       [this] {
         switchOn();
         launch("size change", controller->select(kProDense));
         settle();
         backend->fail("select", std::make_exception_ptr(std::runtime_error("timeout")));
       },
       {"size change → done"}},
      {"a reconciliation waits for its debounce",
       [this] {
         switchOn();
         controller->screenParametersChanged();
       },
       {}},
      {"a reconciliation awaits the backend",
       [this] {
         switchOn();
         controller->screenParametersChanged();
         clock->advance(1s);
       },
       {}},
      {"a termination and a recovery wait for a stop",
       [this] {
         switchOn();
         launch("stop", controller->stop());
         launch("quit", controller->prepareToTerminate());
         launch("recover", controller->recover());
       },
       {"stop → false", "quit → false", "recover → false"}},
      {"the event intake has not started yet", [this] { construct(preferences, testCatalog()); }, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    c.setUp();
    if (c.runLoopFirst) {
      settle();
    }
    clearLogs();
    audit.detach();
    const int emittedBefore = static_cast<int>(events.size());
    controller.reset();
    auto order = std::exchange(returned, {});
    std::sort(order.begin(), order.end());
    auto expected = c.returnedOnDestruction;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(order, expected);
    // Whatever the backend does now reaches nobody: the calls in flight end, with a result where
    // one fits.
    backend->events().send(BackendEvent::helperExited(backend->session));
    while (backend->openCalls() > 0) {
      const std::string call = backend->oldestOpenCall();
      if (call == "activate" || call == "select" || call == "reconcile") {
        backend->answerVerified(call);
      } else {
        backend->succeed(call);
      }
    }
    clock->advance(10s);
    settle();
    EXPECT_EQ(static_cast<int>(events.size()), emittedBefore);
    EXPECT_EQ(returned, std::vector<std::string>{});
    EXPECT_EQ(backend->takeCalls(), std::vector<std::string>{});
  }
}

// A caller resumed by the destructor that turns back to the controller at once gets nothing done.
TEST_F(DisplayControllerTest, ACallerResumedDuringDestructionGetsNothingDone) {
  switchOn();
  launch("stop", controller->stop());
  settle();
  const auto stopAgain = [](DisplayController* target, std::vector<std::string>& log) -> QCoro::Task<void> {
    const bool first = co_await target->prepareToTerminate();
    target->screenParametersChanged();
    co_await target->toggle();
    const bool second = co_await target->stop();
    log.push_back(std::string("quit → ") + (first ? "true" : "false") + ", stop → " +
                  (second ? "true" : "false"));
  };
  std::vector<std::string> log;
  QCoro::Task<void> caller = stopAgain(controller.get(), log);
  clearLogs();
  audit.detach();
  controller.reset();
  EXPECT_EQ(log, std::vector<std::string>{"quit → false, stop → false"});
  EXPECT_EQ(returned, std::vector<std::string>{"stop → false"});
  returned.clear();
  backend->succeed("stop");
  settle();
  EXPECT_EQ(backend->takeCalls(), std::vector<std::string>{});
  EXPECT_EQ(clock->sleepsStarted(), 0);
}

}  // namespace
}  // namespace korvanite
