#include "Sources/AppServices/Power/SystemPowerMonitor.h"

namespace korvanite {

SystemPowerMonitor::SystemPowerMonitor(WillSleep onWillSleep, DidWake onDidWake, QDBusConnection connection,
                                       QObject* parent)
    : QObject(parent),
      onWillSleep_(std::move(onWillSleep)),
      onDidWake_(std::move(onDidWake)),
      logind_(std::make_unique<platform::LogindSleep>(std::move(connection), nullptr)) {}

SystemPowerMonitor::~SystemPowerMonitor() {
  invalidate();
  *alive_ = false;
}

bool SystemPowerMonitor::start() {
  if (registered_) {
    return true;
  }
  if (!logind_->open()) {
    invalidate();
    return false;
  }
  connect(logind_.get(), &platform::LogindSleep::prepareForSleep, this, &SystemPowerMonitor::receive,
          Qt::UniqueConnection);
  registered_ = true;
  holding_ = true;
  takeInhibitor();
  return true;
}

bool SystemPowerMonitor::listenWithoutHolding() {
  if (registered_) {
    return true;
  }
  if (!logind_->open()) {
    return false;
  }
  connect(logind_.get(), &platform::LogindSleep::prepareForSleep, this, &SystemPowerMonitor::receive,
          Qt::UniqueConnection);
  registered_ = true;
  holding_ = false;
  return true;
}

void SystemPowerMonitor::invalidate() {
  ++generation_;
  disconnect(logind_.get(), &platform::LogindSleep::prepareForSleep, this, &SystemPowerMonitor::receive);
  logind_->close();
  if (inhibitor_) {
    inhibitor_->reset();  // an acknowledgement that still shares it finds it closed
    inhibitor_.reset();
  }
  registered_ = false;
  holding_ = false;
}

void SystemPowerMonitor::takeInhibitor() {
  const std::int64_t generation = generation_;
  logind_->requestInhibitor([this, alive = std::weak_ptr<bool>(alive_), generation](platform::UniqueFd fd) {
    const auto living = alive.lock();
    // An inhibitor that arrives after invalidate() is let go at once.
    if (!living || !*living || !registered_ || generation != generation_) {
      return;
    }
    inhibitor_ = std::make_shared<platform::UniqueFd>(std::move(fd));
  });
}

void SystemPowerMonitor::receive(bool sleeping) {
  if (!registered_) {
    return;
  }
  if (!sleeping) {
    if (holding_ && !holdsInhibitor()) {
      takeInhibitor();  // for the next sleep
    }
    if (onDidWake_) {
      onDidWake_();
    }
    return;
  }
  // The acknowledgement closes this sleep's inhibitor once, and only while the registration that
  // handed it out still stands.
  Acknowledge acknowledge = [alive = std::weak_ptr<bool>(alive_), generation = generation_,
                             held = std::weak_ptr<platform::UniqueFd>(inhibitor_), this] {
    const auto living = alive.lock();
    if (!living || !*living || generation != generation_ || !registered_) {
      return;
    }
    if (const auto descriptor = held.lock()) {
      descriptor->reset();
    }
    if (inhibitor_ && !inhibitor_->valid()) {
      inhibitor_.reset();
    }
  };
  if (onWillSleep_) {
    onWillSleep_(std::move(acknowledge));
  }
}

}  // namespace korvanite
