// The second start's question to a running application, against local servers that answer, answer
// nothing, close at once, or are not there.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <chrono>
#include <memory>
#include <string>

#include "Sources/Korvanite/App/SingleInstance.h"
#include "Tests/Shell/ShellTestSupport.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

using namespace std::chrono_literals;

enum class Peer { answers, staysSilent, closesAtOnce, answersLate };

// A running application stand-in on its own thread, so that the asking side may block.
class PeerThread : public QThread {
 public:
  PeerThread(QString name, Peer peer) : name_(std::move(name)), peer_(peer) {}

  bool waitUntilListening() {
    for (int round = 0; round < 500 && !listening_; ++round) {
      QThread::msleep(10);
    }
    return listening_;
  }

 protected:
  void run() override {
    QLocalServer server;
    if (!server.listen(name_)) {
      return;
    }
    listening_ = true;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
      QLocalSocket* socket = server.nextPendingConnection();
      if (peer_ == Peer::closesAtOnce) {
        socket->abort();
        return;
      }
      if (peer_ == Peer::staysSilent) {
        return;
      }
      if (peer_ == Peer::answersLate) {
        QThread::msleep(2500);  // longer than a start used to wait before it took the socket over
      }
      socket->write("ok\n");
      socket->flush();
    });
    exec();
  }

 private:
  QString name_;
  Peer peer_;
  std::atomic<bool> listening_{false};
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
    const QString name = QString::fromStdString((folder / ("instance" + std::to_string(++number))).string());
    std::unique_ptr<PeerThread> peer;
    if (c.peer) {
      peer = std::make_unique<PeerThread>(name, *c.peer);
      peer->start();
      ASSERT_TRUE(peer->waitUntilListening());
    }
    EXPECT_EQ(SingleInstance::askRunningToReopen(name, c.answerWait), c.expected);
    if (peer) {
      peer->quit();
      peer->wait();
    }
  }
}

}  // namespace
}  // namespace korvanite
