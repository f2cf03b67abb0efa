// The second start's question to a running application, against local servers that answer, answer
// late, answer nothing, take no connection (a stopped application), close at once, or are not there.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Platform/Foundation/UniqueFd.h"
#include "Sources/Korvanite/Program/Shell/SingleInstance.h"
#include "Tests/Shell/ShellTestSupport.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

using namespace std::chrono_literals;

enum class Peer {
  answers,
  staysSilent,
  closesAtOnce,
  answersLate,
  // Listens and never takes a connection, as a stopped application: the system completes the connection.
  neverAccepts,
  // Listens, takes no connection and has as many waiting as its queue holds: a new one cannot be made.
  queueFull,
  // The socket of an application that crashed: its file is there, and nobody listens on it.
  leftBehind,
};

// A running application stand-in on a thread of its own (plain sockets, so that the sanitizers see all of
// it), so that the asking side may block.
class PeerThread {
 public:
  PeerThread(const std::string& path, Peer peer) : peer_(peer) {
    listener_ = platform::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // A queue of no length holds one connection that was not taken.
    const int backlog = peer == Peer::queueFull ? 0 : 4;
    listening_ = listener_.get() >= 0 &&
                 ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(listener_.get(), backlog) == 0;
    if (listening_ && peer == Peer::leftBehind) {
      listener_ = platform::UniqueFd();
    }
    if (listening_ && peer == Peer::queueFull) {
      waiting_ = platform::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      listening_ =
          waiting_.get() >= 0 &&
          ::connect(waiting_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    if (listening_ && peer != Peer::neverAccepts && peer != Peer::queueFull && peer != Peer::leftBehind) {
      thread_ = std::thread([this] { serve(); });
    }
  }
  ~PeerThread() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }

  bool listening() const { return listening_; }

 private:
  void serve() {
    const platform::UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() < 0 || peer_ == Peer::closesAtOnce) {
      return;
    }
    char request[16];
    const ssize_t length = ::read(connection.get(), request, sizeof request);
    if (length <= 0 || peer_ == Peer::staysSilent) {
      // Holds the connection until the asking side has given up and closed its end.
      while (::read(connection.get(), request, sizeof request) > 0) {
      }
      return;
    }
    if (peer_ == Peer::answersLate) {
      std::this_thread::sleep_for(500ms);  // its main loop held by work of its own
    }
    [[maybe_unused]] const ssize_t written = ::write(connection.get(), "ok\n", 3);
  }

  Peer peer_;
  platform::UniqueFd listener_;
  platform::UniqueFd waiting_;
  bool listening_ = false;
  std::thread thread_;
};

using SingleInstanceTest = testing::ShellLoop;

TEST_F(SingleInstanceTest, ASecondStartEndsOnlyWhenTheRunningApplicationAnswers) {
  struct Case {
    const char* name;
    std::optional<Peer> peer;
    std::chrono::milliseconds answerWait;
    SingleInstance::Answer expected;
  };
  const Case cases[] = {
      {"a running application that answers", Peer::answers, 5s, SingleInstance::Answer::reopened},
      {"a busy one that answers within the wait", Peer::answersLate, SingleInstance::kAnswerWait,
       SingleInstance::Answer::reopened},
      {"a running one that does not answer keeps its socket", Peer::staysSilent, 500ms,
       SingleInstance::Answer::notAnswering},
      {"a stopped one, whose connections the system takes, keeps its socket", Peer::neverAccepts,
       SingleInstance::kAnswerWait, SingleInstance::Answer::notAnswering},
      {"a stopped one whose queue of connections is full keeps its socket", Peer::queueFull, 500ms,
       SingleInstance::Answer::notAnswering},
      {"a socket that closes without an answer", Peer::closesAtOnce, 5s, SingleInstance::Answer::noneRunning},
      {"the socket of an application that crashed", Peer::leftBehind, 5s,
       SingleInstance::Answer::noneRunning},
      {"nobody listening", std::nullopt, 5s, SingleInstance::Answer::noneRunning},
  };
  const testsupport::TemporaryFolder folder;
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (folder / ("instance" + std::to_string(++number))).string();
    std::unique_ptr<PeerThread> peer;
    if (c.peer) {
      peer = std::make_unique<PeerThread>(path, *c.peer);
      ASSERT_TRUE(peer->listening());
    }
    EXPECT_EQ(SingleInstance::askRunningToReopen(QString::fromStdString(path), c.answerWait), c.expected);
  }
}

}  // namespace
}  // namespace korvanite
