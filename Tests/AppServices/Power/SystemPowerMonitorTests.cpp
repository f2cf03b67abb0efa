// Sleep handling against a private bus: a dbus-daemon started by the suite (PrivateSessionBus.h) stands for
// the system bus, and a logind of the tests' own (Tests/Support/FakeLogind.h) answers Inhibit with one end
// of a pipe, so the test sees exactly when the inhibitor is let go (the other end reports a hang-up). A bus
// that misbehaves stands in front of that daemon (BusRelay.h), or is a daemon of its own that the test stops.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QObject>
#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Sources/AppServices/Power/SleepCoordinator.h"
#include "Sources/AppServices/Power/SystemPowerMonitor.h"
#include "Tests/DesktopHarness/Servers/BusRelay.h"
#include "Tests/DesktopHarness/Servers/PrivateSessionBus.h"
#include "Tests/DisplayCore/QtTestLoop.h"
#include "Tests/DisplayCore/VirtualClock.h"
#include "Tests/Support/FakeLogind.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeLogind;

const std::string kInhibitRequest = "sleep delay Korvanite: Switching the iPad display off before sleep";

// A logind (or another sender) on a bus, answering whenever the test's loop turns.
struct ServedLogind {
  explicit ServedLogind(const std::string& address) : logind(address) {
    if (logind.error().empty()) {
      ready = std::make_unique<QSocketNotifier>(logind.descriptor(), QSocketNotifier::Read);
      QObject::connect(ready.get(), &QSocketNotifier::activated, [this] { logind.serve(); });
    }
  }
  FakeLogind logind;
  // Goes before the connection it watches.
  std::unique_ptr<QSocketNotifier> ready;
};

// Stops a process for as long as it lives.
class Stopped {
 public:
  explicit Stopped(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
  ~Stopped() { ::kill(pid_, SIGCONT); }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;

 private:
  pid_t pid_;
};

class SystemPowerMonitorTest : public testing::QtLoop {
 protected:
  static void SetUpTestSuite() {
    QtLoop::SetUpTestSuite();
    folder_ = new testsupport::TemporaryFolder();
    daemon_ = new testsupport::PrivateSessionBus(folder_->path());
  }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
    delete folder_;
    folder_ = nullptr;
    QtLoop::TearDownTestSuite();
  }
  // The daemon's own socket, for a relay in front of it.
  static std::filesystem::path daemonSocket() { return folder_->path() / "bus"; }

  void SetUp() override {
    ASSERT_TRUE(daemon_->running()) << daemon_->error();
    address_ = daemon_->address();
    logind = addLogind();
    ASSERT_EQ(logind->error(), "");
  }
  void TearDown() override {
    monitor.reset();
    served_.clear();
  }

  // A logind, or another sender, on the bus at address (the suite's by default).
  FakeLogind* addLogind(const std::string& address = address_) {
    served_.push_back(std::make_unique<ServedLogind>(address));
    return &served_.back()->logind;
  }
  // Ends a logind's connection: the bus lets its name go.
  void endLogind(FakeLogind* ended) {
    std::erase_if(served_, [&](const auto& one) { return &one->logind == ended; });
  }

