// The probe of the session bus against buses of the test's own: a dbus-daemon that answers, a socket that
// takes the connection and never says a word (a hung bus daemon), one that closes it at once, and none.
// Every wait ends when the probe decides; only the silent bus is decided by the deadline.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "Platform/Foundation/UniqueFd.h"
#include "Platform/SessionBus/SessionBusProbe.h"
#include "Tests/DesktopHarness/Servers/BusRelay.h"
#include "Tests/DesktopHarness/Servers/MuteSocket.h"
#include "Tests/Platform/SessionBus/FakeDesktopServices.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/LoggedProcess.h"
#include "Tests/Support/RequiredTools.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::platform {
namespace {

using namespace std::chrono_literals;
using Verdict = SessionBusProbe::Verdict;

constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";

using testsupport::MuteSocket;

class SessionBusProbeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "krv_platform_sessionbus_probe_tests";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }

  // The probe's verdict on address and how long it took, from before it started; route gets the way it
  // asked, when given.
  std::pair<std::optional<Verdict>, std::chrono::milliseconds> probe(
      std::optional<std::string> address, std::chrono::milliseconds deadline,
      SessionBusProbe::Route* route = nullptr) {
    const auto began = std::chrono::steady_clock::now();
    SessionBusProbe probe(std::move(address), deadline, log);
    bool decided = false;
    QObject::connect(&probe, &SessionBusProbe::decided, [&] { decided = true; });
    probe.start();
    while (!decided && std::chrono::steady_clock::now() - began < 20s) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // A decided probe leaves nothing that would wake an idle program.
    for (const QTimer* timer : probe.findChildren<QTimer*>()) {
      EXPECT_FALSE(timer->isActive()) << "a timer of the probe still runs once it has decided";
    }
    if (route) {
      *route = probe.route();
    }
    return {probe.verdict(),
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)};
  }

  // What the probe of address heard of the desktop, once it decided that the bus answers.
  SessionBusProbe::Desktop desktopSeenBy(const std::string& address) {
    SessionBusProbe probe(address, 30s, log);
    bool decided = false;
    QObject::connect(&probe, &SessionBusProbe::decided, [&] { decided = true; });
    probe.start();
    const auto began = std::chrono::steady_clock::now();
    while (!decided && std::chrono::steady_clock::now() - began < 20s) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(probe.verdict(), Verdict::answering);
    return probe.desktop();
  }

  // A bus daemon of the test's own, listening at socket, once it takes connections: its socket file is there
  // a moment before it listens.
  std::unique_ptr<platform::ChildProcess> startDaemon(const std::filesystem::path& socket) {
    auto daemon = testsupport::launchWithErrorLog(
        kDbusDaemon, folder.path() / "bus.log",
        {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket.string()});
    const auto takesConnections = [&] {
      const UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      socket.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
      return ::connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    };
    const auto started = std::chrono::steady_clock::now();
    while (!takesConnections() && std::chrono::steady_clock::now() - started < 20s) {
      std::this_thread::sleep_for(10ms);
    }
    return daemon;
  }

  testsupport::TemporaryFolder folder;
  testsupport::LogCapture log;
};

// Asked in the same exchange as the Hello, as Qt and the status item would ask one after the other.
TEST_F(SessionBusProbeTest, AnAnsweringBusTellsWhetherATrayHostShowsItemsAndWhereAccessibilityIs) {
  KRV_REQUIRE_TOOLS(kDbusDaemon);
  ASSERT_EQ(std::getenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), nullptr);
  const auto socket = folder.path() / "bus";
  auto daemon = startDaemon(socket);
  const std::string address = "unix:path=" + socket.string();
  struct Case {
    const char* what;
    FakeDesktop desktop;
    std::optional<bool> trayHostShowsItems;
    std::optional<std::string> accessibilityBus;
  };
  const std::string a11y = FakeDesktop{}.accessibilityBus;
  const Case cases[] = {
      {"no watcher, no registry", {}, false, std::nullopt},
      {"a watcher without hosts", {false, std::nullopt, a11y}, false, std::nullopt},
      {"a host, accessibility on", {true, std::pair(true, false), a11y}, true, a11y},
      {"a screen reader on", {false, std::pair(false, true), a11y}, false, a11y},
      {"a registry with everything off", {true, std::pair(false, false), a11y}, true, std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    FakeDesktopServices services(address, test.desktop);
    ASSERT_TRUE(services.ready());
    const auto desktop = desktopSeenBy(address);
    EXPECT_EQ(desktop.trayHostShowsItems, test.trayHostShowsItems);
    EXPECT_TRUE(desktop.accessibilityKnown);
    EXPECT_EQ(desktop.accessibilityBus, test.accessibilityBus);
  }
  daemon->sendSignal(SIGTERM);
  EXPECT_TRUE(daemon->waitFor(10s));
}

// A bus that answered the probe's Hello and stalled for every later connection: the next probe finds it
// silent at its deadline. A slow bus answers the probe all the same, however late.
TEST_F(SessionBusProbeTest, ABusThatStallsAfterItsFirstConnectionIsSilentToTheNextAndASlowOneAnswers) {
  KRV_REQUIRE_TOOLS(kDbusDaemon);
  const auto socket = folder.path() / "bus";
  auto daemon = startDaemon(socket);
  {
    testsupport::BusRelay stalling(folder.path() / "stalling", socket,
                                   testsupport::BusRelay::Mode::stallingAfterFirst);
    ASSERT_EQ(stalling.error(), "");
    EXPECT_EQ(probe(stalling.address(), 30s).first, Verdict::answering);
    const auto [verdict, took] = probe(stalling.address(), 300ms);
    EXPECT_EQ(verdict, Verdict::silent);
    EXPECT_GE(took, 300ms);
  }
  {
    testsupport::BusRelay slow(folder.path() / "slow", socket, testsupport::BusRelay::Mode::delayed, 200ms);
    ASSERT_EQ(slow.error(), "");
    const auto [verdict, took] = probe(slow.address(), 30s);
    EXPECT_EQ(verdict, Verdict::answering);
    // Its answer comes with the authentication's, held as long.
    EXPECT_GE(took, 200ms);
  }
  daemon->sendSignal(SIGTERM);
  EXPECT_TRUE(daemon->waitFor(10s));
}

// A bus that answers each client's Hello and then nothing more: the probe finds it silent once the daemon has
// not answered its own question sent behind the Hello, long before the probe's deadline.
TEST_F(SessionBusProbeTest, ABusThatAnswersTheHelloAndNothingAfterItIsSilent) {
  KRV_REQUIRE_TOOLS(kDbusDaemon);
  const auto socket = folder.path() / "bus";
  auto daemon = startDaemon(socket);
  {
    const testsupport::BusRelay welcoming(folder.path() / "welcoming", socket,
                                          testsupport::BusRelay::Mode::silentAfterHello);
    ASSERT_EQ(welcoming.error(), "");
    SessionBusProbe probe(welcoming.address(), 30s, log);
    bool decided = false;
    QObject::connect(&probe, &SessionBusProbe::decided, [&] { decided = true; });
    probe.start();
    const auto began = std::chrono::steady_clock::now();
    while (!decided && std::chrono::steady_clock::now() - began < 20s) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(probe.verdict(), Verdict::silent);
    EXPECT_EQ(probe.reason(), "it answered the Hello and nothing after it");
    const auto messages = log.messages("SessionBus");
    ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
    EXPECT_NE(messages.front().find("does not answer (it answered the Hello and nothing after it)"),
              std::string::npos)
        << messages.front();
  }
  daemon->sendSignal(SIGTERM);
  EXPECT_TRUE(daemon->waitFor(10s));
}

// A bus is asked by every kind of address that names a unix socket: by path or by abstract name over the
// probe's own exchange, which a real bus daemon answers, and in a list whose first entry is not there through
// libdbus, which tries each entry in turn.
TEST_F(SessionBusProbeTest, ABusIsAskedByEveryKindOfUnixAddress) {
  KRV_REQUIRE_TOOLS(kDbusDaemon);
  const auto socket = folder.path() / "bus";
  auto daemon = startDaemon(socket);
  // A daemon listens on the first address of a list it can: the abstract name needs one of its own.
  const std::string abstractName = "korvanite-probe-" + std::to_string(::getpid());
  auto abstractDaemon = testsupport::launchWithErrorLog(
      kDbusDaemon, folder.path() / "abstract-bus.log",
      {"--session", "--nofork", "--nopidfile", "--address=unix:abstract=" + abstractName});
  const auto abstractTakesConnections = [&] {
    const UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    abstractName.copy(address.sun_path + 1, sizeof(address.sun_path) - 2);
    return ::connect(probe.get(), reinterpret_cast<sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstractName.size())) == 0;
  };
  const auto began = std::chrono::steady_clock::now();
  while (!abstractTakesConnections() && std::chrono::steady_clock::now() - began < 20s) {
    std::this_thread::sleep_for(10ms);
  }
  using Route = SessionBusProbe::Route;
  const std::tuple<const char*, std::string, Route> cases[] = {
      {"a path", "unix:path=" + socket.string(), Route::ownExchange},
      {"an abstract name", "unix:abstract=" + abstractName, Route::ownExchange},
      {"a path that is not there, then one that is",
       "unix:path=" + (folder.path() / "none").string() + ";unix:path=" + socket.string(), Route::libdbus},
  };
  for (const auto& [what, address, expectedRoute] : cases) {
    SCOPED_TRACE(what);
    Route route = Route::none;
    EXPECT_EQ(probe(address, 30s, &route).first, Verdict::answering) << address;
    EXPECT_EQ(route, expectedRoute) << address;
  }
  for (const auto& each : {daemon.get(), abstractDaemon.get()}) {
    each->sendSignal(SIGTERM);
    EXPECT_TRUE(each->waitFor(10s));
  }
}

