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
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Foundation/UniqueFd.h"
#include "Platform/SessionBus/SocketBusExchange.h"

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
  SessionBusProbe::Desktop desktop;
  SessionBusProbe::Route route = SessionBusProbe::Route::none;
};

struct MessageDeleter {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageDeleter>;

struct PendingDeleter {
  void operator()(DBusPendingCall* pending) const {
    dbus_pending_call_cancel(pending);
    dbus_pending_call_unref(pending);
  }
};
using Pending = std::unique_ptr<DBusPendingCall, PendingDeleter>;

constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

// A call to destination; autoStart false keeps the bus from starting a service that is not running, as a
// question about the desktop must not start one.
Message methodCall(const char* destination, const char* path, const char* interface, const char* member,
                   bool autoStart) {
  Message call(dbus_message_new_method_call(destination, path, interface, member));
  if (call) {
    dbus_message_set_auto_start(call.get(), autoStart ? TRUE : FALSE);
  }
  return call;
}

Message propertyCall(const char* destination, const char* path, const char* interface, const char* property) {
  Message call = methodCall(destination, path, kPropertiesInterface, "Get", false);
  if (call && !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                        DBUS_TYPE_INVALID)) {
    call.reset();
  }
  return call;
}

// The probe's calls over a libdbus connection of its own: for a bus that is no unix socket, or that wants
// another authentication than the one the socket exchange offers. Each call is a handle, 0 for none.
class LibdbusExchange {
 public:
  explicit LibdbusExchange(DBusConnection* connection) : connection_(connection) {}

  std::uint32_t send(Message call, std::chrono::milliseconds limit) {
    DBusPendingCall* pending = nullptr;
    if (!call || !dbus_connection_send_with_reply(connection_, call.get(), &pending,
                                                  static_cast<int>(std::max<long>(limit.count(), 1)))) {
      return 0;
    }
    calls_.emplace_back(pending);
    return static_cast<std::uint32_t>(calls_.size());
  }

  // Reads and writes until every one of calls has completed, the deadline has passed, the probe was
  // cancelled or the connection closed; whether all completed.
  bool awaitAll(std::initializer_list<std::uint32_t> calls, Clock::time_point deadline,
                const std::atomic<bool>& cancelled) {
    const auto allCompleted = [&] {
      return std::all_of(calls.begin(), calls.end(), [this](std::uint32_t call) { return completed(call); });
    };
    while (!allCompleted() && !cancelled.load()) {
      // Rounded up: the probe gives up only once the deadline has passed.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        break;
      }
      if (!dbus_connection_read_write_dispatch(connection_,
                                               static_cast<int>(std::min(left, kTurn).count()))) {
        break;
      }
    }
    return allCompleted();
  }

  Message replyOf(std::uint32_t call) {
    if (call == 0 || !completed(call)) {
      return nullptr;
    }
    return Message(dbus_pending_call_steal_reply(calls_[call - 1].get()));
  }

  bool closed() const { return !dbus_connection_get_is_connected(connection_); }

 private:
  bool completed(std::uint32_t call) const {
    return call == 0 || dbus_pending_call_get_completed(calls_[call - 1].get());
  }

  DBusConnection* connection_;
  std::vector<Pending> calls_;
};

// The probe's calls over a socket exchange of its own, the same way.
class SocketExchange {
 public:
  explicit SocketExchange(SocketBusExchange& exchange) : exchange_(exchange) {}

  std::uint32_t send(Message call, std::chrono::milliseconds) { return exchange_.send(call.get()); }
  bool awaitAll(std::initializer_list<std::uint32_t> calls, Clock::time_point deadline,
                const std::atomic<bool>& cancelled) {
    return exchange_.awaitAll(calls, deadline, cancelled);
  }
  Message replyOf(std::uint32_t call) { return Message(call == 0 ? nullptr : exchange_.answer(call)); }
  bool closed() const { return exchange_.state() == SocketBusExchange::State::closed; }

 private:
  SocketBusExchange& exchange_;
};

// A property's answer: the service is not there, the property holds a boolean, or neither is known.
struct BooleanProperty {
  bool serviceThere = false;
  std::optional<bool> value;
};

