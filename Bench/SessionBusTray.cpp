/*
 * Runs a private session bus and then a tray host on it, and answers for the bench which process
 * owns an item the host holds. The constructor starts them in that order. startHost waits on the
 * host's output file and the host's exit status, polling until the limit. holdsItemOf opens its
 * libdbus connection on first use and keeps it in connection_. It asks the watcher for its
 * registered items, then asks the bus for each item's process. end() undoes everything in reverse:
 * connection, host, bus, folder; it serves both the destructor and a constructor that fails.
 */
#include "Bench/SessionBusTray.h"

#include <dbus/dbus.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "Platform/Foundation/UniqueFd.h"
#include "Tests/DesktopHarness/Programs/LastLine.h"
#include "Tests/DesktopHarness/Programs/ProgramEnvironment.h"
#include "Tests/DesktopHarness/Programs/Spawn.h"

namespace korvanite::bench {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The host is given this path as its argument; startHost treats the file's existence as the host's
// only sign of being ready.
constexpr char kHostReading[] = "tray-host.json";
constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
// The error the bus gives when GetConnectionUnixProcessID is asked about a name that nobody owns.
constexpr char kNoOwner[] = "org.freedesktop.DBus.Error.NameHasNoOwner";
// How long a process asked to end may take before it is killed.
constexpr auto kEnding = std::chrono::milliseconds(10s);

// Turns a limit into the text the errors show: 3000 ms gives "3 s", and 1500 ms gives "1.5 s".
std::string secondsText(std::chrono::milliseconds limit) {
  std::ostringstream text;
  text << static_cast<double>(limit.count()) / 1000 << " s";
  return text.str();
}

// Gives an empty suffix when the log has no last line, so the error text then ends without
// parentheses.
std::string saidIn(const fs::path& file) {
  const std::string last = testsupport::lastLine(file);
  return last.empty() ? "" : " (its last output: " + last + ")";
}

}  // namespace

SessionBusTray::SessionBusTray(fs::path folder, const fs::path& host, std::chrono::milliseconds limit,
                               const fs::path& bus)
    : folder_(std::move(folder)), limit_(limit) {
  std::error_code error;
  // Left by an earlier run that had this process's number and was killed.
  fs::remove_all(folder_, error);
  // The folder was just removed, so create_directories returns false only on failure; mode 0700
  // keeps the bus socket in it to this user.
  if (!fs::create_directories(folder_, error) || ::chmod(folder_.c_str(), 0700) != 0) {
    throw TrayError("the tray's folder " + folder_.string() + " cannot be made" +
                    (error ? ": " + error.message() : std::string()));
  }
  // A constructor that throws runs no destructor, so end() here must stop a bus that started
  // before the host failed.
  try {
    startBus(bus);
    startHost(host);
  } catch (...) {
    end();
    throw;
  }
}

SessionBusTray::~SessionBusTray() {
  end();
}

std::vector<pid_t> SessionBusTray::processes() const {
  // A 0 stands for a process that is not running: no bus yet, or a host that ended or was never
  // started.
  return {bus_ ? bus_->pid() : 0, host_};
}

void SessionBusTray::startBus(const fs::path& bus) {
  bus_ = std::make_unique<testsupport::PrivateSessionBus>(folder_, limit_, bus);
  if (!bus_->running()) {
    throw TrayError(bus_->error());
  }
}

void SessionBusTray::startHost(const fs::path& host) {
  const std::string what = "the tray host (" + host.string() + ")";
  const fs::path reading = folder_ / kHostReading;
  const fs::path log = folder_ / "tray-host.log";
  // It is asked to end once the thread that starts it ends, so that a bench that is killed leaves no host
  // behind.
  try {
    const platform::UniqueFd errors = testsupport::openOutput(log);
    // The host's standard error goes to the log, which saidIn quotes when the host fails.
    host_ = testsupport::spawn({{host.string(), reading.string()},
                                testsupport::programEnvironment(bus_->address(), {}),
                                {},
                                -1,
                                errors.get(),
                                /*endsWithStarter=*/true});
  } catch (const testsupport::SpawnError& error) {
    throw TrayError(what + " " + error.what());
  }
  const auto begin = Clock::now();
  std::error_code error;
  // The host's exit is checked before the clock, so a host that dies reports its status at once
  // rather than a timeout.
  while (!fs::exists(reading, error)) {
    int status = 0;
    if (testsupport::hasEnded(host_, status)) {
      // The host has been reaped by hasEnded, so end() must not try to end it again.
      host_ = 0;
      throw TrayError(what + " " + testsupport::endingText(status) + " before it was ready" + saidIn(log));
    }
    if (Clock::now() - begin > limit_) {
      throw TrayError(what + " was not ready within " + secondsText(limit_) + saidIn(log));
    }
    std::this_thread::sleep_for(2ms);
  }
}

namespace {

// A call's reply, or the error it got instead.
class Reply {
 public:
  // Takes over the call and releases it whatever happens; message_ stays null on an error or a
  // timeout.
  Reply(DBusConnection* connection, DBusMessage* call, int timeout) {
    dbus_error_init(&error_);
    message_ = dbus_connection_send_with_reply_and_block(connection, call, timeout, &error_);
    dbus_message_unref(call);
  }
  ~Reply() {
    if (message_) {
      dbus_message_unref(message_);
    }
    dbus_error_free(&error_);
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  DBusMessage* message() const { return message_; }
  std::string errorName() const { return dbus_error_is_set(&error_) ? error_.name : ""; }
  // When there is no message but also no error set, "no reply" stands in for the cause.
  std::string errorMessage() const { return dbus_error_is_set(&error_) ? error_.message : "no reply"; }

 private:
  DBusError error_;
  DBusMessage* message_ = nullptr;
};

// A method call whose arguments are strings.
DBusMessage* callWithStrings(const char* service, const char* path, const char* interface, const char* method,
                             std::vector<const char*> strings) {
  DBusMessage* call = dbus_message_new_method_call(service, path, interface, method);
  // The loop binds by reference because dbus_message_append_args wants the address of each const
  // char* it appends.
  for (const char*& text : strings) {
    dbus_message_append_args(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
  }
  return call;
}

// The strings of a reply that holds a variant of an array of strings; none when it holds something else.
std::optional<std::vector<std::string>> stringsInVariant(DBusMessage* reply) {
  DBusMessageIter arguments;
  DBusMessageIter variant;
  DBusMessageIter array;
  if (!dbus_message_iter_init(reply, &arguments) ||
      dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_VARIANT) {
    return std::nullopt;
  }
  dbus_message_iter_recurse(&arguments, &variant);
  if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(&variant) != DBUS_TYPE_STRING) {
    return std::nullopt;
  }
  std::vector<std::string> strings;
  dbus_message_iter_recurse(&variant, &array);
  while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING) {
    const char* text = nullptr;
    dbus_message_iter_get_basic(&array, &text);
    strings.emplace_back(text);
    dbus_message_iter_next(&array);
  }
  return strings;
}

}  // namespace

bool SessionBusTray::holdsItemOf(pid_t process) const {
  // libdbus takes its timeout in int milliseconds, so a longer limit is clamped; 30 s gives 30000.
  const int timeout = static_cast<int>(std::min<long long>(limit_.count(), std::numeric_limits<int>::max()));
  if (!connection_) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address().c_str(), &error);
    // A private connection must register (Hello) before it can call the bus; a failed one is
    // closed before its last unref, as libdbus requires of private connections.
    if (connection && !dbus_bus_register(connection, &error)) {
      dbus_connection_close(connection);
      dbus_connection_unref(connection);
      connection = nullptr;
    }
    if (!connection) {
      const std::string why = dbus_error_is_set(&error) ? error.message : "no connection";
      dbus_error_free(&error);
      throw TrayError("the session bus at " + address() + " cannot be reached: " + why);
    }
    // This stops a bus that goes away from ending the whole bench process.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    connection_ = connection;
  }
  const Reply items(connection_,
                    callWithStrings(kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
                                    "Get", {kWatcher, "RegisteredStatusNotifierItems"}),
                    timeout);
  // Without a reply, or with a reply of another shape, names stays empty and the host is taken as
  // not answering.
  const auto names = items.message() ? stringsInVariant(items.message()) : std::nullopt;
  if (!names) {
    throw TrayError("the tray host does not tell its items: " + items.errorMessage());
  }
  for (const std::string& item : *names) {
    const Reply reply(connection_,
                      callWithStrings("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "GetConnectionUnixProcessID", {item.c_str()}),
                      timeout);
    // An item whose program has ended has no owner any more.
    if (!reply.message() && reply.errorName() == kNoOwner) {
      continue;
    }
    dbus_uint32_t owner = 0;
    if (!reply.message() ||
        !dbus_message_get_args(reply.message(), nullptr, DBUS_TYPE_UINT32, &owner, DBUS_TYPE_INVALID)) {
      throw TrayError("the session bus does not tell whose item " + item + " is: " + reply.errorMessage());
    }
    // The bus reports process numbers as unsigned 32-bit, so the pid is cast to compare.
    if (owner == static_cast<dbus_uint32_t>(process)) {
      return true;
    }
  }
  return false;
}

void SessionBusTray::end() {
  // The connection is closed first, so that nothing of the bench stays on the bus as it ends.
  if (connection_) {
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
    connection_ = nullptr;
  }
  // The host first, so that it does not see its bus go.
  if (host_ > 0) {
    testsupport::endSpawned(host_, kEnding);
    host_ = 0;
  }
  // Resetting bus_ drops the bus after the host has gone; end() runs again harmlessly because
  // every step checks or clears its state.
  bus_.reset();
  std::error_code error;
  // Errors are ignored here because end() runs from the destructor and from a catch block, where
  // it must not throw.
  fs::remove_all(folder_, error);
}

}  // namespace korvanite::bench
