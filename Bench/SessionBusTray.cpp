#include "Bench/SessionBusTray.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <utility>

#include "Platform/Foundation/UniqueFd.h"
#include "Tests/DesktopHarness/LastLine.h"
#include "Tests/DesktopHarness/ProgramEnvironment.h"
#include "Tests/DesktopHarness/Spawn.h"

namespace korvanite::bench {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kHostReading[] = "tray-host.json";
constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kNoOwner[] = "org.freedesktop.DBus.Error.NameHasNoOwner";
// How long a process asked to end may take before it is killed.
constexpr auto kEnding = std::chrono::milliseconds(10s);

std::string secondsText(std::chrono::milliseconds limit) {
  std::ostringstream text;
  text << static_cast<double>(limit.count()) / 1000 << " s";
  return text.str();
}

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
  if (!fs::create_directories(folder_, error) || ::chmod(folder_.c_str(), 0700) != 0) {
    throw TrayError("the tray's folder " + folder_.string() + " cannot be made" +
                    (error ? ": " + error.message() : std::string()));
  }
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
  while (!fs::exists(reading, error)) {
    int status = 0;
    if (testsupport::hasEnded(host_, status)) {
      host_ = 0;
      throw TrayError(what + " " + testsupport::endingText(status) + " before it was ready" + saidIn(log));
    }
    if (Clock::now() - begin > limit_) {
      throw TrayError(what + " was not ready within " + secondsText(limit_) + saidIn(log));
    }
    std::this_thread::sleep_for(2ms);
  }
}

bool SessionBusTray::holdsItemOf(pid_t process) const {
  const int timeout = static_cast<int>(std::min<long long>(limit_.count(), std::numeric_limits<int>::max()));
  if (connection_.empty()) {
    connection_ = "korvanite-bench-tray-" + folder_.string();
    const QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromStdString(address()), QString::fromStdString(connection_));
    if (!bus.isConnected()) {
      throw TrayError("the session bus at " + address() +
                      " cannot be reached: " + bus.lastError().message().toStdString());
    }
  }
  const QDBusConnection bus(QString::fromStdString(connection_));
  auto ask = QDBusMessage::createMethodCall(kWatcher, "/StatusNotifierWatcher",
                                            "org.freedesktop.DBus.Properties", "Get");
  ask << QString(kWatcher) << QStringLiteral("RegisteredStatusNotifierItems");
  const QDBusMessage items = bus.call(ask, QDBus::Block, timeout);
  if (items.type() != QDBusMessage::ReplyMessage || items.arguments().size() != 1) {
    throw TrayError("the tray host does not tell its items: " + items.errorMessage().toStdString());
  }
  for (const QString& item : items.arguments().front().value<QDBusVariant>().variant().toStringList()) {
    auto owner = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetConnectionUnixProcessID");
    owner << item;
    const QDBusMessage reply = bus.call(owner, QDBus::Block, timeout);
    // An item whose program has ended has no owner any more.
    if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == kNoOwner) {
      continue;
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
      throw TrayError("the session bus does not tell whose item " + item.toStdString() +
                      " is: " + reply.errorMessage().toStdString());
    }
    if (reply.arguments().front().toUInt() == static_cast<uint>(process)) {
      return true;
    }
  }
  return false;
}

void SessionBusTray::end() {
  if (!connection_.empty()) {
    QDBusConnection::disconnectFromBus(QString::fromStdString(connection_));
    connection_.clear();
  }
  // The host first, so that it does not see its bus go.
  if (host_ > 0) {
    testsupport::endSpawned(host_, kEnding);
    host_ = 0;
  }
  bus_.reset();
  std::error_code error;
  fs::remove_all(folder_, error);
}

}  // namespace korvanite::bench
