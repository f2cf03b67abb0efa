// The floor of the application's start and of its first menu: a bare QApplication that shows a tray icon,
// opens a plain QMenu with as many text entries as the application's status menu on a click on the icon,
// at the icon as the application opens its own, and answers every line on a local socket (its path the
// last argument) with "ok", nothing else.
#include <QAction>
#include <QApplication>
#include <QColor>
#include <QCursor>
#include <QIcon>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <cstdio>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  if (argc < 2) {
    std::fprintf(stderr, "usage: krv_bare_tray_app SOCKET\n");
    return 2;
  }
  // An icon of its own, so that the tray item is really shown.
  QPixmap pixmap(22, 22);
  pixmap.fill(QColor(40, 40, 40));
  QSystemTrayIcon icon{QIcon(pixmap)};
  // The display entry, the settings entry and the quit entry, with the program's English texts; none
  // does anything.
  QMenu menu;
  menu.addAction(QStringLiteral("iPad Display"));
  menu.addAction(QStringLiteral("Settings…"));
  menu.addAction(QStringLiteral("Quit Korvanite"));
  QObject::connect(&icon, &QSystemTrayIcon::activated, &menu, [&] {
    const QRect place = icon.geometry();
    menu.popup(place.isValid() && !place.isEmpty() ? place.bottomLeft() : QCursor::pos());
  });
  icon.show();
  QLocalServer server;
  QLocalServer::removeServer(argv[argc - 1]);
  if (!server.listen(argv[argc - 1])) {
    std::fprintf(stderr, "krv_bare_tray_app: cannot listen at %s: %s\n", argv[argc - 1],
                 server.errorString().toLocal8Bit().constData());
    return 1;
  }
  QObject::connect(&server, &QLocalServer::newConnection, [&] {
    QLocalSocket* socket = server.nextPendingConnection();
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
      socket->readAll();
      socket->write("ok\n");
      socket->flush();
    });
  });
  return application.exec();
}
