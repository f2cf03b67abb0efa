// The simulated backend on its own and under the display controller, its delays in virtual time.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Sources/AppServices/Preview/FakeBackend.h"
#include "Sources/DisplayCore/Control/DisplayBackendFailure.h"
#include "Sources/DisplayCore/Control/DisplayController.h"
#include "Tests/AppServices/ServiceTestSupport.h"
#include "Tests/DisplayCore/QtTestLoop.h"
#include "Tests/DisplayCore/VirtualClock.h"

namespace korvanite {
namespace {

using namespace std::chrono_literals;
using testing::settle;

// Each test runs on the Qt loop against one backend. The backend's delays sleep on a shared
// virtual clock, so simulated time only moves when a test calls advance. outcomes records "name
// ok" or "name failed: message" in the order operations finish, and statuses keeps every
// MirrorStatus result.
class FakeBackendTest : public testing::QtLoop {
 protected:
  // Teardown runs in a fixed order. The controller goes first and the loop settles so its pending
  // work runs. cancelAll then wakes any sleep still waiting, so no coroutine stays suspended.
  // Finally the Returns helper must report zero open controller calls.
  void TearDown() override {
    controller.reset();
    settle();
    clock->cancelAll();
    // The controller's reader of the backend's events ends when the backend's stream does, from the
    // loop.
    backend.reset();
    settle();
    EXPECT_EQ(returns.open(), 0);
  }

  // Uses the catalog's first geometry; the activation test expects that geometry's ID to come back
  // as "g-pro".
  DisplayConfiguration configuration(DisplaySize size = DisplaySize::roomy) {
    return DisplayConfiguration::make(testing::serviceCatalog().geometries.front(), size, "iPad");
  }

  // Launches a backend operation and records what it returned or threw.
  template <class T>
  void launch(std::string name, QCoro::Task<T> task) {
    // The tracking coroutine is not awaited. settle() lets the operation run until it waits on the
    // virtual clock or finishes.
    track(std::move(name), std::move(task));
    settle();
  }
  template <class T>
  QCoro::Task<void> track(std::string name, QCoro::Task<T> task) {
    // An exception becomes a "failed: what()" entry instead of escaping, so failures can be
    // compared as plain strings.
    ++launched;
    try {
      if constexpr (std::is_void_v<T>) {
        co_await task;
        outcomes.push_back(name + " ok");
      } else {
        auto value = co_await task;
        // Only MirrorStatus results are kept, which is why statuses counts activations and mode
        // changes but not stops.
        if constexpr (std::is_same_v<T, MirrorStatus>) {
          statuses.push_back(value);
        }
        outcomes.push_back(name + " ok");
      }
    } catch (const std::exception& error) {
      outcomes.push_back(name + " failed: " + error.what());
    }
    ++finished;
  }
  // Sleeps that fall due resume only after settle() runs the loop.
  void advance(std::chrono::milliseconds by) {
    clock->advance(by);
    settle();
  }

