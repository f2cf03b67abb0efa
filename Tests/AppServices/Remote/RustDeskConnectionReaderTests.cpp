// The RustDesk source against a fixture server on a real local socket
// in a private folder of the test.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "Sources/AppServices/Remote/Readers/RustDeskConnectionReader.h"
#include "Tests/AppServices/Remote/RemoteInspectionFixture.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

using testsupport::TemporaryFolder;

// Builds a frame the way the codec expects: the payload length shifted left by two. Below 64 bytes
// that header is one byte; otherwise it is two little-endian bytes with the low bit of the first
// set. The 28-byte answer {"t":"VideoConnCount","c":3} gets the single header byte 112.
std::string frame(std::string_view payload) {
  const std::uint32_t header = static_cast<std::uint32_t>(payload.size()) << 2;
  std::string bytes;
  if (payload.size() < 64) {
    bytes.push_back(static_cast<char>(header));
  } else {
    bytes.push_back(static_cast<char>((header | 1U) & 0xFF));
    bytes.push_back(static_cast<char>(header >> 8));
  }
  return bytes + std::string(payload);
}

// The socket, its folder and the fixture's process all belong to this user; the chown calls to
// this user need the test to run with root rights.
constexpr std::uint32_t kSocketUser = 1000;
constexpr std::string_view rustDeskPath = "/Applications/RustDesk.app/Contents/MacOS/RustDesk";

