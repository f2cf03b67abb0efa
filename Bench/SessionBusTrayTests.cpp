// The tray of the start bench's offscreen runs: the bus and the host run while it lives and are gone once
// it is, or once the process that started them is killed; it tells whose item the host holds; and when the
// bus or the host cannot be started it says which and why in one line, leaving nothing running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Bench/RunningProcesses.h"
#include "Bench/SessionBusTray.h"
#include "Tests/Support/RequiredTools.h"
#include "Tests/Support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvanite::bench::commandLine;
using korvanite::bench::processesNaming;
using korvanite::bench::SessionBusTray;
using korvanite::bench::TrayError;

const fs::path kTrayHost = fs::path(KRV_BIN_DIR) / "krv-tray-host";
constexpr auto kLimit = std::chrono::milliseconds(30s);

// Waits at most limit until no process runs with text in its command line; those that still do.
std::map<pid_t, std::string> untilNoneNames(const std::string& text, std::chrono::seconds limit) {
  const auto begin = std::chrono::steady_clock::now();
  std::map<pid_t, std::string> left;
  while (!(left = processesNaming(text)).empty() && std::chrono::steady_clock::now() - begin < limit) {
    std::this_thread::sleep_for(10ms);
  }
  return left;
}

// QtDBus needs an application; one for all the cases of the program.
void withApplication() {
  static int argc = 1;
  static char name[] = "krv_session_bus_tray_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* application = new QCoreApplication(argc, argv);
  (void)application;
}

class SessionBusTrayTest : public ::testing::Test {
 protected:
  void SetUp() override { KRV_REQUIRE_TOOLS(SessionBusTray::busProgram, kTrayHost); }

  // An executable shell script in the test's folder; it writes its process number to started() first.
  fs::path script(const std::string& name, const std::string& body) const {
    const fs::path file =
        scratch.write(name, "#!/bin/sh\necho $$ >'" + started().string() + "'\n" + body + "\n");
    fs::permissions(file, fs::perms::owner_all);
    return file;
  }
  fs::path started() const { return scratch / "started"; }
  fs::path trayFolder() const { return scratch / "tray"; }

  korvanite::testsupport::TemporaryFolder scratch;
};

TEST_F(SessionBusTrayTest, RunsTheBusAndTheHostWhileItLivesAndTellsWhoseItemTheHostHolds) {
  auto tray = std::make_unique<SessionBusTray>(trayFolder(), kTrayHost, kLimit);
  const std::vector<pid_t> processes = tray->processes();

  EXPECT_EQ(tray->address().rfind("unix:path=" + (trayFolder() / "bus").string() + ",", 0), 0u)
      << tray->address();
  EXPECT_TRUE(fs::exists(trayFolder() / "tray-host.json"));
  ASSERT_EQ(processes.size(), 2u);
  for (const pid_t process : processes) {
    EXPECT_NE(commandLine(process).find(trayFolder().string()), std::string::npos) << process;
  }

  withApplication();
  EXPECT_FALSE(tray->holdsItemOf(::getpid()));
  {
    // This process registers an item, as a program's status item does.
    auto bus = QDBusConnection::connectToBus(QString::fromStdString(tray->address()), "item");
    ASSERT_TRUE(bus.isConnected());
    auto registering =
        QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                       "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem");
    registering << QStringLiteral("/StatusNotifierItem");
    const QDBusMessage reply = bus.call(registering);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(tray->holdsItemOf(::getpid()));
    EXPECT_FALSE(tray->holdsItemOf(processes[0]));
  }
  QDBusConnection::disconnectFromBus("item");
  // An item whose program has left the bus is not held any more, once the bus has seen it leave.
  const auto left = std::chrono::steady_clock::now();
  while (tray->holdsItemOf(::getpid()) && std::chrono::steady_clock::now() - left < 20s) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(tray->holdsItemOf(::getpid()));

  tray.reset();
  for (const pid_t process : processes) {
    EXPECT_EQ(commandLine(process), "") << "still runs: " << process;
  }
  EXPECT_FALSE(fs::exists(trayFolder()));
}

