// The second start's question to a running application, against local servers that answer, answer
// nothing, close at once, or are not there.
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

enum class Peer { answers, staysSilent, closesAtOnce, answersLate };

// A running application stand-in on a thread of its own (plain sockets, so that the sanitizers see all of
// it), so that the asking side may block.
class PeerThread {
 public:
  PeerThread(const std::string& path, Peer peer) : peer_(peer) {
    listener_ = platform::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    listening_ = listener_.get() >= 0 &&
                 ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(listener_.get(), 4) == 0;
    if (listening_) {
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
      std::this_thread::sleep_for(2500ms);  // longer than a start used to wait before it took the socket over
    }
    [[maybe_unused]] const ssize_t written = ::write(connection.get(), "ok\n", 3);
  }

  Peer peer_;
  platform::UniqueFd listener_;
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
      {"a busy one that answers late", Peer::answersLate, 10s, SingleInstance::Answer::reopened},
      {"a running one that does not answer keeps its socket", Peer::staysSilent, 500ms,
       SingleInstance::Answer::notAnswering},
      {"a socket that closes without an answer", Peer::closesAtOnce, 5s, SingleInstance::Answer::noneRunning},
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
