/*
 * Decides in two stages whether the program gets Qt's system bus. A SessionBusProbe first checks
 * whether the bus answers at all, and only on an answering verdict is a SessionBusConnection
 * started through Qt. Each stage reports back through its own decided signal, and every outcome
 * ends in decide(), which stores the reason and emits decided().
 */
#include "Platform/SessionBus/SystemBusConnection.h"

namespace korvanite::platform {

SystemBusConnection::SystemBusConnection(std::chrono::milliseconds deadline, const LogSink& log,
                                         QObject* parent)
    : QObject(parent), deadline_(deadline), log_(log) {}

SystemBusConnection::~SystemBusConnection() = default;

void SystemBusConnection::start() {
  // A second call leaves the running probe alone, so decided() is not emitted twice.
  if (probe_) {
    return;
  }
  probe_ = std::make_unique<SessionBusProbe>(SessionBusProbe::Bus::system,
                                             SessionBusProbe::systemBusAddress(), deadline_, log_);
  connect(probe_.get(), &SessionBusProbe::decided, this, &SystemBusConnection::probed);
  probe_->start();
}

void SystemBusConnection::probed() {
  // The verdict is read without a check because probed() is connected only to the probe's decided
  // signal.
  switch (*probe_->verdict()) {
    case SessionBusProbe::Verdict::answering:
      break;
    case SessionBusProbe::Verdict::absent:
      decide("there is no system bus (" + probe_->reason() + ")");
      return;
    case SessionBusProbe::Verdict::silent:
      decide("the system bus does not answer (" + probe_->reason() + ")");
      return;
  }
  // Only an answering bus gets here, and Qt's connection gets a full deadline of its own after the
  // probe's.
  qt_ = std::make_unique<SessionBusConnection>(deadline_, QDBusConnection::SystemBus, log_);
  connect(qt_.get(), &SessionBusConnection::decided, this, &SystemBusConnection::connected);
  qt_->start();
}

void SystemBusConnection::connected() {
  switch (qt_->state()) {
    case SessionBusConnection::State::connected:
      // An empty reason stands for success.
      decide({});
      break;
    case SessionBusConnection::State::held:
      decide("Qt's connection to the system bus was not made in time");
      break;
    // A connection still connecting after it reported its decision counts as a failure, the same
    // as one unavailable.
    case SessionBusConnection::State::connecting:
    case SessionBusConnection::State::unavailable:
      decide("Qt cannot connect to the system bus");
      break;
  }
}

std::optional<QDBusConnection> SystemBusConnection::connection() const {
  // Before any decision, or when the probe ended the attempt, there is no qt_ to ask, so nothing
  // is returned.
  return decided_ && qt_ ? qt_->connection() : std::nullopt;
}

void SystemBusConnection::decide(std::string reason) {
  decided_ = true;
  reason_ = std::move(reason);
  emit decided();
}

}  // namespace korvanite::platform
