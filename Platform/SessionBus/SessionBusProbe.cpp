#include "Platform/SessionBus/SessionBusProbe.h"

#include <dbus/dbus.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform {

namespace {

using Clock = std::chrono::steady_clock;

// One turn of the probe's loop at most: it looks at the deadline and at its end between turns.
constexpr std::chrono::milliseconds kTurn{50};

// A path as a value of a bus address: every byte outside the few the address syntax leaves as they are is
// written as %XX.
std::string escapedAddressValue(const std::string& value) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string escaped;
  for (const char byte : value) {
    const auto code = static_cast<unsigned char>(byte);
    const bool plain = (code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') ||
                       (code >= 'A' && code <= 'Z') || byte == '-' || byte == '_' || byte == '/' ||
                       byte == '\\' || byte == '.' || byte == '*';
    if (plain) {
      escaped += byte;
    } else {
      escaped += '%';
      escaped += hex[code >> 4];
      escaped += hex[code & 0xF];
    }
  }
  return escaped;
}

struct Finding {
  SessionBusProbe::Verdict verdict;
  std::string reason;
};

// Connects to address, says Hello and waits for the answer until deadline or until cancelled.
Finding askBus(const std::string& address, Clock::time_point deadline, const std::atomic<bool>& cancelled) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
  if (!connection) {
    Finding finding{SessionBusProbe::Verdict::absent,
                    dbus_error_is_set(&error) ? error.message : "the connection could not be made"};
    dbus_error_free(&error);
    return finding;
  }
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  DBusMessage* hello =
      dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
  DBusPendingCall* pending = nullptr;
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  const bool sent =
      hello && dbus_connection_send_with_reply(connection, hello, &pending,
                                               static_cast<int>(std::max<long>(limit.count(), 1)));
  if (hello) {
    dbus_message_unref(hello);
  }
  Finding finding{SessionBusProbe::Verdict::silent, "it did not answer in time"};
  if (!sent || !pending) {
    finding = {SessionBusProbe::Verdict::absent, "the connection is closed"};
  } else {
    while (!dbus_pending_call_get_completed(pending) && !cancelled.load()) {
      // Rounded up: the probe gives up only once the deadline has passed.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        break;
      }
      if (!dbus_connection_read_write_dispatch(connection, static_cast<int>(std::min(left, kTurn).count()))) {
        break;
      }
    }
    if (dbus_pending_call_get_completed(pending)) {
      DBusMessage* reply = dbus_pending_call_steal_reply(pending);
      if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        finding = {SessionBusProbe::Verdict::answering, {}};
      } else {
        const char* name = reply ? dbus_message_get_error_name(reply) : nullptr;
        finding = {SessionBusProbe::Verdict::absent,
                   std::string("it refused the connection") + (name ? std::string(": ") + name : "")};
      }
      if (reply) {
        dbus_message_unref(reply);
      }
    } else if (!dbus_connection_get_is_connected(connection)) {
      finding = {SessionBusProbe::Verdict::absent, "it closed the connection"};
    }
    dbus_pending_call_cancel(pending);
    dbus_pending_call_unref(pending);
  }
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
  return finding;
}

}  // namespace

// What the probe's thread shares with the probe. The thread may outlive the probe: a connect() to a bus
// whose daemon stopped accepting can wait without limit, and the program must not wait with it. The thread
// tells its finding through an event descriptor the main loop watches.
struct SessionBusProbe::Asking {
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  std::condition_variable ended;
  // Set once the thread has finished asking.
  std::optional<Finding> finding;
  UniqueFd told;
};

std::optional<std::string> SessionBusProbe::addressOfProcess() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return std::string(address);
  }
  // libdbus looks for the bus of the user's session here when the variable is not set.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat status {};
    if (::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
      return "unix:path=" + escapedAddressValue(socket);
    }
  }
  return std::nullopt;
}

SessionBusProbe::SessionBusProbe(std::optional<std::string> address, std::chrono::milliseconds deadline,
                                 const LogSink& log, QObject* parent)
    : QObject(parent),
      address_(std::move(address)),
      deadline_(deadline),
      logger_(appLogger("SessionBus", log)) {}

SessionBusProbe::~SessionBusProbe() {
  if (asking_) {
    asking_->cancelled = true;
    told_.reset();
    std::unique_lock lock(asking_->mutex);
    // A cancelled probe ends within a turn, unless connect() holds it.
    asking_->ended.wait_for(lock, 2 * kTurn, [this] { return asking_->finding.has_value(); });
  }
}

void SessionBusProbe::takeBusFromProcess() {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", unreachableAddress, 1);
}

void SessionBusProbe::start() {
  if (asking_ || verdict_) {
    return;
  }
  if (!address_) {
    QTimer::singleShot(0, this, [this] { decide(Verdict::absent, "no session bus is named"); });
    return;
  }
  asking_ = std::make_shared<Asking>();
  asking_->told = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!asking_->told) {
    const std::string why = std::strerror(errno);
    QTimer::singleShot(0, this, [this, why] { decide(Verdict::absent, "the bus cannot be asked: " + why); });
    return;
  }
  told_ = std::make_unique<QSocketNotifier>(asking_->told.get(), QSocketNotifier::Read);
  connect(told_.get(), &QSocketNotifier::activated, this, [this] {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto taken = ::read(asking_->told.get(), &count, sizeof count);
    std::optional<Finding> finding;
    {
      const std::lock_guard lock(asking_->mutex);
      finding = asking_->finding;
    }
    if (finding) {
      decide(finding->verdict, finding->reason);
    }
  });
  const Clock::time_point deadline = Clock::now() + deadline_;
  std::thread([asking = asking_, address = *address_, deadline] {
    Finding finding = askBus(address, deadline, asking->cancelled);
    {
      const std::lock_guard lock(asking->mutex);
      asking->finding = std::move(finding);
      asking->ended.notify_all();
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(asking->told.get(), &one, sizeof one);
  }).detach();
  // Also when the thread is held before it can look at the deadline itself.
  deadlineTimer_.setSingleShot(true);
  connect(&deadlineTimer_, &QTimer::timeout, this,
          [this] { decide(Verdict::silent, "it did not answer in time"); });
  deadlineTimer_.start(deadline_ + kTurn);
}

void SessionBusProbe::decide(Verdict verdict, std::string reason) {
  if (verdict_) {
    return;
  }
  verdict_ = verdict;
  reason_ = std::move(reason);
  deadlineTimer_.stop();
  switch (verdict) {
    case Verdict::answering:
      break;
    case Verdict::absent:
      logger_.info("No session bus: " + reason_);
      break;
    case Verdict::silent:
      logger_.error("The session bus at " + *address_ + " does not answer (" + reason_ +
                    "): the program goes on without it");
      break;
  }
  emit decided();
}

}  // namespace korvanite::platform
