// Registers the application for the system's sleep and wake-up. Before sleep the owner's will-sleep
// handler receives an acknowledgement: until it is called (or the system's own limit passes) the
// system waits, because the monitor holds a delay inhibitor. After wake-up the owner's wake handler
// runs and a new inhibitor is taken for the next sleep. Main thread only.
//
// invalidate() ends the registration and voids every acknowledgement handed out before it: a late one
// does nothing. Acknowledgements may outlive the monitor; they then do nothing either.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Power/LogindSleep.h"

namespace korvanite {

class SystemPowerMonitor : public QObject {
  Q_OBJECT

 public:
  using Acknowledge = std::function<void()>;
  using WillSleep = std::function<void(Acknowledge)>;
  using DidWake = std::function<void()>;

  // connection: Qt's connection to the system bus.
  SystemPowerMonitor(WillSleep onWillSleep, DidWake onDidWake, QDBusConnection connection,
                     QObject* parent = nullptr);
  ~SystemPowerMonitor() override;

  // Registers and asks for a delay inhibitor; true when registered (also when it already was). False
  // when the bus is not there. Where logind is not there, nothing is heard and no inhibitor comes.
  bool start();
  // The fallback when start() failed but the announcements can still be heard: the handlers run, the
  // acknowledgement holds nothing. False when even that is not possible.
  bool listenWithoutHolding();
  // Deregisters, lets go of the inhibitor and voids every acknowledgement handed out so far.
  void invalidate();

  bool isRegistered() const { return registered_; }
  // Whether the monitor holds an inhibitor now (the system waits for it before sleeping).
  bool holdsInhibitor() const { return inhibitor_ && inhibitor_->valid(); }

 private:
  struct Inhibitor;

  void receive(bool sleeping);
  void takeInhibitor();

  WillSleep onWillSleep_;
  DidWake onDidWake_;
  std::unique_ptr<platform::LogindSleep> logind_;
  bool registered_ = false;
  bool holding_ = false;  // false in the fallback
  std::int64_t generation_ = 0;
  std::shared_ptr<platform::UniqueFd> inhibitor_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvanite
