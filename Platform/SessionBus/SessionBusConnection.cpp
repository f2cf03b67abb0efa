#include "Platform/SessionBus/SessionBusConnection.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform {

namespace {

// The connections Qt's D-Bus thread is making now, of every SessionBusConnection.
std::atomic<int> connectionsBeingMade{0};

}  // namespace

// What the connecting thread shares with the main thread; it outlives the object when the thread is held.
struct SessionBusConnection::Making {
  std::mutex mutex;
  std::optional<QDBusConnection> connection;
  std::atomic<bool> ended{false};
  UniqueFd told;
};

SessionBusConnection::SessionBusConnection(std::chrono::milliseconds deadline, QDBusConnection::BusType bus,
                                           const LogSink& log, QObject* parent)
    : QObject(parent), deadline_(deadline), bus_(bus), logger_(appLogger("SessionBus", log)) {
  deadlineTimer_.setSingleShot(true);
  connect(&deadlineTimer_, &QTimer::timeout, this, [this] { decide(State::held); });
}

SessionBusConnection::~SessionBusConnection() = default;

void SessionBusConnection::start() {
  if (making_) {
    return;
  }
  making_ = std::make_shared<Making>();
  making_->told = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!making_->told) {
    const std::string why = std::strerror(errno);
    making_->ended = true;
    QTimer::singleShot(0, this, [this, why] {
      logger_.error("Qt's " + busName() + " cannot be connected: " + why);
      decide(State::unavailable);
    });
    return;
  }
  told_ = std::make_unique<QSocketNotifier>(making_->told.get(), QSocketNotifier::Read);
  connect(told_.get(), &QSocketNotifier::activated, this, [this] {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto taken = ::read(making_->told.get(), &count, sizeof count);
    told_->setEnabled(false);
    const bool connected = [this] {
      const std::lock_guard lock(making_->mutex);
      return making_->connection && making_->connection->isConnected();
    }();
    if (state_ == State::held) {
      logger_.info("Qt's " + busName() + " was made only after the deadline; the program goes on without it");
      return;
    }
    decide(connected ? State::connected : State::unavailable);
  });
  ++connectionsBeingMade;
  std::thread([making = making_, bus = bus_] {
    QDBusConnection connection =
        bus == QDBusConnection::SystemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
    {
      const std::lock_guard lock(making->mutex);
      making->connection = std::move(connection);
    }
    making->ended = true;
    --connectionsBeingMade;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(making->told.get(), &one, sizeof one);
  }).detach();
  deadlineTimer_.start(deadline_);
}

std::optional<QDBusConnection> SessionBusConnection::connection() const {
  if (state_ != State::connected) {
    return std::nullopt;
  }
  const std::lock_guard lock(making_->mutex);
  return making_->connection;
}

bool SessionBusConnection::qtDBusHeld() const {
  return making_ && !making_->ended.load();
}

bool SessionBusConnection::qtDBusThreadHeld() {
  return connectionsBeingMade.load() > 0;
}

std::string SessionBusConnection::busName() const {
  return bus_ == QDBusConnection::SystemBus ? "system bus" : "session bus";
}

void SessionBusConnection::decide(State state) {
  if (state_ != State::connecting) {
    return;
  }
  state_ = state;
  deadlineTimer_.stop();
  switch (state) {
    case State::connecting:
    case State::connected:
      break;
    case State::unavailable:
      logger_.info("Qt cannot connect to the " + busName() + ": the program goes on without it");
      break;
    case State::held:
      logger_.error("Qt's connection to the " + busName() + " was not made within " +
                    std::to_string(deadline_.count()) + " ms: the program goes on without the bus");
      break;
  }
  emit decided();
}

}  // namespace korvanite::platform
