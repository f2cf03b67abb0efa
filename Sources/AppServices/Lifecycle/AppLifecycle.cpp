#include "Sources/AppServices/Lifecycle/AppLifecycle.h"

namespace korvanite {

AppLifecycle::SetupError::SetupError(Case errorCase)
    : std::runtime_error(errorCase == Case::busy ? "The display is busy; setup cannot be completed now."
                                                 : "The display selection was not saved."),
      case_(errorCase) {}

AppLifecycle::AppLifecycle(DisplayController& controller, DisplayPreferences& preferences,
                           const platform::LogSink& log)
    : controller_(controller), preferences_(preferences), logger_(platform::appLogger("AppLifecycle", log)) {}

AppLifecycle::~AppLifecycle() {
  *alive_ = false;
}

QCoro::Task<bool> AppLifecycle::initialize(DisplayController& controller) {
  co_await controller.initialize();
  co_return true;
}

QCoro::Task<void> AppLifecycle::start() {
  const std::shared_ptr<const bool> alive = alive_;
  if (!startup_.isValid()) {
    startup_ = SharedTask<bool>::start(initialize(controller_));
  }
  const SharedTask<bool> startup = startup_;
  co_await startup;
  if (*alive) {
    hasStarted_ = true;
  }
}

QCoro::Task<bool> AppLifecycle::setDisplayEnabled(bool enabled) {
  const std::shared_ptr<const bool> alive = alive_;
  if (!enabled) {
    co_return co_await controller_.stop();
  }
  const bool allowed = hasStarted_ && !termination_.isValid() && !controller_.isBusy() &&
                       controller_.phase() == DisplayPhase::inactive && !controller_.maintenanceInhibited();
  if (!allowed) {
    co_return false;
  }
  co_await controller_.toggle();
  if (!*alive) {
    co_return false;
  }
  co_return controller_.phase() == DisplayPhase::active && !controller_.errorMessage();
}

QCoro::Task<void> AppLifecycle::finishSetup(DisplaySelection selection) {
  const std::shared_ptr<const bool> alive = alive_;
  co_await start();
  if (!*alive) {
    co_return;
  }
  if (controller_.phase() != DisplayPhase::inactive || controller_.isBusy()) {
    throw SetupError(SetupError::Case::busy);
  }
  co_await controller_.select(selection);
  if (!*alive) {
    co_return;
  }
  // The controller ignores a selection under a maintenance lease and reports a failed save only in
  // its state; what it holds now tells whether the choice was adopted.
  if (controller_.selectedSelection() != selection) {
    throw SetupError(SetupError::Case::selectionNotSaved);
  }
  preferences_.completeOnboarding(selection);
}

QCoro::Task<void> AppLifecycle::activateOnStartupIfEligible(bool enabled, bool suppress) {
  if (startupActivationAttempted_) {
    co_return;
  }
  // Marked before anything is checked, so that only the first call per launch can ever switch on.
  startupActivationAttempted_ = true;
  const bool eligible = enabled && !suppress && !termination_.isValid() && hasStarted_ &&
                        preferences_.isOnboardingComplete() && controller_.selectedSelection().has_value() &&
                        controller_.phase() == DisplayPhase::inactive && !controller_.isBusy() &&
                        !controller_.requiresCleanup() && !controller_.maintenanceInhibited();
  if (!eligible) {
    co_return;
  }
  // The outcome shows in the controller's state.
  co_await controller_.toggle();
}

QCoro::Task<bool> AppLifecycle::terminate(std::shared_ptr<const bool> alive) {
  co_await start();
  if (!*alive) {
    co_return false;
  }
  co_return co_await controller_.prepareToTerminate();
}

QCoro::Task<bool> AppLifecycle::requestTermination() {
  const std::shared_ptr<const bool> alive = alive_;
  if (termination_.isValid()) {
    const SharedTask<bool> running = termination_;
    co_return co_await running;
  }
  const SharedTask<bool> attempt = SharedTask<bool>::start(terminate(alive_));
  termination_ = attempt;
  const bool mayQuit = co_await attempt;
  if (*alive && !mayQuit && termination_.isSameRun(attempt)) {
    termination_ = SharedTask<bool>();  // the next request tries again
    // Once per attempt: a quit that does not happen is otherwise visible only as a process that stays.
    logger_.notice("Quit refused: the original display arrangement is not restored");
  }
  co_return mayQuit;
}

}  // namespace korvanite
