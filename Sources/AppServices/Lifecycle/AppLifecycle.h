// The one gate through which the application starts the display controller, switches the display on
// and off for the user, completes the setup assistant, switches the display on at launch and prepares
// quitting. Start and termination are single runs that every caller awaits; every switch-on is refused
// in the states in which it must not happen (not started, quitting, busy, not idle, under a maintenance
// lease). Main thread only.
//
// Lifetime: the lifecycle may be destroyed before the controller. A caller still awaiting one of its
// operations then gets the "nothing done" result (false) and the lifecycle is not touched again.
#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <stdexcept>

#include "Platform/Log/Logger.h"
#include "Sources/AppServices/Tasks/SharedTask.h"
#include "Sources/DisplayCore/Control/DisplayController.h"
#include "Sources/DisplayCore/Control/DisplayPreferences.h"
#include "Sources/DisplayCore/Model/DisplaySelection.h"

namespace korvanite {

class AppLifecycle {
 public:
  // Why the setup assistant could not be completed.
  class SetupError : public std::runtime_error {
   public:
    enum class Case { busy, selectionNotSaved };
    explicit SetupError(Case errorCase);
    Case errorCase() const { return case_; }

   private:
    Case case_;
  };

  // All three must outlive the lifecycle; log takes its notices.
  AppLifecycle(DisplayController& controller, DisplayPreferences& preferences,
               const platform::LogSink& log = platform::systemLogSink());
  AppLifecycle(const AppLifecycle&) = delete;
  AppLifecycle& operator=(const AppLifecycle&) = delete;
  ~AppLifecycle();

  DisplayController& controller() const { return controller_; }
  bool hasStarted() const { return hasStarted_; }

  // Initialises the controller once per process; every caller awaits that one run. Never fails.
  QCoro::Task<void> start();
  // true switches on (only when started, not quitting, idle, inactive and not under a lease) and is
  // true when the display then is on without an error message; false returns the controller's stop().
  QCoro::Task<bool> setDisplayEnabled(bool enabled);
  // Throws SetupError, or the display preferences' error when the selection cannot be stored.
  QCoro::Task<void> finishSetup(DisplaySelection selection);
  // Only the first call per process can switch on, whether or not it does.
  QCoro::Task<void> activateOnStartupIfEligible(bool enabled, bool suppress);
  // True when the application may quit. Overlapping calls share one attempt; a failed attempt is
  // dropped so that the next request runs anew, a successful one answers every later request.
  QCoro::Task<bool> requestTermination();

 private:
  QCoro::Task<bool> terminate(std::shared_ptr<const bool> alive);
  static QCoro::Task<bool> initialize(DisplayController& controller);

  DisplayController& controller_;
  DisplayPreferences& preferences_;
  const platform::Logger logger_;
  bool hasStarted_ = false;
  SharedTask<bool> startup_;
  SharedTask<bool> termination_;
  bool startupActivationAttempted_ = false;
  // False once the lifecycle is gone; its coroutines look before they touch it again.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvanite
