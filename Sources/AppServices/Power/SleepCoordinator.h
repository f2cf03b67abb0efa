// Holds the system's will-sleep acknowledgements until one shared preparation for sleep has finished,
// but never longer than a fixed timeout per acknowledgement, and gives each acknowledgement exactly
// once: at the end of the preparation or at its own timeout, whichever comes first. Main thread only.
#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "Sources/AppServices/Tasks/ServiceSleep.h"

namespace korvanite {

class SleepCoordinator {
 public:
  using Prepare = std::function<QCoro::Task<void>()>;
  using Acknowledge = std::function<void()>;

  SleepCoordinator(std::chrono::milliseconds timeout, Prepare prepare, ServiceSleep sleep = monotonicSleep());
  SleepCoordinator(const SleepCoordinator&) = delete;
  SleepCoordinator& operator=(const SleepCoordinator&) = delete;
  ~SleepCoordinator();

  // Takes the acknowledgement of one will-sleep message; returns at once.
  void systemWillSleep(Acknowledge acknowledge);

  bool isPreparing() const { return preparing_; }

 private:
  class Acknowledgement;

  static QCoro::Task<void> expire(std::shared_ptr<Acknowledgement> acknowledgement, ServiceSleep sleep,
                                  std::chrono::milliseconds timeout);
  QCoro::Task<void> runPreparation(std::shared_ptr<const bool> alive);

  std::chrono::milliseconds timeout_;
  Prepare prepare_;
  ServiceSleep sleep_;
  bool preparing_ = false;
  std::vector<std::shared_ptr<Acknowledgement>> pending_;  // in arrival order
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvanite
