// Sleep handling against a private bus: a dbus-daemon started by the suite with its own configuration
// stands for the system bus, and a logind written here answers Inhibit with one end of a pipe, so the
// test sees exactly when the inhibitor is let go (the other end reports a hang-up).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QObject>
#include <QProcess>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/UniqueFd.h"
#include "Platform/SessionBus/SystemBusConnection.h"
#include "Sources/AppServices/Power/SleepCoordinator.h"
#include "Sources/AppServices/Power/SystemPowerMonitor.h"
#include "Tests/DesktopHarness/Servers/MuteSocket.h"
#include "Tests/DisplayCore/QtTestLoop.h"
#include "Tests/DisplayCore/VirtualClock.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {

// logind as far as sleep handling uses it.
class FakeLogind : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  explicit FakeLogind(QDBusConnection connection) : connection_(std::move(connection)) {}

  bool publish() {
    return connection_.registerObject("/org/freedesktop/login1", this, QDBusConnection::ExportAllSlots) &&
           connection_.registerService("org.freedesktop.login1");
  }
  void announce(bool sleeping) {
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1",
                                                     "org.freedesktop.login1.Manager", "PrepareForSleep");
    signal << sleeping;
    connection_.send(signal);
  }

  // The read ends of the inhibitors handed out, oldest first.
  std::vector<platform::UniqueFd> inhibitors;
  std::vector<std::string> requests;

 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                  const QString& mode) {
    requests.push_back((what + " " + mode).toStdString());
    (void)who;
    (void)why;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      return {};
    }
    inhibitors.emplace_back(ends[0]);
    platform::UniqueFd writeEnd(ends[1]);
    return QDBusUnixFileDescriptor(writeEnd.get());  // holds its own copy
  }

 private:
  QDBusConnection connection_;
};

namespace {

using namespace std::chrono_literals;

// Turns the loop until the condition holds or two seconds have passed.
bool eventually(const std::function<bool()>& condition) {
  const QDeadlineTimer deadline(2000);
  while (!condition()) {
    if (deadline.hasExpired()) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Whether every write end of the pipe is closed.
bool released(const platform::UniqueFd& readEnd) {
  pollfd entry{readEnd.get(), POLLIN, 0};
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0;
}

class SystemPowerMonitorTest : public testing::QtLoop {
 protected:
  static void SetUpTestSuite() {
    QtLoop::SetUpTestSuite();
    folder_ = new testsupport::TemporaryFolder();
    const std::string socket = (folder_->path() / "system_bus_socket").string();
    const std::string config =
        folder_->write("system.conf", "<busconfig><type>system</type><listen>unix:path=" + socket +
                                          "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                          "<allow user=\"*\"/><allow own=\"*\"/>"
                                          "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                          "<allow receive_sender=\"*\"/></policy></busconfig>\n");
    daemon_ = new QProcess();
    // The daemon ends with the test process, however that ends.
    daemon_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    daemon_->start("dbus-daemon",
                   {"--config-file=" + QString::fromStdString(config), "--nofork", "--print-address"});
    if (daemon_->waitForReadyRead(5000)) {
      address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8().constData(), 1);
    }
  }
  static void TearDownTestSuite() {
    if (daemon_ != nullptr) {
      daemon_->kill();
      daemon_->waitForFinished(5000);
      delete daemon_;
      daemon_ = nullptr;
    }
    delete folder_;
    folder_ = nullptr;
    QtLoop::TearDownTestSuite();
  }

  void SetUp() override {
    ASSERT_FALSE(address_.isEmpty()) << "the private bus did not start";
    logind = std::make_unique<FakeLogind>(connect("logind"));
  }
  void TearDown() override {
    monitor.reset();
    logind.reset();
    for (const auto& name : names_) {
      QDBusConnection::disconnectFromBus(name);
    }
  }

  QDBusConnection connect(const QString& role) {
    const QString name = role + "-" + QString::number(names_.size());
    names_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
  }
  void makeMonitor() {
    monitor = std::make_unique<SystemPowerMonitor>(
        [this](SystemPowerMonitor::Acknowledge acknowledge) {
          ++willSleep;
          acknowledgements.push_back(std::move(acknowledge));
        },
        [this] { ++didWake; }, connect("application"));
  }
  // A call on the monitor's connection answered: the bus has taken whatever the monitor sent before (its
  // subscriptions).
  void answeredSoFar() {
    const QDBusMessage ask = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                            "org.freedesktop.DBus", "GetId");
    ASSERT_EQ(QDBusConnection(names_.back()).call(ask, QDBus::Block, 2000).type(),
              QDBusMessage::ReplyMessage);
  }
  bool held(std::size_t index) {
    return index < logind->inhibitors.size() && !released(logind->inhibitors[index]);
  }

  static inline testsupport::TemporaryFolder* folder_ = nullptr;
  static inline QProcess* daemon_ = nullptr;
  static inline QString address_;
  std::vector<QString> names_;
  std::unique_ptr<FakeLogind> logind;
  std::unique_ptr<SystemPowerMonitor> monitor;
  std::vector<SystemPowerMonitor::Acknowledge> acknowledgements;
  int willSleep = 0;
  int didWake = 0;
};

TEST_F(SystemPowerMonitorTest, InhibitorIsHeldUntilThePreparationEndsReleasedOnceAndRetakenAfterWake) {
  ASSERT_TRUE(logind->publish());
  auto clock = std::make_shared<testing::VirtualClock>();
  SleepCoordinator coordinator(
      25s, [clock]() -> QCoro::Task<void> { co_await clock->sleep(3s); },
      [clock](std::chrono::milliseconds d) { return clock->sleep(d); });
  SystemPowerMonitor power(
      [&](SystemPowerMonitor::Acknowledge ack) { coordinator.systemWillSleep(std::move(ack)); },
      [&] { ++didWake; }, connect("application"));
  ASSERT_TRUE(power.start());
  ASSERT_TRUE(eventually([&] { return power.holdsInhibitor(); }));
  EXPECT_EQ(logind->requests, std::vector<std::string>{"sleep delay"});
  EXPECT_TRUE(power.start()) << "a second start registers nothing new";

  logind->announce(true);
  ASSERT_TRUE(eventually([&] { return coordinator.isPreparing(); }));
  clock->advance(2s);
  QCoreApplication::processEvents();
  EXPECT_TRUE(held(0)) << "the system must wait while the display is switched off";
  clock->advance(1s);
  ASSERT_TRUE(eventually([&] { return !held(0); }));
  EXPECT_FALSE(power.holdsInhibitor());

  logind->announce(false);
  ASSERT_TRUE(eventually([&] { return didWake == 1 && power.holdsInhibitor(); }));
  EXPECT_EQ(logind->requests.size(), 2u);
  EXPECT_TRUE(held(1));
  EXPECT_EQ(logind->requests.size(), 2u) << "the second start took no inhibitor";
  power.invalidate();
  EXPECT_TRUE(eventually([&] { return !held(1); }));
  clock->cancelAll();
}

TEST_F(SystemPowerMonitorTest, AnAcknowledgementLetsGoOnceAndAnAnnouncementFromAnotherSenderDoesNothing) {
  ASSERT_TRUE(logind->publish());
  makeMonitor();
  ASSERT_TRUE(monitor->start());
  ASSERT_TRUE(eventually([&] { return monitor->holdsInhibitor(); }));

  FakeLogind spoofer(connect("spoofer"));
  spoofer.announce(true);
  spoofer.announce(false);
  logind->announce(true);  // the real one, sent after the fakes: once it is seen, the fakes were judged
  ASSERT_TRUE(eventually([&] { return willSleep == 1; }));
  EXPECT_EQ(didWake, 0);
  EXPECT_TRUE(held(0));

  acknowledgements.front()();
  EXPECT_TRUE(eventually([&] { return !held(0); }));
  acknowledgements.front()();  // a second call finds nothing to let go
  EXPECT_EQ(logind->requests.size(), 1u);
}

TEST_F(SystemPowerMonitorTest, InvalidateVoidsEveryAcknowledgementHandedOutBefore) {
  ASSERT_TRUE(logind->publish());
  makeMonitor();
  ASSERT_TRUE(monitor->start());
  ASSERT_TRUE(eventually([&] { return monitor->holdsInhibitor(); }));
  logind->announce(true);
  ASSERT_TRUE(eventually([&] { return willSleep == 1; }));
  monitor->invalidate();
  EXPECT_TRUE(eventually([&] { return !held(0); })) << "deregistering lets go of the inhibitor";
  logind->announce(true);
  // Whatever the bus delivers arrives within a few turns of the loop; a tenth of a second is plenty.
  const QDeadlineTimer shortWhile(100);
  while (!shortWhile.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(willSleep, 1) << "no messages after invalidate()";

  ASSERT_TRUE(monitor->start());
  ASSERT_TRUE(eventually([&] { return monitor->holdsInhibitor(); }));
  acknowledgements.front()();  // from before invalidate(): void
  EXPECT_TRUE(held(1));
  monitor.reset();
  acknowledgements.front()();  // the monitor is gone: still nothing, and no use of freed memory
  EXPECT_TRUE(eventually([&] { return !held(1); })) << "a destroyed monitor lets go";
}

// Without logind nothing is held and no announcement is believed, until logind takes its name: its own
// announcements count from then on, and those of anyone else still do not.
TEST_F(SystemPowerMonitorTest, WithoutLogindNothingIsHeldOrBelievedUntilLogindTakesItsName) {
  makeMonitor();
  EXPECT_TRUE(monitor->start()) << "registered on the bus, whether logind runs or not";
  FakeLogind spoofer(connect("spoofer"));
  spoofer.announce(true);
  ASSERT_TRUE(logind->publish());
  spoofer.announce(true);
  // Sent after the fakes: once it is seen, they were judged.
  logind->announce(true);
  ASSERT_TRUE(eventually([&] { return willSleep == 1; }));
  EXPECT_FALSE(monitor->holdsInhibitor()) << "the inhibitor was asked for while logind was not there";
  EXPECT_TRUE(logind->requests.empty());
}

TEST_F(SystemPowerMonitorTest, WithoutABusStartFails) {
  SystemPowerMonitor power([](auto) {}, [] {},
                           QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "nowhere"));
  EXPECT_FALSE(power.start());
  QDBusConnection::disconnectFromBus("nowhere");
}

TEST_F(SystemPowerMonitorTest, TheFallbackHearsTheAnnouncementsWithoutHoldingSleep) {
  ASSERT_TRUE(logind->publish());
  makeMonitor();
  ASSERT_TRUE(monitor->listenWithoutHolding());
  // Its subscription is in place on the bus before logind announces, as the monitor asks for it without
  // waiting.
  answeredSoFar();
  logind->announce(true);
  ASSERT_TRUE(eventually([&] { return willSleep == 1; }));
  logind->announce(false);
  ASSERT_TRUE(eventually([&] { return didWake == 1; }));
  acknowledgements.front()();
  EXPECT_TRUE(logind->requests.empty());
  EXPECT_FALSE(monitor->holdsInhibitor());
}

// The program's own way to the system bus: found through its address variable, asked whether it answers and
// then connected by Qt, all without the main thread waiting; sleep is then held over it.
TEST_F(SystemPowerMonitorTest, TheSystemBusIsFoundThroughItsAddressVariable) {
  ASSERT_TRUE(logind->publish());
  platform::SystemBusConnection systemBus(5s);
  systemBus.start();
  ASSERT_TRUE(eventually([&] { return systemBus.isDecided(); }));
  const auto bus = systemBus.connection();
  ASSERT_TRUE(bus.has_value()) << systemBus.reason();
  SystemPowerMonitor power([](auto) {}, [] {}, *bus);
  EXPECT_TRUE(power.start());
  EXPECT_TRUE(eventually([&] { return power.holdsInhibitor(); }));
}

// A system bus that takes the connection and never answers is given up at the bound, and Qt never connects
// to it: Qt's D-Bus thread, which serves every bus of the program, is not held, and QtDBus goes on working.
TEST_F(SystemPowerMonitorTest, ASystemBusThatNeverAnswersIsGivenUpAndHoldsNothingOfQtDBus) {
  const testsupport::MuteSocket mute(folder_->path() / "mute-system-bus");
  ASSERT_EQ(mute.error(), "");
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", mute.address().c_str(), 1);
  const auto began = std::chrono::steady_clock::now();
  platform::SystemBusConnection systemBus(300ms);
  systemBus.start();
  ASSERT_TRUE(eventually([&] { return systemBus.isDecided(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms) << "given up before the bound";
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8().constData(), 1);
  EXPECT_FALSE(systemBus.connection().has_value());
  EXPECT_NE(systemBus.reason().find("does not answer"), std::string::npos) << systemBus.reason();
  EXPECT_FALSE(platform::SessionBusConnection::qtDBusThreadHeld());
  const QDBusConnection other = connect("afterwards");
  EXPECT_TRUE(other.isConnected()) << "Qt's D-Bus thread is held";
}

}  // namespace
}  // namespace korvanite

#include "SystemPowerMonitorTests.moc"