TEST_F(SessionBusTrayTest, EndsTheBusAndTheHostWhenTheProcessThatStartedThemIsKilled) {
  int said[2];
  ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    try {
      const SessionBusTray tray(trayFolder(), kTrayHost, kLimit);
      const std::vector<pid_t> processes = tray.processes();
      (void)!::write(said[1], processes.data(), processes.size() * sizeof(pid_t));
      ::pause();
    } catch (...) {
    }
    ::_exit(1);
  }
  ::close(said[1]);
  pid_t processes[2] = {0, 0};
  pollfd waiting{said[0], POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, 60'000), 1);
  ASSERT_EQ(::read(said[0], processes, sizeof processes), static_cast<ssize_t>(sizeof processes));
  ::close(said[0]);
  for (const pid_t process : processes) {
    EXPECT_NE(commandLine(process).find(trayFolder().string()), std::string::npos) << process;
  }

  ::kill(starter, SIGKILL);
  ASSERT_EQ(::waitpid(starter, nullptr, 0), starter);

  EXPECT_EQ(untilNoneNames(trayFolder().string(), 20s), (std::map<pid_t, std::string>{}));
}

struct Unstartable {
  const char* name;
  const char* bus;   // "SCRIPT" stands for a script with the body below, "" for dbus-daemon
  const char* host;  // the same, "" for the tray host
  const char* body;
  const char* message;  // "SCRIPT" stands for the script's path
};

void PrintTo(const Unstartable& unstartable, std::ostream* out) {
  *out << unstartable.name;
}

class SessionBusTrayFailureTest : public SessionBusTrayTest,
                                  public ::testing::WithParamInterface<Unstartable> {};

TEST_P(SessionBusTrayFailureTest, SaysWhichCannotBeStartedAndLeavesNothingRunning) {
  const Unstartable& unstartable = GetParam();
  const fs::path program = script("program", unstartable.body);
  const auto chosen = [&](const char* given, const fs::path& otherwise) {
    return std::string(given) == "SCRIPT" ? program
           : std::string(given).empty()   ? otherwise
                                          : fs::path(given);
  };
  std::string message = unstartable.message;
  if (const auto at = message.find("SCRIPT"); at != std::string::npos) {
    message.replace(at, 6, program.string());
  }

  const auto begin = std::chrono::steady_clock::now();
  try {
    SessionBusTray tray(trayFolder(), chosen(unstartable.host, kTrayHost), 3s,
                        chosen(unstartable.bus, SessionBusTray::busProgram));
    ADD_FAILURE() << "started with " << tray.address();
  } catch (const TrayError& error) {
    EXPECT_EQ(error.what(), message);
  }

  // It gives up once it knows, not after the limit, where the program has ended.
  if (message.find(" within ") == std::string::npos) {
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
  }
  EXPECT_FALSE(fs::exists(trayFolder()));
  EXPECT_EQ(processesNaming(trayFolder().string()), (std::map<pid_t, std::string>{})) << "the bus still runs";
  std::ifstream in(started());
  pid_t script = 0;
  if (in >> script) {
    EXPECT_EQ(commandLine(script), "") << "the script still runs";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SessionBusTrayFailureTest,
    ::testing::Values(
        Unstartable{"BusMissing", "/nonexistent/dbus-daemon", "", "",
                    "the session bus (/nonexistent/dbus-daemon) did not start: No such file or directory"},
        Unstartable{
            "BusExits", "SCRIPT", "", "echo 'Failed to start message bus: no config' >&2\nexit 3",
            "the session bus (SCRIPT) exited with status 3 before it took connections (its last output: "
            "Failed to start message bus: no config)"},
        Unstartable{"BusSilent", "SCRIPT", "", "exec sleep 60",
                    "the session bus (SCRIPT) did not take connections within 3 s"},
        Unstartable{"HostMissing", "", "/nonexistent/krv-tray-host", "",
                    "the tray host (/nonexistent/krv-tray-host) did not start: No such file or directory"},
        Unstartable{"HostExits", "", "SCRIPT",
                    "echo 'krv-tray-host: the watcher'\"'\"'s name cannot be taken' >&2\nexit 1",
                    "the tray host (SCRIPT) exited with status 1 before it was ready (its last output: "
                    "krv-tray-host: the watcher's name cannot be taken)"},
        Unstartable{"HostNeverReady", "", "SCRIPT", "exec sleep 60",
                    "the tray host (SCRIPT) was not ready within 3 s"}),
    [](const ::testing::TestParamInfo<Unstartable>& info) { return std::string(info.param.name); });

}  // namespace
