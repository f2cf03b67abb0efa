// The private session bus takes connections on the socket in its folder while it lives, and on nothing once
// it has ended. How it fails to start is told through the start bench's tray (Bench/SessionBusTrayTests.cpp),
// which starts its bus with it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>
#include <string>

#include "Platform/Foundation/UniqueFd.h"
#include "Tests/DesktopHarness/Servers/PrivateSessionBus.h"
#include "Tests/Support/RequiredTools.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::testsupport {
namespace {

namespace fs = std::filesystem;

// Whether something takes connections on the socket.
bool takesConnections(const fs::path& socket) {
  const platform::UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket.string();
  if (!connection || path.size() >= sizeof address.sun_path) {
    return false;
  }
  path.copy(address.sun_path, path.size());
  return ::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

TEST(PrivateSessionBusTest, TakesConnectionsOnTheSocketOfItsFolderUntilItEnds) {
  KRV_REQUIRE_TOOLS(PrivateSessionBus::program);
  TemporaryFolder folder;
  PrivateSessionBus bus(folder.path());
  ASSERT_TRUE(bus.running()) << bus.error();

  EXPECT_EQ(bus.address().rfind("unix:path=" + (folder.path() / "bus").string() + ",", 0), 0u)
      << bus.address();
  EXPECT_EQ(bus.environmentEntry(), "DBUS_SESSION_BUS_ADDRESS=" + bus.address());
  EXPECT_TRUE(takesConnections(folder.path() / "bus"));
  EXPECT_GT(bus.pid(), 0);

  bus.stop();
  EXPECT_FALSE(bus.running());
  EXPECT_EQ(bus.pid(), 0);
  EXPECT_FALSE(takesConnections(folder.path() / "bus"));
}

}  // namespace
}  // namespace korvanite::testsupport
