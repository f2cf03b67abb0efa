#include "Sources/AppServices/Power/SleepCoordinator.h"

#include <exception>
#include <utility>

#include "Platform/Log/Logger.h"

namespace korvanite {

// One acknowledgement and whether its timeout still counts.
class SleepCoordinator::Acknowledgement {
 public:
  explicit Acknowledgement(Acknowledge action) : action_(std::move(action)) {}

  // The action is taken before it runs, so whichever comes second (the end of the preparation or the
  // timeout) finds nothing left to do.
  void finish() {
    if (!action_) {
      return;
    }
    Acknowledge action = std::exchange(action_, nullptr);
    timeoutCancelled_ = true;
    action();
  }
  bool timeoutCancelled() const { return timeoutCancelled_; }

 private:
  Acknowledge action_;
  bool timeoutCancelled_ = false;
};

SleepCoordinator::SleepCoordinator(std::chrono::milliseconds timeout, Prepare prepare, ServiceSleep sleep)
    : timeout_(timeout), prepare_(std::move(prepare)), sleep_(sleep ? std::move(sleep) : monotonicSleep()) {}

SleepCoordinator::~SleepCoordinator() {
  *alive_ = false;
}

QCoro::Task<void> SleepCoordinator::expire(std::shared_ptr<Acknowledgement> acknowledgement,
                                           ServiceSleep sleep, std::chrono::milliseconds timeout) {
  try {
    co_await sleep(timeout);
  } catch (...) {
    co_return;  // a cancelled timeout ends without acknowledging
  }
  if (!acknowledgement->timeoutCancelled()) {
    acknowledgement->finish();
  }
}

void SleepCoordinator::systemWillSleep(Acknowledge acknowledge) {
  auto acknowledgement = std::make_shared<Acknowledgement>(std::move(acknowledge));
  pending_.push_back(acknowledgement);
  expire(acknowledgement, sleep_, timeout_);  // detached; ends with its sleep
  if (!preparing_) {
    preparing_ = true;
    runPreparation(alive_);  // detached
  }
}

QCoro::Task<void> SleepCoordinator::runPreparation(std::shared_ptr<const bool> alive) {
  // The preparation may be a coroutine lambda whose captures live in its closure: a copy kept here
  // outlives a coordinator destroyed meanwhile.
  const Prepare prepare = prepare_;
  try {
    co_await prepare();
  } catch (const std::exception& error) {
    // The system sleeps all the same; holding its acknowledgement longer would not help.
    platform::appLogger("Power").error(std::string("sleepPreparationFailed reason=") + error.what());
  } catch (...) {
    platform::appLogger("Power").error("sleepPreparationFailed reason=unknown");
  }
  if (!*alive) {
    co_return;
  }
  std::vector<std::shared_ptr<Acknowledgement>> taken = std::exchange(pending_, {});
  preparing_ = false;
  for (const auto& acknowledgement : taken) {
    acknowledgement->finish();
  }
}

}  // namespace korvanite
