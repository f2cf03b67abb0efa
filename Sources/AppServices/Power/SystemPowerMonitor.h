// Registers the application for the system's sleep and wake-up. Before sleep the owner's will-sleep
// handler receives an acknowledgement: until it is called (or the system's own limit passes) the
// system waits, because the monitor holds a delay inhibitor. The inhibitor is taken whenever logind takes
// its name, at the start, later or again after a restart (the descriptor of a logind that went is let go),
// and after each wake-up. Main thread only.
//
// invalidate() ends the registration and voids every acknowledgement handed out before it: a late one
// does nothing. Acknowledgements may outlive the monitor; they then do nothing either.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Power/LogindSleep.h"

namespace korvanite {

class SystemPowerMonitor : public QObject {
  Q_OBJECT

 public:
  using Acknowledge = std::function<void()>;
  using WillSleep = std::function<void(Acknowledge)>;
  using DidWake = std::function<void()>;

  // systemBus: the system bus's address; none for the process's own.
  SystemPowerMonitor(WillSleep onWillSleep, DidWake onDidWake,
                     std::optional<std::string> systemBus = std::nullopt, QObject* parent = nullptr);
  ~SystemPowerMonitor() override;

  // Registers and follows the system bus, holding a delay inhibitor whenever logind is there; true when
  // registered (also when it already was). False when the bus cannot even be asked. Whether the bus answers
  // comes later: following() or unavailable(). Where logind is not there, nothing is heard and no inhibitor
  // comes until it takes its name.
  bool start();
  // The fallback when start() failed but the announcements can still be heard: the handlers run, the
  // acknowledgement holds nothing. False when even that is not possible.
  bool listenWithoutHolding();
  // Deregisters, lets go of the inhibitor and voids every acknowledgement handed out so far.
  void invalidate();

  bool isRegistered() const { return registered_; }
  // Whether the monitor holds an inhibitor now (the system waits for it before sleeping).
  bool holdsInhibitor() const { return inhibitor_ && inhibitor_->valid(); }

 signals:
  // The system bus answered: sleep and wake-up are followed from now on.
  void following();
  // The system bus cannot be used, or no longer: sleep and wake-up are not followed; why, for the log.
  void unavailable(const QString& reason);

 private:
  void receive(bool sleeping);
  void logindChanged(bool present);
  void busEnded(const QString& reason);
  bool follow(bool holding);
  void takeInhibitor();
  void letGoOfInhibitor();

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
