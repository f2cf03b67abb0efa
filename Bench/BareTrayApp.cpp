// The floor of the application's start: a bare QApplication that shows a tray icon and answers the
// same reopen handshake on a local socket, nothing else.
#include <QApplication>
#include <QIcon>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSystemTrayIcon>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QSystemTrayIcon icon(QIcon::fromTheme("video-display"));
  icon.show();
  QLocalServer server;
  QLocalServer::removeServer(argv[argc - 1]);
  server.listen(argv[argc - 1]);
  QObject::connect(&server, &QLocalServer::newConnection, [&] {
    QLocalSocket* socket = server.nextPendingConnection();
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
      socket->readAll();
      socket->write("ok\n");
      socket->flush();
    });
  });
  return application.exec();
}
