// The session bus of the test processes that ctest lists and runs: one that nothing serves, whatever bus the
// caller of ctest has. Checked on this process itself, and on a run of window tests under a caller's bus
// that takes every connection and never answers, which Qt's accessibility bridge would wait on without
// a limit.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/UniqueFd.h"
#include "Tests/DesktopHarness/Programs/Spawn.h"
#include "Tests/DesktopHarness/Servers/PrivateXServer.h"
#include "Tests/Support/RequiredTools.h"
#include "Tests/Support/TemporaryFolder.h"

extern char** environ;

namespace korvanite::testsupport {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Far above the few seconds the tests take, and below their own limit of 300 s, which a test that waits on
// the stuck bus would reach.
constexpr std::chrono::seconds kRunLimit = 150s;

// The variables through which a process finds a session bus, its starter's bus or its accessibility bus.
constexpr std::string_view kBusVariables[] = {"DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS",
                                              "DBUS_STARTER_BUS_TYPE", "AT_SPI_BUS_ADDRESS"};

std::optional<std::string> variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string readFile(const fs::path& file) {
  std::ifstream stream(file);
  std::stringstream text;
  text << stream.rdbuf();
  return text.str();
}

// A caller's session bus that is stuck: a listening socket that nobody reads. The kernel completes every
// connection to it, so a client's handshake waits for an answer that never comes.
class StuckBus {
 public:
  explicit StuckBus(const fs::path& path) : path_(path) {
    socket_ = platform::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
    listening_ = socket_ &&
                 ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                 ::listen(socket_.get(), 64) == 0;
  }

  bool listening() const { return listening_; }
  std::string address() const { return "unix:path=" + path_.string(); }

  // The connections made to it so far: each waits in the queue until taken, even once its client closed it.
  int connections() {
    int count = 0;
    while (true) {
      platform::UniqueFd connection(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection) {
        return count;
      }
      ++count;
    }
  }

 private:
  fs::path path_;
  platform::UniqueFd socket_;
  bool listening_ = false;
};

// This process's environment with every bus variable naming address.
std::vector<std::string> environmentWithCallersBus(const std::string& address) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(std::begin(kBusVariables), std::end(kBusVariables), name) == std::end(kBusVariables)) {
      entries.emplace_back(text);
    }
  }
  entries.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
  entries.push_back("DBUS_STARTER_ADDRESS=" + address);
  entries.push_back("DBUS_STARTER_BUS_TYPE=session");
  entries.push_back("AT_SPI_BUS_ADDRESS=" + address);
  return entries;
}

// ctest runs this test as every other: whatever bus its caller had, it sees only a bus that cannot be
// reached, and nothing that leads to another one.
TEST(TestProcesses, NameASessionBusThatNothingServesAndNoOtherBus) {
  const auto session = variable("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_TRUE(session.has_value()) << "no session bus is named: libdbus takes $XDG_RUNTIME_DIR/bus instead";
  constexpr std::string_view prefix = "unix:path=";
  ASSERT_EQ(session->substr(0, prefix.size()), prefix) << *session;
  const fs::path socket = session->substr(prefix.size());
  EXPECT_FALSE(fs::exists(socket.parent_path())) << *session << ": its folder is there";
  for (const auto name : {kBusVariables[1], kBusVariables[2], kBusVariables[3]}) {
    EXPECT_EQ(variable(name), std::nullopt) << name;
  }
}

// Window tests of two programs, listed again and run by a ctest whose caller's bus is stuck, pass well within
// their time limit, and none of their processes so much as connects to that bus.
TEST(TestProcesses, ListAndRunWindowTestsWithoutReachingAStuckCallersBus) {
  KRV_REQUIRE_TOOLS(PrivateXServer::program);
  TemporaryFolder folder;
  StuckBus bus(folder / "callers-bus");
  ASSERT_TRUE(bus.listening()) << std::strerror(errno);

  // ctest lists a test program's tests again when the file that asks for the listing is newer than the list.
  for (const fs::path listing :
       {KRV_SETTINGS_DESKTOP_TESTS_LISTING, KRV_SETTINGS_IPAD_DESKTOP_TESTS_LISTING}) {
    ASSERT_TRUE(fs::exists(listing)) << listing;
    fs::last_write_time(listing, fs::file_time_type::clock::now());
  }
  // A folder of its own for ctest's records, so that they do not mix with those of a run of the build's
  // tests that this one is part of.
  const fs::path runs = folder.makeFolder("runs");
  std::ofstream(runs / "CTestTestfile.cmake") << "subdirs(\"" << KRV_BUILD_DIR << "\")\n";
  const fs::path log = folder / "ctest.log";
  const auto output = openOutput(log);
  // ctest's --timeout yields to the tests' own limit (300 s); timeout ends ctest and its tests together.
  const pid_t ctest = spawn({.command = {"timeout", "--kill-after=5", std::to_string(kRunLimit.count()),
                                         KRV_CTEST, "--no-tests=error", "--output-on-failure", "-j2", "-R",
                                         "^SettingsScreenshotTest\\.(GeneralPage|IPadSection)$"},
                             .environment = environmentWithCallersBus(bus.address()),
                             .folder = runs,
                             .standardOutput = output.get(),
                             .standardError = output.get(),
                             .endsWithStarter = true});
  int status = 0;
  while (::waitpid(ctest, &status, 0) < 0 && errno == EINTR) {
  }

  const std::string text = readFile(log);
  ASSERT_TRUE(WIFEXITED(status)) << "ctest " << endingText(status) << ":\n" << text;
  EXPECT_NE(WEXITSTATUS(status), 124) << "the tests did not end within " << kRunLimit.count() << " s:\n"
                                      << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_NE(text.find("100% tests passed, 0 tests failed out of 2"), std::string::npos) << text;
  EXPECT_EQ(bus.connections(), 0) << "a test process connected to the caller's session bus:\n" << text;
}

}  // namespace
}  // namespace korvanite::testsupport