TEST_F(SessionBusProbeTest, ABusThatAnswersIsUsedAndOneThatCannotBeReachedIsAbsent) {
  KRV_REQUIRE_TOOLS(kDbusDaemon);
  const auto socket = folder.path() / "bus";
  auto daemon = testsupport::launchWithErrorLog(
      kDbusDaemon, folder.path() / "bus.log",
      {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket.string()});
  const auto started = std::chrono::steady_clock::now();
  while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() - started < 20s) {
    std::this_thread::sleep_for(10ms);
  }
  MuteSocket closing(folder.path() / "closing", true);

  struct Case {
    const char* what;
    std::optional<std::string> address;
    Verdict verdict;
  };
  const Case cases[] = {
      {"a running bus daemon", "unix:path=" + socket.string(), Verdict::answering},
      {"no bus named", std::nullopt, Verdict::absent},
      {"a socket that is not there", "unix:path=" + (folder.path() / "none").string(), Verdict::absent},
      {"an address libdbus does not know", "carrier-pigeon:coop=1", Verdict::absent},
      {"a socket that closes each connection", "unix:path=" + (folder.path() / "closing").string(),
       Verdict::absent},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    // A deadline none of them should need: each is decided by what the bus did.
    const auto [verdict, took] = probe(test.address, 30s);
    EXPECT_EQ(verdict, test.verdict);
    EXPECT_LT(took, 20s);
  }
  EXPECT_TRUE(log.messages("SessionBus").size() == 4u)
      << ::testing::PrintToString(log.messages("SessionBus"));
  daemon->sendSignal(SIGTERM);
  EXPECT_TRUE(daemon->waitFor(10s));
}

TEST_F(SessionBusProbeTest, ABusThatTakesTheConnectionAndNeverAnswersIsSilentAtTheDeadline) {
  MuteSocket mute(folder.path() / "mute", false);
  const auto [verdict, took] = probe("unix:path=" + (folder.path() / "mute").string(), 300ms);
  EXPECT_EQ(verdict, Verdict::silent);
  // Not before the deadline: until then the bus may still answer.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 10s);
  ASSERT_EQ(log.messages("SessionBus").size(), 1u);
  EXPECT_NE(log.messages("SessionBus").front().find("does not answer"), std::string::npos);
}

// A program that ends while the bus has not answered does not wait for it.
TEST_F(SessionBusProbeTest, AProbeEndedBeforeItDecidedEndsAtOnce) {
  MuteSocket mute(folder.path() / "mute", false);
  const auto began = std::chrono::steady_clock::now();
  {
    SessionBusProbe probe("unix:path=" + (folder.path() / "mute").string(), 30s, log);
    probe.start();
    QCoreApplication::processEvents();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_TRUE(log.messages("SessionBus").empty());
}

// The address as libdbus itself would find it: the variable first, else the user's bus in the runtime
// folder, written as an address (bytes outside the plain ones escaped).
TEST_F(SessionBusProbeTest, TheProcesssAddressIsTheVariableElseTheRuntimeFoldersBus) {
  const char* savedAddress = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> address =
      savedAddress ? std::optional<std::string>(savedAddress) : std::nullopt;
  const std::optional<std::string> runtime =
      savedRuntime ? std::optional<std::string>(savedRuntime) : std::nullopt;
  const auto runtimeWithBus = folder.path() / "run time";
  std::filesystem::create_directories(runtimeWithBus);
  MuteSocket bus(runtimeWithBus / "bus", false);
  const auto runtimeWithoutBus = folder.path() / "empty";
  std::filesystem::create_directories(runtimeWithoutBus);

  struct Case {
    const char* what;
    const char* variable;
    std::optional<std::string> runtime;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"the variable", "unix:path=/run/user/1000/bus", runtimeWithBus.string(),
       "unix:path=/run/user/1000/bus"},
      {"the runtime folder's bus", nullptr, runtimeWithBus.string(),
       "unix:path=" + folder.path().string() + "/run%20time/bus"},
      {"an empty variable", "", runtimeWithBus.string(),
       "unix:path=" + folder.path().string() + "/run%20time/bus"},
      {"a runtime folder without a bus", nullptr, runtimeWithoutBus.string(), std::nullopt},
      {"a relative runtime folder", nullptr, std::string("run time"), std::nullopt},
      {"neither", nullptr, std::nullopt, std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    if (test.variable) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", test.variable, 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (test.runtime) {
      ::setenv("XDG_RUNTIME_DIR", test.runtime->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(SessionBusProbe::addressOfProcess(), test.expected);
  }
  address ? ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1)
          : ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  runtime ? ::setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace korvanite::platform
