// Private X servers started side by side: each test's programs must draw on its own screen.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Tests/DesktopHarness/Servers/PrivateXServer.h"
#include "Tests/Support/RequiredTools.h"

namespace korvanite::testsupport {
namespace {

// Whether the process listens on the display's socket (the named one or its abstract twin): the
// sockets of the system with that name, and the descriptors of the process that are one of them.
bool listensOn(pid_t pid, const std::string& display) {
  const std::string name = "/tmp/.X11-unix/X" + display.substr(1);
  std::set<std::string> sockets;
  std::ifstream table("/proc/net/unix");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string slot, references, protocol, flags, type, state, inode, path;
    fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path;
    if (path == name || path == "@" + name) {
      sockets.insert("socket:[" + inode + "]");
    }
  }
  std::error_code error;
  for (const auto& descriptor :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    if (sockets.count(std::filesystem::read_symlink(descriptor.path(), error).string()) != 0) {
      return true;
    }
  }
  return false;
}

TEST(PrivateXServerTest, ServersStartedSideBySideEachHoldADisplayOfTheirOwn) {
  KRV_REQUIRE_TOOLS(PrivateXServer::program);
  // As many as the desktop runs start at once, all from one process, whose number says nothing.
  constexpr std::size_t kServers = 6;
  std::vector<std::unique_ptr<PrivateXServer>> servers(kServers);
  std::vector<std::thread> starters;
  for (auto& server : servers) {
    starters.emplace_back([&server] { server = std::make_unique<PrivateXServer>("320x200x24"); });
  }
  for (auto& starter : starters) {
    starter.join();
  }
  std::set<std::string> displays;
  for (const auto& server : servers) {
    ASSERT_TRUE(server->running()) << server->error();
    SCOPED_TRACE(server->display());
    EXPECT_TRUE(server->process().isRunning()) << "the server ended: another one holds its display";
    EXPECT_TRUE(listensOn(server->process().pid(), server->display())) << "another server holds its display";
    // It takes connections once it has said its display.
    EXPECT_TRUE(std::filesystem::exists("/tmp/.X11-unix/X" + server->display().substr(1)));
    displays.insert(server->display());
  }
  EXPECT_EQ(displays.size(), kServers);
}

TEST(PrivateXServerTest, AServerThatCannotStartSaysWhy) {
  KRV_REQUIRE_TOOLS(PrivateXServer::program);
  PrivateXServer server("not-a-size");
  EXPECT_FALSE(server.running());
  EXPECT_TRUE(server.display().empty());
  EXPECT_NE(server.error().find("Xvfb ended before it said its display"), std::string::npos)
      << server.error();
  EXPECT_FALSE(server.process().isRunning());
}

}  // namespace
}  // namespace korvanite::testsupport
