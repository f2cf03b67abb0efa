#include "Sources/Korvanite/Program/Shell/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <chrono>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Process/OwnProcess.h"

namespace korvanite {

namespace {

constexpr char kReopen[] = "reopen\n";
constexpr char kReopened[] = "ok\n";

}  // namespace

QString SingleInstance::socketName() {
  const QString name = QString::fromUtf8(platform::applicationIdentifier().data(),
                                         static_cast<qsizetype>(platform::applicationIdentifier().size())) +
                       ".instance";
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) {
    // Without a runtime folder the name stays per user in the system's socket folder.
    return name + "-" + QString::number(platform::ownUserID());
  }
  return QDir(folder).filePath(name);
}

SingleInstance::Answer SingleInstance::askRunningToReopen(const QString& name,
                                                          std::chrono::milliseconds answerWait) {
  QElapsedTimer waited;
  waited.start();
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(static_cast<int>(answerWait.count()))) {
    // Still connecting: the socket's queue of connections is full, which only a running application that
    // takes none leaves it. Anything else (no socket, nobody listening on it) is no application.
    return socket.state() == QLocalSocket::ConnectingState ? Answer::notAnswering : Answer::noneRunning;
  }
  // Connected: an application is running and holds the socket, however long it takes to answer.
  socket.write(kReopen);
  while (socket.bytesToWrite() > 0 || socket.bytesAvailable() < static_cast<qint64>(sizeof kReopened - 1)) {
    const qint64 left = answerWait.count() - waited.elapsed();
    if (left <= 0) {
      return Answer::notAnswering;
    }
    if (socket.state() != QLocalSocket::ConnectedState) {
      break;  // closed: what it sent is all there is
    }
    if (socket.bytesToWrite() > 0) {
      socket.waitForBytesWritten(static_cast<int>(left));
    } else {
      socket.waitForReadyRead(static_cast<int>(left));
    }
  }
  // A socket that closes without the answer is no running application of ours.
  return socket.readAll().startsWith(kReopened) ? Answer::reopened : Answer::noneRunning;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

bool SingleInstance::listen(const QString& name) {
  if (server_.listen(name)) {
    return true;
  }
  if (server_.serverError() != QAbstractSocket::AddressInUseError) {
    return false;
  }
  // The caller asked first, so nobody answers here: the socket of an application that crashed.
  QLocalServer::removeServer(name);
  return server_.listen(name);
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) {
        // Only one short line is expected; anything longer is not ours.
        if (socket->bytesAvailable() > 64) {
          socket->abort();
        }
        return;
      }
      if (socket->readLine(64) == kReopen) {
        socket->write(kReopened);
        socket->flush();
        emit reopenRequested();
      }
      socket->disconnectFromServer();
    });
  }
}

}  // namespace korvanite
