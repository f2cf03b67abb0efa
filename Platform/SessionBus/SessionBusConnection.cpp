/*
 * Starts a detached thread that calls QDBusConnection::sessionBus(), stores the result under
 * Making's mutex and writes its eventfd. A QSocketNotifier on that descriptor turns the write into
 * a main-loop callback that decides connected or unavailable. A single-shot timer decides held if
 * the thread has not reported by the deadline. decide() accepts only the first decision, then
 * stops the timer, logs and emits decided(). A global counter tracks the threads still inside
 * sessionBus().
 */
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
  UniqueFd told;
};

SessionBusConnection::SessionBusConnection(std::chrono::milliseconds deadline, const LogSink& log,
                                           QObject* parent)
    : QObject(parent), deadline_(deadline), logger_(appLogger("SessionBus", log)) {
  deadlineTimer_.setSingleShot(true);
  connect(&deadlineTimer_, &QTimer::timeout, this, [this] { decide(State::held); });
}

SessionBusConnection::~SessionBusConnection() = default;

void SessionBusConnection::start() {
  if (making_) {
    return;
  }
  // making_ is set first, so a second start() returns even when the eventfd could not be made.
  making_ = std::make_shared<Making>();
  making_->told = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!making_->told) {
    const std::string why = std::strerror(errno);
    // Deferred to a zero timer so that decided() arrives on a later loop turn, as start()
    // promises, and not inside start().
    QTimer::singleShot(0, this, [this, why] {
      logger_.error("Qt's session bus cannot be connected: " + why);
      decide(State::unavailable);
    });
    return;
  }
  told_ = std::make_unique<QSocketNotifier>(making_->told.get(), QSocketNotifier::Read);
  connect(told_.get(), &QSocketNotifier::activated, this, [this] {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto taken = ::read(making_->told.get(), &count, sizeof count);
    // The thread writes only once; disabling the notifier stops further activations.
    told_->setEnabled(false);
    const bool connected = [this] {
      const std::lock_guard lock(making_->mutex);
      return making_->connection && making_->connection->isConnected();
    }();
    // After a held decision the late connection is only logged; decide() would ignore it anyway,
    // since state_ is no longer connecting.
    if (state_ == State::held) {
      logger_.info("Qt's session bus was made only after the deadline; the program goes on without it");
      return;
    }
    decide(connected ? State::connected : State::unavailable);
  });
  ++connectionsBeingMade;
  // The thread captures the shared_ptr, so Making and its eventfd outlive this object while the
  // thread is still blocked.
  std::thread([making = making_] {
    QDBusConnection connection = QDBusConnection::sessionBus();
    {
      const std::lock_guard lock(making->mutex);
      making->connection = std::move(connection);
    }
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
  // making_ is non-null here, because connected is reached only through the notifier set up in
  // start().
  const std::lock_guard lock(making_->mutex);
  return making_->connection;
}

bool SessionBusConnection::qtDBusThreadHeld() {
  return connectionsBeingMade.load() > 0;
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
      logger_.info("Qt cannot connect to the session bus: the program goes on without it");
      break;
    case State::held:
      logger_.error("Qt's connection to the session bus was not made within " +
                    std::to_string(deadline_.count()) + " ms: the program goes on without the bus");
      break;
  }
  emit decided();
}

}  // namespace korvanite::platform