std::optional<BooleanProperty> booleanProperty(const Message& reply) {
  if (!reply) {
    return std::nullopt;
  }
  if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
    const char* name = dbus_message_get_error_name(reply.get());
    if (name && (std::strcmp(name, DBUS_ERROR_SERVICE_UNKNOWN) == 0 ||
                 std::strcmp(name, DBUS_ERROR_NAME_HAS_NO_OWNER) == 0)) {
      return BooleanProperty{false, std::nullopt};
    }
    // The service is there and does not know the property: a property that reads as false, as in Qt.
    return BooleanProperty{true, std::nullopt};
  }
  DBusMessageIter arguments;
  DBusMessageIter variant;
  if (!dbus_message_iter_init(reply.get(), &arguments) ||
      dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_VARIANT) {
    return BooleanProperty{true, std::nullopt};
  }
  dbus_message_iter_recurse(&arguments, &variant);
  if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_BOOLEAN) {
    return BooleanProperty{true, std::nullopt};
  }
  dbus_bool_t value = FALSE;
  dbus_message_iter_get_basic(&variant, &value);
  return BooleanProperty{true, value != FALSE};
}

std::optional<std::string> stringAnswer(const Message& reply) {
  const char* text = nullptr;
  if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
      !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) || !text) {
    return std::nullopt;
  }
  return std::string(text);
}

