// krv-tray-host OUTPUT.json: a StatusNotifierItem host on the session bus, for the desktop runs. It takes
// the watcher's name and says that a host is there, so that a program's tray icon registers with it
// instead of embedding a window in an X tray, and it reads each item that registers, and again after
// each NewIcon, as a tray host does: the icon's name and its pixmaps. OUTPUT holds {"ready": true} once
// the name is taken, then the last reading: {"service", "iconName", "pixmaps": [{"width", "height",
// "opaque", "file"}]}, where opaque counts the fully covered pixels and file is the pixmap as a PNG file
// beside OUTPUT. Runs until SIGTERM, then ends with 0; exits with 1 when the watcher's name cannot be
// taken.
#include <signal.h>
#include <sys/signalfd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <cstdio>

namespace {

constexpr auto kItemPath = "/StatusNotifierItem";
constexpr auto kItemInterface = "org.kde.StatusNotifierItem";

void write(const QString& file, const QJsonObject& object) {
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(object).toJson()) < 0 || !out.commit()) {
    std::fprintf(stderr, "krv-tray-host: cannot write %s\n", qPrintable(file));
  }
}

// The pixmaps of IconPixmap, a(iiay): each pixel four bytes A, R, G, B. Each is written beside output.
QJsonArray pixmaps(const QVariant& value, const QString& output) {
  QJsonArray result;
  const auto argument = value.value<QDBusArgument>();
  argument.beginArray();
  while (!argument.atEnd()) {
    int width = 0;
    int height = 0;
    QByteArray data;
    argument.beginStructure();
    argument >> width >> height >> data;
    argument.endStructure();
    if (width <= 0 || height <= 0 || data.size() != qsizetype(width) * height * 4) {
      std::fprintf(stderr, "krv-tray-host: a pixmap of %d x %d with %lld bytes\n", width, height,
                   static_cast<long long>(data.size()));
      continue;
    }
    QImage image(width, height, QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const auto* pixel = reinterpret_cast<const unsigned char*>(data.constData()) + (y * width + x) * 4;
        image.setPixel(x, y, qRgba(pixel[1], pixel[2], pixel[3], pixel[0]));
        opaque += pixel[0] == 255 ? 1 : 0;
      }
    }
    // In one step: a reader never finds half a picture.
    const QString file = output + QStringLiteral("-%1.png").arg(width);
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "png") || !out.commit()) {
      std::fprintf(stderr, "krv-tray-host: cannot write %s\n", qPrintable(file));
    }
    result.append(QJsonObject{{"width", width}, {"height", height}, {"opaque", opaque}, {"file", file}});
  }
  argument.endArray();
  return result;
}

class Watcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)

 public:
  explicit Watcher(QString output) : output_(std::move(output)) {}

  bool isHostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList registeredItems() const { return items_; }

 public slots:
  void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
    // An item may name its object path instead of its service.
    const QString owner = service.startsWith('/') ? message.service() : service;
    items_.append(owner);
    QDBusConnection::sessionBus().connect(owner, kItemPath, kItemInterface, "NewIcon", this,
                                          SLOT(readAgain()));
    QTimer::singleShot(0, this, [this, owner] { read(owner); });
  }
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierItemUnregistered(const QString& service);
  void StatusNotifierHostRegistered();

 private slots:
  void readAgain() {
    if (!items_.isEmpty()) {
      read(items_.last());
    }
  }

 private:
  QVariant property(const QString& service, const QString& name) {
    auto call = QDBusMessage::createMethodCall(service, kItemPath, "org.freedesktop.DBus.Properties", "Get");
    call << QString(kItemInterface) << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
      return {};
    }
    return reply.arguments().front().value<QDBusVariant>().variant();
  }

  void read(const QString& service) {
    write(output_, QJsonObject{{"service", service},
                               {"iconName", property(service, "IconName").toString()},
                               {"pixmaps", pixmaps(property(service, "IconPixmap"), output_)}});
  }

  QString output_;
  QStringList items_;
};

}  // namespace

int main(int argc, char* argv[]) {
  // SIGTERM ends the loop, so that the host ends like a program and its memory is checked at exit. Blocked
  // before any thread starts, so that every thread leaves it to the descriptor.
  sigset_t terminate;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
  const int terminateFd = signalfd(-1, &terminate, SFD_CLOEXEC);
  if (terminateFd < 0) {
    std::perror("krv-tray-host: signalfd");
    return 1;
  }
  QCoreApplication application(argc, argv);
  QSocketNotifier terminated(terminateFd, QSocketNotifier::Read);
  QObject::connect(&terminated, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
  if (argc != 2) {
    std::fprintf(stderr, "usage: krv-tray-host OUTPUT.json\n");
    return 2;
  }
  const QString output = QString::fromLocal8Bit(argv[1]);
  Watcher watcher(output);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject("/StatusNotifierWatcher", &watcher,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                              QDBusConnection::ExportAllProperties) ||
      !bus.registerService("org.kde.StatusNotifierWatcher")) {
    std::fprintf(stderr, "krv-tray-host: the watcher's name cannot be taken: %s\n",
                 qPrintable(bus.lastError().message()));
    return 1;
  }
  write(output, QJsonObject{{"ready", true}});
  return application.exec();
}

#include "TrayHost.moc"
