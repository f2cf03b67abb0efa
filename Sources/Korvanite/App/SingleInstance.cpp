#include "Sources/Korvanite/App/SingleInstance.h"

#include <unistd.h>

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <chrono>

#include "Platform/Bundle/ApplicationIdentity.h"

namespace korvanite {

namespace {

constexpr int kWaitMilliseconds = 2000;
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
    return name + "-" + QString::number(::getuid());
  }
  return QDir(folder).filePath(name);
}

bool SingleInstance::askRunningToReopen(const QString& name) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(kWaitMilliseconds)) {
    return false;
  }
  socket.write(kReopen);
  if (!socket.waitForBytesWritten(kWaitMilliseconds)) {
    return false;
  }
  // The answer says the request was taken; a socket that closes without one is no running application.
  while (socket.bytesAvailable() < static_cast<qint64>(sizeof kReopened - 1)) {
    if (!socket.waitForReadyRead(kWaitMilliseconds)) {
      return false;
    }
  }
  return socket.readAll().startsWith(kReopened);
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