  std::shared_ptr<testing::VirtualClock> clock = std::make_shared<testing::VirtualClock>();
  // clock is declared above backend, so it is already built when this lambda captures it.
  std::shared_ptr<FakeBackend> backend =
      std::make_shared<FakeBackend>([clock = clock](std::chrono::milliseconds d) { return clock->sleep(d); });
  std::vector<std::string> outcomes;
  std::vector<MirrorStatus> statuses;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  // Only the controller scenario creates one.
  std::unique_ptr<DisplayController> controller;
  testing::Returns returns;
  int launched = 0;
  int finished = 0;
};

// Activation takes 450 ms: nothing is recorded at 449 ms and it completes at 450 ms. The second
// activation also needs a full 450 ms.
TEST_F(FakeBackendTest, ActivationTakesItsDelayAndGivesANewSessionEachTime) {
  launch("activate", backend->activate(configuration()));
  advance(449ms);
  EXPECT_TRUE(outcomes.empty());
  advance(1ms);
  launch("activate again", backend->activate(configuration(DisplaySize::dense)));
  advance(450ms);
  ASSERT_EQ(statuses.size(), 2u);
  for (const auto& status : statuses) {
    EXPECT_EQ(status.displayID, 999u);
    EXPECT_EQ(status.mirroredTargetIDs, std::vector<std::uint32_t>{998});
    EXPECT_EQ(status.geometryID, "g-pro");
  }
  EXPECT_EQ(statuses[1].mode, configuration(DisplaySize::dense).selectedMode());
  EXPECT_NE(statuses[0].sessionID, statuses[1].sessionID);
}

// A mode change before activation or after stop fails at once, without waiting on the clock. Both
// the mode change and the stop complete within the next 350 ms.
TEST_F(FakeBackendTest, ModeChangeNeedsARunningDisplayAndKeepsItsSession) {
  launch("select off", backend->select(configuration().selectedMode()));
  launch("activate", backend->activate(configuration()));
  advance(450ms);
  const DisplayMode dense = configuration(DisplaySize::dense).selectedMode();
  launch("select", backend->select(dense));
  launch("stop", backend->stop());
  advance(350ms);
  launch("select after stop", backend->select(dense));
  EXPECT_EQ(outcomes,
            (std::vector<std::string>{"select off failed: The simulated display is not configured.",
                                      "activate ok", "select ok", "stop ok",
                                      "select after stop failed: The simulated display is not configured."}));
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[1].mode, dense);
  EXPECT_EQ(statuses[1].sessionID, statuses[0].sessionID);
}

// Once recovery is simulated, reconcile succeeds and clears the status. stop, recover and
// prepareToTerminate each wait 350 ms and then fail (none has finished at 349 ms). Only after
// removeOwnedDisplay succeeds does a new stop work.
TEST_F(FakeBackendTest, SimulatedFailureBlocksEveryRestoreUntilTheOwnDisplayIsRemoved) {
  launch("activate", backend->activate(configuration()));
  advance(450ms);
  backend->simulateRecovery();
  launch("reconcile", backend->reconcile());
  EXPECT_FALSE(backend->status().has_value());
  launch("stop", backend->stop());
  launch("recover", backend->recover());
  launch("prepareToTerminate", backend->prepareToTerminate());
  advance(349ms);
  EXPECT_EQ(outcomes, (std::vector<std::string>{"activate ok", "reconcile ok"}));
  advance(1ms);
  launch("removeOwnedDisplay", backend->removeOwnedDisplay());
  advance(350ms);
  launch("stop afterwards", backend->stop());
  advance(350ms);
  // The backend's recovery failure message, compared verbatim.
  const std::string failed = " failed: Simulierte Wiederherstellung fehlgeschlagen.";
  EXPECT_EQ(outcomes, (std::vector<std::string>{"activate ok", "reconcile ok", "stop" + failed,
                                                "recover" + failed, "prepareToTerminate" + failed,
                                                "removeOwnedDisplay ok", "stop afterwards ok"}));
}

// A cancelled delay surfaces as the sleep's exception, and the status stays empty, so activation
// changes no state before its delay ends.
TEST_F(FakeBackendTest, CancelledDelayChangesNothing) {
  launch("activate", backend->activate(configuration()));
  clock->cancelAll();
  settle();
  EXPECT_EQ(outcomes, std::vector<std::string>{"activate failed: sleep cancelled"});
  EXPECT_FALSE(backend->status().has_value());
}

// The event is emitted before anyone reads the stream, and receive() still returns it afterwards.
TEST_F(FakeBackendTest, EventWaitsInTheStreamUntilItIsRead) {
  backend->simulateRecovery();
  auto event = testing::runOnLoop(backend->events().receive());
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(*event,
            BackendEvent::recoveryRequired("Simulierter Displayfehler – keine echten Displays betroffen."));
}

// A confirmed saved choice gives toggle a configuration to activate. The controller gets its own
// 350 ms sleep.
TEST_F(FakeBackendTest, DrivesThePreviewScenarioThroughTheController) {
  auto preferences = std::make_shared<DisplayPreferences>(*defaults, testing::serviceCatalog());
  preferences->saveConfirmed({"pro", DisplaySize::roomy});
  controller = std::make_unique<DisplayController>(backend, *defaults, preferences, testing::serviceCatalog(),
                                                   [clock = clock] { return clock->sleep(350ms); });
  settle();
  returns.launch("toggle", controller->toggle());
  advance(450ms);
  EXPECT_EQ(controller->phase(), DisplayPhase::active);
  backend->simulateRecovery();
  settle();
  // The recovery event reaches the controller through its reader of the backend's event stream
  // once the loop runs.
  EXPECT_EQ(controller->phase(), DisplayPhase::recoveryRequired);
  returns.launch("recover", controller->recover());
  advance(350ms);
  // recover fails in the backend because the simulated fault persists, so the controller returns
  // false and stays in recoveryRequired.
  EXPECT_EQ(controller->phase(), DisplayPhase::recoveryRequired);
  EXPECT_TRUE(controller->canRemoveOwnedDisplay());
  returns.launch("remove", controller->removeOwnedDisplay());
  advance(350ms);
  EXPECT_EQ(controller->phase(), DisplayPhase::inactive);
  // The entries are listed in the order the controller calls finished, each as "name → result".
  EXPECT_EQ(returns.take(), (std::vector<std::string>{"toggle → done", "recover → false", "remove → true"}));
}

}  // namespace
}  // namespace korvanite
