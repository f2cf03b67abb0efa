// The application lifecycle over the display controller and a scripted backend, on the Qt loop: "pro" in
// "roomy" saved, and the steps that start the lifecycle and switch the display on.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Sources/AppServices/Lifecycle/AppLifecycle.h"
#include "Sources/DisplayCore/Control/DisplayController.h"
#include "Sources/DisplayCore/Control/DisplayPreferences.h"
#include "Tests/AppServices/ServiceTestSupport.h"
#include "Tests/DisplayCore/QtTestLoop.h"
#include "Tests/DisplayCore/ScriptedBackend.h"
#include "Tests/DisplayCore/VirtualClock.h"
#include "Tests/Support/LogCapture.h"

namespace korvanite::testing {

class LifecycleStage : public QtLoop, public ScriptedSteps {
 protected:
  // A new world: "pro" in "roomy" saved, setup completed only when asked.
  void buildLifecycle(bool setupComplete) {
    backend = std::make_shared<ScriptedBackend>();
    defaults = platform::UserDefaults::inMemory();
    preferences = std::make_shared<DisplayPreferences>(*defaults, serviceCatalog());
    const DisplaySelection selection{"pro", DisplaySize::roomy};
    if (setupComplete) {
      preferences->completeOnboarding(selection);
    } else {
      preferences->saveConfirmed(selection);
    }
    controller = std::make_unique<DisplayController>(
        backend, *defaults, preferences, serviceCatalog(),
        [clock = clock] { return clock->sleep(std::chrono::milliseconds(350)); });
    lifecycle = std::make_unique<AppLifecycle>(*controller, *preferences, log);
  }

  // Whatever refers to the lifecycle goes before this runs.
  void endLifecycle() {
    lifecycle.reset();
    controller.reset();
    settle();
    EXPECT_EQ(backend->openCalls(), 0u) << "backend calls left unanswered";
    EXPECT_EQ(returns.open(), 0) << "operations that never returned";
    backend->abandonOpenCalls();
    clock->cancelAll();
    // The controller's reader of the backend's events ends when the backend's stream does, from the
    // loop.
    backend.reset();
    settle();
  }

  void started() {
    launch("start", lifecycle->start());
    answer("initialize");
    ASSERT_TRUE(lifecycle->hasStarted());
    backend->takeCalls();
    returns.take();
  }
  void switchedOn() {
    started();
    launch("on", lifecycle->setDisplayEnabled(true));
    backend->answerVerified("activate");
    settle();
    ASSERT_EQ(returns.take(), std::vector<std::string>{"on → true"});
    backend->takeCalls();
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  testsupport::LogCapture log;  // what the lifecycle logs
  std::unique_ptr<platform::UserDefaults> defaults;
  std::shared_ptr<DisplayPreferences> preferences;
  std::unique_ptr<DisplayController> controller;
  std::unique_ptr<AppLifecycle> lifecycle;
};

}  // namespace korvanite::testing