  // Turns the loop, answering for every logind, until the condition holds or five seconds have passed.
  bool eventually(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(5000);
    while (!condition()) {
      if (deadline.hasExpired()) {
        return false;
      }
      for (const auto& one : served_) {
        one->logind.serve();
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }

  void makeMonitor(const std::optional<std::string>& address = address_) {
    monitor = std::make_unique<SystemPowerMonitor>(
        [this](SystemPowerMonitor::Acknowledge acknowledge) {
          seen.push_back("sleep");
          acknowledgements.push_back(std::move(acknowledge));
        },
        [this] { seen.push_back("wake"); }, address);
    QObject::connect(monitor.get(), &SystemPowerMonitor::following, [this] { ++following; });
    QObject::connect(monitor.get(), &SystemPowerMonitor::unavailable,
                     [this](const QString& reason) { unavailable = reason.toStdString(); });
  }
  int count(const std::string& what) const {
    return static_cast<int>(std::count(seen.begin(), seen.end(), what));
  }

  static inline testsupport::TemporaryFolder* folder_ = nullptr;
  static inline testsupport::PrivateSessionBus* daemon_ = nullptr;
  static inline std::string address_;
  std::vector<std::unique_ptr<ServedLogind>> served_;
  FakeLogind* logind = nullptr;
  std::unique_ptr<SystemPowerMonitor> monitor;
  std::vector<SystemPowerMonitor::Acknowledge> acknowledgements;
  // What the handlers were told, in order: "sleep" or "wake".
  std::vector<std::string> seen;
  int following = 0;
  std::optional<std::string> unavailable;
};

TEST_F(SystemPowerMonitorTest, InhibitorIsHeldUntilThePreparationEndsReleasedOnceAndRetakenAfterWake) {
  ASSERT_TRUE(logind->publish());
  auto clock = std::make_shared<testing::VirtualClock>();
  SleepCoordinator coordinator(
      25s, [clock]() -> QCoro::Task<void> { co_await clock->sleep(3s); },
      [clock](std::chrono::milliseconds d) { return clock->sleep(d); });
  int didWake = 0;
  SystemPowerMonitor power(
      [&](SystemPowerMonitor::Acknowledge ack) { coordinator.systemWillSleep(std::move(ack)); },
      [&] { ++didWake; }, address_);
  ASSERT_TRUE(power.start());
  ASSERT_TRUE(eventually([&] { return power.holdsInhibitor(); }));
  EXPECT_EQ(logind->requests, std::vector<std::string>{kInhibitRequest});
  EXPECT_TRUE(power.start()) << "a second start registers nothing new";

  ASSERT_TRUE(logind->announce(true));
  ASSERT_TRUE(eventually([&] { return coordinator.isPreparing(); }));
  clock->advance(2s);
  QCoreApplication::processEvents();
  EXPECT_TRUE(logind->held(0)) << "the system must wait while the display is switched off";
  clock->advance(1s);
  ASSERT_TRUE(eventually([&] { return !logind->held(0); }));
  EXPECT_FALSE(power.holdsInhibitor());

  ASSERT_TRUE(logind->announce(false));
  ASSERT_TRUE(eventually([&] { return didWake == 1 && power.holdsInhibitor(); }));
  EXPECT_EQ(logind->requests.size(), 2u) << "the second start took no inhibitor";
  EXPECT_TRUE(logind->held(1));
  power.invalidate();
  EXPECT_TRUE(eventually([&] { return !logind->held(1); }));
  clock->cancelAll();
}

TEST_F(SystemPowerMonitorTest, AnAcknowledgementLetsGoOnce) {
  ASSERT_TRUE(logind->publish());
  makeMonitor();
  ASSERT_TRUE(monitor->start());
  ASSERT_TRUE(eventually([&] { return monitor->holdsInhibitor(); }));
  ASSERT_TRUE(logind->announce(true));
  ASSERT_TRUE(eventually([&] { return count("sleep") == 1; }));
  EXPECT_TRUE(logind->held(0));

  acknowledgements.front()();
  EXPECT_TRUE(eventually([&] { return !logind->held(0); }));
  acknowledgements.front()();  // a second call finds nothing to let go
  EXPECT_EQ(logind->requests.size(), 1u);
}

// Announcements of logind's and of another sender on the bus, each passed on by the bus before the next is
// sent: only logind's reach the handlers, every one of them and in the order logind sent them.
TEST_F(SystemPowerMonitorTest, OnlyLogindsAnnouncementsCountAndInTheOrderTheyCame) {
  ASSERT_TRUE(logind->publish());
  FakeLogind* spoofer = addLogind();
  ASSERT_EQ(spoofer->error(), "");
  makeMonitor();
  ASSERT_TRUE(monitor->start());
  ASSERT_TRUE(eventually([&] { return following == 1; }));

  struct Step {
    FakeLogind* sender;
    bool sleeping;
  };
  const std::vector<Step> steps = {{spoofer, true}, {logind, true},  {spoofer, false}, {logind, false},
                                   {logind, true},  {spoofer, true}, {logind, false}};
  for (const Step& step : steps) {
    ASSERT_TRUE(step.sender->announce(step.sleeping));
  }
  // logind's last announcement is the fourth the handlers may see: every earlier one has come by then.
  ASSERT_TRUE(eventually([&] { return seen.size() >= 4; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"sleep", "wake", "sleep", "wake"}));
}

TEST_F(SystemPowerMonitorTest, InvalidateVoidsEveryAcknowledgementHandedOutBefore) {
  ASSERT_TRUE(logind->publish());
  makeMonitor();
  ASSERT_TRUE(monitor->start());
  ASSERT_TRUE(eventually([&] { return monitor->holdsInhibitor(); }));
  ASSERT_TRUE(logind->announce(true));
  ASSERT_TRUE(eventually([&] { return count("sleep") == 1; }));
  monitor->invalidate();
  EXPECT_TRUE(eventually([&] { return !logind->held(0); })) << "deregistering lets go of the inhibitor";
  ASSERT_TRUE(logind->announce(true));  // nobody is registered

  ASSERT_TRUE(monitor->start());
  ASSERT_TRUE(eventually([&] { return following == 2 && monitor->holdsInhibitor(); }));
  acknowledgements.front()();  // from before invalidate(): void
  EXPECT_TRUE(logind->held(1));
  ASSERT_TRUE(logind->announce(false));
  ASSERT_TRUE(eventually([&] { return count("wake") == 1; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"sleep", "wake"}))
      << "an announcement reached a deregistered monitor";
  monitor.reset();
  acknowledgements.front()();  // the monitor is gone: still nothing, and no use of freed memory
  EXPECT_TRUE(eventually([&] { return !logind->held(1); })) << "a destroyed monitor lets go";
}

// Without logind nothing is held and no announcement is believed. Once logind takes its name it is followed
// and the inhibitor taken at once, before any wake-up; announcements of anyone else still do not count.
TEST_F(SystemPowerMonitorTest, WithoutLogindNothingIsHeldOrBelievedUntilLogindTakesItsName) {
  FakeLogind* spoofer = addLogind();
  ASSERT_EQ(spoofer->error(), "");
  makeMonitor();
  EXPECT_TRUE(monitor->start()) << "registered on the bus, whether logind runs or not";
  ASSERT_TRUE(eventually([&] { return following == 1; }));
  ASSERT_TRUE(spoofer->announce(true));

  ASSERT_TRUE(logind->publish());
  ASSERT_TRUE(eventually([&] { return monitor->holdsInhibitor(); }))
      << "no inhibitor when logind took its name";
  EXPECT_EQ(logind->requests, std::vector<std::string>{kInhibitRequest});
  EXPECT_TRUE(logind->held(0));
  ASSERT_TRUE(spoofer->announce(true));
  ASSERT_TRUE(logind->announce(false));
  // logind's wake-up is the first announcement the handlers may see.
  ASSERT_TRUE(eventually([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, std::vector<std::string>{"wake"});
}

// A logind that ends and is started again: the descriptor of the one that went is let go, and the new one
// is followed and gives the inhibitor, whether it restarts after the monitor follows it or while the monitor
// is still asking who owns its name.
class LogindRestartTest : public SystemPowerMonitorTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool whileStarting() const { return GetParam(); }
};

TEST_P(LogindRestartTest, TheNewLogindIsFollowedAndHeld) {
  ASSERT_TRUE(logind->publish());
  makeMonitor();
  ASSERT_TRUE(monitor->start());
  if (!whileStarting()) {
    ASSERT_TRUE(eventually([&] { return monitor->holdsInhibitor(); }));
  }
  endLogind(logind);
  if (!whileStarting()) {
    EXPECT_TRUE(eventually([&] { return !monitor->holdsInhibitor(); })) << "the old descriptor is kept";
  }
  FakeLogind* restarted = addLogind();
  ASSERT_TRUE(restarted->publish());

  // One inhibitor of the new logind held, every other one it handed out let go.
  const auto heldOnce = [&] {
    const std::size_t handedOut = restarted->inhibitors.size();
    if (handedOut == 0 || !restarted->held(handedOut - 1) || !monitor->holdsInhibitor()) {
      return false;
    }
    for (std::size_t index = 0; index + 1 < handedOut; ++index) {
      if (restarted->held(index)) {
        return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(eventually(heldOnce)) << restarted->inhibitors.size() << " inhibitors handed out";
  ASSERT_TRUE(restarted->announce(true));
  ASSERT_TRUE(eventually([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, std::vector<std::string>{"sleep"});
}

INSTANTIATE_TEST_SUITE_P(Moments, LogindRestartTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WhileTheMonitorStarts" : "AfterItWasFollowed");
                         });

TEST_F(SystemPowerMonitorTest, TheFallbackHearsTheAnnouncementsWithoutHoldingSleep) {
  ASSERT_TRUE(logind->publish());
  makeMonitor();
  ASSERT_TRUE(monitor->listenWithoutHolding());
  ASSERT_TRUE(eventually([&] { return following == 1; }));
  ASSERT_TRUE(logind->announce(true));
  ASSERT_TRUE(eventually([&] { return count("sleep") == 1; }));
  ASSERT_TRUE(logind->announce(false));
  ASSERT_TRUE(eventually([&] { return count("wake") == 1; }));
  acknowledgements.front()();
  EXPECT_TRUE(logind->requests.empty());
  EXPECT_FALSE(monitor->holdsInhibitor());
}

// The program names no address: the process's system bus is found through its address variable.
TEST_F(SystemPowerMonitorTest, TheSystemBusIsFoundThroughItsAddressVariable) {
  ASSERT_TRUE(logind->publish());
  const testing::ScopedEnvironment systemBus("DBUS_SYSTEM_BUS_ADDRESS", address_);
  makeMonitor(std::nullopt);
  ASSERT_TRUE(monitor->start());
  EXPECT_TRUE(eventually([&] { return monitor->holdsInhibitor(); }));
}

// A system bus that cannot be used, whenever it stalls: the monitor says why within the bound of the bus's
// answers, holds nothing, and is destroyed at once while its connection is still held.
enum class Unusable {
  // No socket at the address.
  absent,
  // Takes the connection and never answers.
  silent,
  // Serves the first connection (someone else's) in full and forwards nothing of later ones.
  stallingAfterTheFirst,
  // Answers the monitor's Hello and nothing after it.
  silentAfterTheHello,
  // A bus that answered, stopped while the monitor follows it.
  stoppedMidRun,
};

struct UnusableCase {
  const char* name;
  Unusable bus;
  // What the reason says; none where the monitor is not told, since it asks nothing of a stopped bus.
  std::optional<std::string> reason;
};

void PrintTo(const UnusableCase& given, std::ostream* out) {
  *out << given.name;
}

class UnusableSystemBusTest : public SystemPowerMonitorTest,
                              public ::testing::WithParamInterface<UnusableCase> {
 protected:
  // The address of the bus of this case, once it is made.
  std::string busOfCase(const std::filesystem::path& folder) {
    switch (GetParam().bus) {
      case Unusable::absent:
        return "unix:path=" + (folder / "nothing").string();
      case Unusable::silent:
        return relay(folder, testsupport::BusRelay::Mode::silent);
      case Unusable::stallingAfterTheFirst: {
        const std::string address = relay(folder, testsupport::BusRelay::Mode::stallingAfterFirst);
        // The first connection, which the relay serves in full.
        firstComer = std::make_unique<FakeLogind>(address);
        EXPECT_EQ(firstComer->error(), "");
        return address;
      }
      case Unusable::silentAfterTheHello:
        return relay(folder, testsupport::BusRelay::Mode::silentAfterHello);
      case Unusable::stoppedMidRun:
        ownDaemon = std::make_unique<testsupport::PrivateSessionBus>(folder);
        EXPECT_EQ(ownDaemon->error(), "");
        return ownDaemon->address();
    }
    return {};
  }

  std::string relay(const std::filesystem::path& folder, testsupport::BusRelay::Mode mode) {
    bus = std::make_unique<testsupport::BusRelay>(folder / "relay", daemonSocket(), mode, 0ms,
                                                  [this](int count) { taken = count; });
    EXPECT_EQ(bus->error(), "");
    return bus->address();
  }

  // Whether the bus holds the monitor's connection now, as the case has it.
  bool connectionHeld() {
    switch (GetParam().bus) {
      case Unusable::absent:
        return false;
      case Unusable::silent:
      case Unusable::silentAfterTheHello:
        return taken.load() == 1;
      case Unusable::stallingAfterTheFirst:
        return taken.load() == 2;
      case Unusable::stoppedMidRun:
        if (following == 1 && !stopped) {
          stopped = std::make_unique<Stopped>(ownDaemon->pid());
        }
        return stopped != nullptr;
    }
    return false;
  }

  std::atomic<int> taken{0};
  std::unique_ptr<testsupport::PrivateSessionBus> ownDaemon;
  std::unique_ptr<Stopped> stopped;
  std::unique_ptr<testsupport::BusRelay> bus;
  std::unique_ptr<FakeLogind> firstComer;
};

TEST_P(UnusableSystemBusTest, HoldsNothingAndSaysWhy) {
  const testsupport::TemporaryFolder folder;
  const std::string address = busOfCase(folder.path());
  ASSERT_FALSE(HasFailure());

  if (GetParam().bus != Unusable::absent) {
    makeMonitor(address);
    ASSERT_TRUE(monitor->start());
    ASSERT_TRUE(eventually([&] { return connectionHeld(); })) << "the monitor never reached the bus";
    const auto began = std::chrono::steady_clock::now();
    monitor.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 500ms) << "destroying the monitor waited for the bus";
    stopped.reset();
  }
  if (!GetParam().reason) {
    return;
  }
  makeMonitor(address);
  ASSERT_TRUE(monitor->start());
  ASSERT_TRUE(eventually([&] { return unavailable.has_value(); })) << "the monitor never said why";
  EXPECT_NE(unavailable->find(*GetParam().reason), std::string::npos) << *unavailable;
  EXPECT_EQ(following, 0);
  EXPECT_FALSE(monitor->holdsInhibitor());
}

INSTANTIATE_TEST_SUITE_P(
    Buses, UnusableSystemBusTest,
    ::testing::Values(UnusableCase{"Absent", Unusable::absent, "there is no system bus"},
                      UnusableCase{"Silent", Unusable::silent, "the system bus does not answer"},
                      UnusableCase{"StallingAfterTheFirstConnection", Unusable::stallingAfterTheFirst,
                                   "the system bus does not answer"},
                      UnusableCase{"SilentAfterTheHello", Unusable::silentAfterTheHello,
                                   "the system bus does not answer"},
                      UnusableCase{"StoppedMidRun", Unusable::stoppedMidRun, std::nullopt}),
    [](const ::testing::TestParamInfo<UnusableCase>& info) { return std::string(info.param.name); });

// Qt's one D-Bus thread serves the session bus. A system bus that answers its first connection and stalls
// every later one holds none of it, and QtDBus reaches a session bus as before: whether the monitor's
// connection is the first, or another program's came first and the monitor's is held.
class StalledSystemBusTest : public SystemPowerMonitorTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool anotherConnectionFirst() const { return GetParam(); }
};

TEST_P(StalledSystemBusTest, HoldsNothingOfQtDBus) {
  const testsupport::TemporaryFolder folder;
  std::atomic<int> taken{0};
  const testsupport::BusRelay stalling(folder.path() / "relay", daemonSocket(),
                                       testsupport::BusRelay::Mode::stallingAfterFirst, 0ms,
                                       [&](int count) { taken = count; });
  ASSERT_EQ(stalling.error(), "");
  std::unique_ptr<FakeLogind> firstComer;
  if (anotherConnectionFirst()) {
    firstComer = std::make_unique<FakeLogind>(stalling.address());
    ASSERT_EQ(firstComer->error(), "");
  }
  makeMonitor(stalling.address());
  ASSERT_TRUE(monitor->start());
  const int monitorsConnection = anotherConnectionFirst() ? 2 : 1;
  ASSERT_TRUE(eventually([&] { return taken.load() >= monitorsConnection; }));

  const testsupport::PrivateSessionBus sessionBus(folder.path());
  ASSERT_EQ(sessionBus.error(), "");
  {
    const QDBusConnection session =
        QDBusConnection::connectToBus(QString::fromStdString(sessionBus.address()), "session");
    ASSERT_TRUE(session.isConnected());
    const QDBusMessage ask = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                            "org.freedesktop.DBus", "GetId");
    EXPECT_EQ(session.call(ask, QDBus::Block, 2000).type(), QDBusMessage::ReplyMessage);
  }
  QDBusConnection::disconnectFromBus("session");
}

INSTANTIATE_TEST_SUITE_P(FirstConnections, StalledSystemBusTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "AnotherConnectionFirst" : "TheMonitorsFirst");
                         });

}  // namespace
}  // namespace korvanite