// A RustDesk stand-in: a child process listening as listenUser on the socket, answering one query.
class FixtureServer {
 public:
  // Forks a child that serves one connection. The parent returns only after the child writes its
  // byte to the pipe, which happens after bind, chmod and listen, so a read never races the
  // socket's creation.
  FixtureServer(const std::filesystem::path& socket, std::uint32_t listenUser, std::string reply) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      // The group is changed before the user, since after setresuid the child could no longer
      // change its group; a listenUser of 0 keeps the child as root.
      if (listenUser != 0 && (::setresgid(listenUser, listenUser, listenUser) != 0 ||
                              ::setresuid(listenUser, listenUser, listenUser) != 0)) {
        ::_exit(2);
      }
      const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
      // Each failing setup step ends the child with its own exit code. A root child hands the
      // socket to kSocketUser before chmod makes it private with 0600.
      if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
          (listenUser == 0 && ::chown(socket.c_str(), kSocketUser, kSocketUser) != 0) ||
          ::chmod(socket.c_str(), 0600) != 0 || ::listen(server, 4) != 0) {
        ::_exit(3);
      }
      if (::write(ready[1], "r", 1) != 1) {
        ::_exit(5);
      }
      // Reads exactly 32 bytes, the size of the codec's query, before writing the reply; an end of
      // stream or error first exits with 4.
      const int client = ::accept(server, nullptr, nullptr);
      char query[32];
      std::size_t got = 0;
      while (got < sizeof(query)) {
        const ssize_t count = ::read(client, query + got, sizeof(query) - got);
        if (count <= 0) {
          ::_exit(4);
        }
        got += static_cast<std::size_t>(count);
      }
      if (::write(client, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) {
        ::_exit(6);
      }
      ::usleep(300'000);
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
  }
  // Kills and reaps the child even while it still waits in accept, so a case never leaves a
  // process behind.
  ~FixtureServer() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class RustDeskSource : public ::testing::Test {
 protected:
  // The test folder gets 0711 so kSocketUser can pass through it. The socket folder is named after
  // that user, owned by them and private with 0700, the layout the passing cases rely on.
  RustDeskSource() {
    EXPECT_EQ(::chmod(folder_.path().c_str(), 0711), 0);
    socketFolder_ = folder_ / ("RustDesk-" + std::to_string(kSocketUser));
    std::filesystem::create_directory(socketFolder_);
    EXPECT_EQ(::chown(socketFolder_.c_str(), kSocketUser, kSocketUser), 0);
    EXPECT_EQ(::chmod(socketFolder_.c_str(), 0700), 0);
  }

  std::filesystem::path endpoint() const { return socketFolder_ / "ipc"; }

  // The server's process as the kernel and the census would show it.
  std::vector<RemoteProcess> verifiedServer(pid_t pid) {
    // Records the pid in the fake world as a kernel identity, with a birth second that matches the
    // census start time, and as signed, then returns the matching census entry. Several tests then
    // break one of these pieces to get unknown.
    world_->processes[pid] = RustDeskProcessIdentity{.processID = pid,
                                                     .userID = kSocketUser,
                                                     .birthSeconds = 1'800'000'000,
                                                     .birthMicroseconds = 250'000,
                                                     .executable = std::string(rustDeskPath)};
    world_->signed_.insert(pid);
    return {RemoteProcess{.id = pid,
                          .userID = kSocketUser,
                          .startedAt = RemoteDate(std::chrono::seconds(1'800'000'000)),
                          .executable = std::string(rustDeskPath)}};
  }

  // Queries the reader as kSocketUser at the fixture's socket path through the fake inspection,
  // allowing one second.
  RemoteSourceState read(const std::vector<RemoteProcess>& processes) {
    return RustDeskConnectionReader::state(processes, kSocketUser, endpoint(),
                                           testsupport::inspectionOf(world_), std::chrono::seconds(1));
  }

  TemporaryFolder folder_;
  std::filesystem::path socketFolder_;
  std::shared_ptr<testsupport::InspectionWorld> world_ = testsupport::consoleWorld(kSocketUser);
};

// A count of 3 is active and 0 is inactive. A quoted count, or a second frame after a valid
// answer, gives unknown.
TEST_F(RustDeskSource, VerifiedServerAnswersTheCount) {
  const struct {
    std::string reply;
    RemoteSourceState expected;
  } cases[] = {
      {frame(R"({"t":"VideoConnCount","c":3})"), RemoteSourceState::active(3)},
      {frame(R"({"t":"VideoConnCount","c":0})"), RemoteSourceState::inactive()},
      {frame(R"({"t":"VideoConnCount","c":"3"})"), RemoteSourceState::unknown()},
      {frame(R"({"t":"VideoConnCount","c":3})") + frame(R"({"t":"VideoConnCount","c":3})"),
       RemoteSourceState::unknown()},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.reply);
    // Removes the previous case's socket file; bind fails on an existing path, and the child would
    // then exit with 3.
    std::filesystem::remove(endpoint());
    FixtureServer server(endpoint(), kSocketUser, testCase.reply);
    EXPECT_EQ(read(verifiedServer(server.pid())), testCase.expected);
  }
}

TEST_F(RustDeskSource, UnverifiedServerIsUnknown) {
  FixtureServer server(endpoint(), kSocketUser, frame(R"({"t":"VideoConnCount","c":3})"));
  auto processes = verifiedServer(server.pid());
  // Only the signature mark is removed; the identity and the census entry still match.
  world_->signed_.clear();
  EXPECT_EQ(read(processes), RemoteSourceState::unknown());
}

TEST_F(RustDeskSource, PeerOfAnotherUserIsUnknown) {
  // Listening as root, with the socket handed to the user afterwards.
  FixtureServer server(endpoint(), 0, frame(R"({"t":"VideoConnCount","c":3})"));
  // The child runs as root, so the peer on the socket is not kSocketUser even though the socket
  // file belongs to them.
  EXPECT_EQ(read(verifiedServer(server.pid())), RemoteSourceState::unknown());
}

TEST_F(RustDeskSource, SocketInAGroupWritableFolderIsUnknown) {
  FixtureServer server(endpoint(), kSocketUser, frame(R"({"t":"VideoConnCount","c":3})"));
  // The folder is opened to its group after the server has bound; the socket file itself keeps
  // 0600.
  ASSERT_EQ(::chmod(socketFolder_.c_str(), 0770), 0);
  EXPECT_EQ(read(verifiedServer(server.pid())), RemoteSourceState::unknown());
}

TEST_F(RustDeskSource, MissingSocketIsInactiveOnlyWithoutRustDeskRunning) {
  // With no socket file, an empty census reads as inactive. A RustDesk executable of this user in
  // the census turns the same absence into unknown.
  EXPECT_EQ(read({}), RemoteSourceState::inactive());
  const std::vector<RemoteProcess> running{RemoteProcess{
      .id = 4242, .userID = kSocketUser, .startedAt = RemoteDate(), .executable = std::string(rustDeskPath)}};
  EXPECT_EQ(read(running), RemoteSourceState::unknown());
}

TEST_F(RustDeskSource, RefusingSocketIsInactiveOnlyWithoutRustDeskRunning) {
  // A socket left behind by a RustDesk that ended: bound, never listening.
  const int leftOver = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, endpoint().c_str(), sizeof(address.sun_path) - 1);
  // Binding and then closing without listen leaves a socket file whose connect is refused.
  ASSERT_EQ(::bind(leftOver, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(leftOver);
  ASSERT_EQ(::chown(endpoint().c_str(), kSocketUser, kSocketUser), 0);
  ASSERT_EQ(::chmod(endpoint().c_str(), 0600), 0);
  EXPECT_EQ(read({}), RemoteSourceState::inactive());
  const std::vector<RemoteProcess> running{RemoteProcess{
      .id = 4242, .userID = kSocketUser, .startedAt = RemoteDate(), .executable = std::string(rustDeskPath)}};
  EXPECT_EQ(read(running), RemoteSourceState::unknown());
  // The socket with group access is not the user's private one.
  ASSERT_EQ(::chmod(endpoint().c_str(), 0660), 0);
  // A refused socket with mode 0660 is unknown even with no RustDesk in the census.
  EXPECT_EQ(read({}), RemoteSourceState::unknown());
}

TEST_F(RustDeskSource, ForeignConsoleIsUnknownWithoutLookingAtTheSocket) {
  // A console user other than kSocketUser gives unknown, and so does an effective user id of 0.
  // identityQuestions staying 0 shows that neither case asked for a process identity.
  world_->consoleUser = kSocketUser + 1;
  EXPECT_EQ(read({}), RemoteSourceState::unknown());
  world_->consoleUser = kSocketUser;
  world_->processUsers.effective = 0;
  EXPECT_EQ(read({}), RemoteSourceState::unknown());
  EXPECT_EQ(world_->identityQuestions, 0);
}

}  // namespace
}  // namespace korvanite
