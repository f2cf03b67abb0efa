#include "Sources/AppServices/Power/SystemPowerMonitor.h"

namespace korvanite {

SystemPowerMonitor::SystemPowerMonitor(WillSleep onWillSleep, DidWake onDidWake,
                                       std::optional<std::string> systemBus, QObject* parent)
    : QObject(parent),
      onWillSleep_(std::move(onWillSleep)),
      onDidWake_(std::move(onDidWake)),
      logind_(std::make_unique<platform::LogindSleep>(std::move(systemBus))) {}

SystemPowerMonitor::~SystemPowerMonitor() {
  invalidate();
  *alive_ = false;
}

bool SystemPowerMonitor::start() {
  if (registered_) {
    return true;
  }
  if (!follow(true)) {
    invalidate();
    return false;
  }
  return true;
}

bool SystemPowerMonitor::listenWithoutHolding() {
  return registered_ || follow(false);
}

bool SystemPowerMonitor::follow(bool holding) {
  connect(logind_.get(), &platform::LogindSleep::prepareForSleep, this, &SystemPowerMonitor::receive,
          Qt::UniqueConnection);
  connect(logind_.get(), &platform::LogindSleep::logindChanged, this, &SystemPowerMonitor::logindChanged,
          Qt::UniqueConnection);
  connect(logind_.get(), &platform::LogindSleep::following, this, &SystemPowerMonitor::following,
          Qt::UniqueConnection);
  connect(logind_.get(), &platform::LogindSleep::ended, this, &SystemPowerMonitor::busEnded,
          Qt::UniqueConnection);
  if (!logind_->open()) {
    disconnect(logind_.get(), nullptr, this, nullptr);
    return false;
  }
  registered_ = true;
  holding_ = holding;
  return true;
}

void SystemPowerMonitor::invalidate() {
  ++generation_;
  disconnect(logind_.get(), nullptr, this, nullptr);
  logind_->close();
  letGoOfInhibitor();
  registered_ = false;
  holding_ = false;
}

void SystemPowerMonitor::letGoOfInhibitor() {
  if (inhibitor_) {
    inhibitor_->reset();  // an acknowledgement that still shares it finds it closed
    inhibitor_.reset();
  }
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

void SystemPowerMonitor::logindChanged(bool present) {
  if (!registered_) {
    return;
  }
  // A descriptor of a logind that went holds nothing; the one that took the name over gets its own.
  letGoOfInhibitor();
  if (present && holding_) {
    takeInhibitor();
  }
}

void SystemPowerMonitor::busEnded(const QString& reason) {
  // Nothing is heard any more: an inhibitor would hold every sleep for nothing.
  letGoOfInhibitor();
  emit unavailable(reason);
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
