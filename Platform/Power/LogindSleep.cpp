/*
 * Wraps a LogindConnection for the Qt main thread. open() builds and starts the connection, then
 * watches its ready descriptor with a QSocketNotifier whose activation runs takeEvents, which
 * turns each event into a signal or an inhibitor callback. Callbacks wait in a map keyed by the
 * number LogindConnection::requestInhibitor returns, and are dropped on close, Ended or
 * OwnerChanged. A generation counter that rises on every open and close lets takeEvents stop
 * mid-batch when a receiver has closed or reopened.
 */
#include "Platform/Power/LogindSleep.h"

#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace korvanite::platform {

LogindSleep::LogindSleep(std::optional<std::string> address, QObject* parent)
    : QObject(parent), address_(std::move(address)) {}

LogindSleep::~LogindSleep() {
  close();
}

bool LogindSleep::open() {
  if (connection_) {
    return true;
  }
  auto connection = std::make_unique<LogindConnection>(address_);
  // When start fails, the local connection is destroyed and connection_ stays empty, so a later
  // open() tries afresh.
  if (!connection->start()) {
    return false;
  }
  ++generation_;
  connection_ = std::move(connection);
  // readyDescriptor is -1 before start(), so the notifier can only be made after it succeeded.
  ready_ = std::make_unique<QSocketNotifier>(connection_->readyDescriptor(), QSocketNotifier::Read);
  connect(ready_.get(), &QSocketNotifier::activated, this, &LogindSleep::takeEvents);
  return true;
}

void LogindSleep::close() {
  if (!connection_) {
    return;
  }
  ++generation_;
  // The notifier goes before the descriptor it watches.
  ready_.reset();
  connection_.reset();
  // Dropped unanswered, these callbacks are never called.
  inhibitorRequests_.clear();
}

void LogindSleep::requestInhibitor(std::function<void(UniqueFd)> received) {
  // Without a connection the callback is dropped without ever being called.
  if (connection_) {
    inhibitorRequests_[connection_->requestInhibitor()] = std::move(received);
  }
}

void LogindSleep::takeEvents() {
  const std::uint64_t generation = generation_;
  // take() drains every waiting event at once; connection_ is set here because the notifier exists
  // only while it does.
  std::vector<LogindConnection::Event> events = connection_->take();
  for (auto& event : events) {
    // A receiver may have closed the connection.
    if (generation != generation_) {
      return;
    }
    std::visit(
        [this](auto& happened) {
          using Kind = std::decay_t<decltype(happened)>;
          if constexpr (std::is_same_v<Kind, LogindConnection::Following>) {
            emit following();
          } else if constexpr (std::is_same_v<Kind, LogindConnection::Ended>) {
            inhibitorRequests_.clear();
            emit ended(QString::fromStdString(happened.reason));
          } else if constexpr (std::is_same_v<Kind, LogindConnection::OwnerChanged>) {
            // What was asked of the logind before holds nothing once it has gone.
            inhibitorRequests_.clear();
            emit logindChanged(happened.present);
          } else if constexpr (std::is_same_v<Kind, LogindConnection::Announcement>) {
            emit prepareForSleep(happened.sleeping);
          } else {
            const auto request = inhibitorRequests_.find(happened.request);
            // Answers to requests dropped by a clear above or by close() end here.
            if (request == inhibitorRequests_.end()) {
              return;
            }
            // Moved out and erased before the call, so a callback that asks again or closes does
            // not touch this entry.
            const auto received = std::move(request->second);
            inhibitorRequests_.erase(request);
            // A refusal or missing answer carries an empty descriptor: the callback is then not
            // called.
            if (happened.descriptor) {
              received(std::move(happened.descriptor));
            }
          }
        },
        event);
  }
}

}  // namespace korvanite::platform