// The desktop's services as the bus tells them, asked together with the Hello. Accessibility is on as Qt
// decides it: the registry is there, and a screen reader or accessibility is enabled, or the variable
// asks for it always.
template <typename Exchange>
SessionBusProbe::Desktop askDesktop(Exchange& exchange, std::uint32_t trayHost, std::uint32_t accessible,
                                    std::uint32_t screenReader, bool alwaysOn, Clock::time_point deadline,
                                    const std::atomic<bool>& cancelled) {
  SessionBusProbe::Desktop desktop;
  exchange.awaitAll({trayHost, accessible, screenReader}, deadline, cancelled);
  if (const auto host = booleanProperty(exchange.replyOf(trayHost))) {
    desktop.trayHostShowsItems = host->serviceThere && host->value.value_or(false);
  }
  const auto enabled = booleanProperty(exchange.replyOf(accessible));
  const auto reading = booleanProperty(exchange.replyOf(screenReader));
  if (!enabled || !reading) {
    return desktop;
  }
  if (!enabled->serviceThere ||
      !(alwaysOn || enabled->value.value_or(false) || reading->value.value_or(false))) {
    desktop.accessibilityKnown = true;
    return desktop;
  }
  const std::uint32_t address =
      exchange.send(methodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", false),
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
  if (address != 0 && exchange.awaitAll({address}, deadline, cancelled)) {
    desktop.accessibilityBus = stringAnswer(exchange.replyOf(address));
    desktop.accessibilityKnown = desktop.accessibilityBus.has_value();
  }
  return desktop;
}

// Whether the bus daemon answered a question of its own: any answer but the one libdbus makes up when a
// call's time is over.
bool daemonAnswered(const Message& reply) {
  if (!reply) {
    return false;
  }
  const char* name = dbus_message_get_error_name(reply.get());
  return !(name && std::strcmp(name, DBUS_ERROR_NO_REPLY) == 0);
}

// Says Hello over exchange and waits for the answer until deadline or until cancelled; asks about the
// desktop in the same exchange. A bus that answers the Hello must answer a question of the daemon's own as
// well, sent right behind it: a daemon that takes a client's Hello and then nothing more would hold every
// call of the program. accessibilityAlwaysOn: whether the process asks Qt for accessibility always (read
// on the main thread, which may change the environment).
template <typename Exchange>
Finding askOver(Exchange& exchange, bool accessibilityAlwaysOn, Clock::time_point deadline,
                const std::atomic<bool>& cancelled, std::atomic<bool>& answered, std::atomic<bool>& alive) {
  const auto limit = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  const std::uint32_t hello =
      exchange.send(methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello", true), limit);
  // Sent behind the Hello, before its answer: the bus answers them in the same round trip.
  const auto questionsLimit = limit + SessionBusProbe::questionsLimit;
  const std::uint32_t daemon = exchange.send(
      methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetId", true), questionsLimit);
  const std::uint32_t trayHost =
      exchange.send(propertyCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                 "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
                    questionsLimit);
  const std::uint32_t accessible = exchange.send(
      propertyCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled"), questionsLimit);
  const std::uint32_t screenReader =
      exchange.send(propertyCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "ScreenReaderEnabled"),
                    questionsLimit);
  if (hello == 0 || daemon == 0) {
    return {SessionBusProbe::Verdict::absent, "the connection is closed", {}};
  }
  if (!exchange.awaitAll({hello}, deadline, cancelled)) {
    if (exchange.closed()) {
      return {SessionBusProbe::Verdict::absent, "it closed the connection", {}};
    }
    return {SessionBusProbe::Verdict::silent, "it did not answer in time", {}};
  }
  const Message reply = exchange.replyOf(hello);
  if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
    const char* name = reply ? dbus_message_get_error_name(reply.get()) : nullptr;
    return {SessionBusProbe::Verdict::absent,
            std::string("it refused the connection") + (name ? std::string(": ") + name : ""),
            {}};
  }
  answered = true;
  const Clock::time_point questionsDeadline = Clock::now() + SessionBusProbe::questionsLimit;
  if (exchange.awaitAll({daemon}, questionsDeadline, cancelled) && daemonAnswered(exchange.replyOf(daemon))) {
    alive = true;
    return {SessionBusProbe::Verdict::answering,
            {},
            askDesktop(exchange, trayHost, accessible, screenReader, accessibilityAlwaysOn, questionsDeadline,
                       cancelled)};
  }
  if (exchange.closed()) {
    return {SessionBusProbe::Verdict::absent, "it closed the connection after its Hello", {}};
  }
  return {SessionBusProbe::Verdict::silent, "it answered the Hello and nothing after it", {}};
}

// Asks the bus at address. A unix socket is asked over a socket exchange of the probe's own, in one round
// trip; any other address, and a socket that did not let that exchange in, through libdbus, whose
// connection takes three round trips but tries every entry of the address and every authentication it
// knows.
Finding askBus(const std::string& address, bool accessibilityAlwaysOn, Clock::time_point deadline,
               const std::atomic<bool>& cancelled, std::atomic<bool>& answered, std::atomic<bool>& alive) {
  if (const auto socket = SocketBusExchange::unixSocketOf(address)) {
    SocketBusExchange exchange(*socket, deadline, cancelled);
    if (exchange.state() == SocketBusExchange::State::unanswered) {
      return {SessionBusProbe::Verdict::silent, exchange.reason(), {}};
    }
    SocketExchange calls(exchange);
    Finding finding = askOver(calls, accessibilityAlwaysOn, deadline, cancelled, answered, alive);
    finding.route = SessionBusProbe::Route::ownExchange;
    if (exchange.state() == SocketBusExchange::State::open) {
      return finding;
    }
    if (exchange.state() == SocketBusExchange::State::closed && exchange.authenticated()) {
      if (finding.verdict == SessionBusProbe::Verdict::absent) {
        finding.reason = exchange.reason();
      }
      return finding;
    }
  }
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
  if (!connection) {
    Finding finding{SessionBusProbe::Verdict::absent,
                    dbus_error_is_set(&error) ? error.message : "the connection could not be made",
                    {}};
    dbus_error_free(&error);
    return finding;
  }
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  Finding finding{SessionBusProbe::Verdict::silent, "it did not answer in time", {}};
  {
    LibdbusExchange calls(connection);
    finding = askOver(calls, accessibilityAlwaysOn, deadline, cancelled, answered, alive);
  }
  finding.route = SessionBusProbe::Route::libdbus;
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
  // The bus answered the Hello; the thread still waits for the daemon's answer behind it.
  std::atomic<bool> answered{false};
  // The daemon answered its own question behind the Hello too; the thread still waits for the questions
  // about the desktop.
  std::atomic<bool> alive{false};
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
    QTimer::singleShot(0, this, [this] { decide(Verdict::absent, "no session bus is named", Desktop{}); });
    return;
  }
  asking_ = std::make_shared<Asking>();
  asking_->told = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!asking_->told) {
    const std::string why = std::strerror(errno);
    QTimer::singleShot(
        0, this, [this, why] { decide(Verdict::absent, "the bus cannot be asked: " + why, Desktop{}); });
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
      decide(finding->verdict, finding->reason, finding->desktop, finding->route);
    }
  });
  const Clock::time_point deadline = Clock::now() + deadline_;
  const bool alwaysOn = std::getenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") != nullptr;
  std::thread([asking = asking_, address = *address_, alwaysOn, deadline] {
    Finding finding = askBus(address, alwaysOn, deadline, asking->cancelled, asking->answered, asking->alive);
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
  connect(&deadlineTimer_, &QTimer::timeout, this, [this] {
    const bool answered = asking_->answered.load();
    if (answered && !questionsTimed_) {
      // The bus answered in time: its answers about the desktop have a bound of their own.
      questionsTimed_ = true;
      deadlineTimer_.start(2 * questionsLimit + kTurn);
      return;
    }
    if (asking_->alive.load()) {
      decide(Verdict::answering, {}, Desktop{});
    } else if (answered) {
      decide(Verdict::silent, "it answered the Hello and nothing after it", Desktop{});
    } else {
      decide(Verdict::silent, "it did not answer in time", Desktop{});
    }
  });
  deadlineTimer_.start(deadline_ + kTurn);
}

void SessionBusProbe::decide(Verdict verdict, std::string reason, Desktop desktop, Route route) {
  if (verdict_) {
    return;
  }
  verdict_ = verdict;
  reason_ = std::move(reason);
  desktop_ = std::move(desktop);
  route_ = route;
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
