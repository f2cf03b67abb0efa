// krv-tray-host: a StatusNotifierItem host on the session bus, for the desktop runs, that reads an item
// and its menu as a desktop's panel does. These ways to run it:
//
// krv-tray-host [--without-menus] OUTPUT.json
//   The host. It takes the watcher's name (org.kde.StatusNotifierWatcher) and says that a host is there,
//   so that a program's status item registers with it instead of embedding a window in an X tray. It
//   reads each item that registers, and again after each NewIcon: its properties, its icon's pixmaps and
//   its menu, which it reads with GetLayout and keeps up to date as a panel does, reading the layout again
//   on LayoutUpdated and taking the changed properties of ItemsPropertiesUpdated into its copy. OUTPUT
//   holds {"ready": true} once the name is taken, then the last reading, written in one step:
//     {"service", "iconName", "iconThemePath", "itemIsMenu", "menuPath", "title",
//      "pixmaps": [{"width", "height", "opaque", "file"}],
//      "menu": {"revision", "layoutReadings", "propertyUpdates",
//               "entries": [{"id", "label", "enabled", "toggleType", "toggleState"}]}}
//   where opaque counts the fully covered pixels, file is the pixmap as a PNG file beside OUTPUT, label is
//   the text as a panel shows it (an access-key underscore taken out), enabled is true unless the menu
//   says otherwise, toggleType is "" or "checkmark" and toggleState 0 (off), 1 (on) or -1 (none given).
//   layoutReadings counts the GetLayout calls, propertyUpdates the ItemsPropertiesUpdated signals taken
//   in. The host also serves /TrayHost, interface io.korvanite.TrayHost, with Click(s label): it sends
//   Event(id, "clicked", "", 0) to the last item's entry that carries the label, and answers once the
//   item has answered the event; an error when no entry carries it or the item refused the event. Press(s
//   button, i x, i y) is a press on the item's icon at a point of the screen (below), Activate(i x, i y)
//   sends the item Activate(x, y), as bars do that activate an item on a press; each answers once the item
//   has answered. Runs until SIGTERM, then ends with 0; exits with 1 when the watcher's name cannot be taken.
//
//   --without-menus: a bar that draws no menus, as Debian 12's swaybar (sway 1.7) is. It reads the item's
//   Menu once, as that bar does, and never calls com.canonical.dbusmenu: OUTPUT holds no "menu", and Click
//   is refused. A press sends what that bar sends: ContextMenu(x, y) for the left and the right button of
//   an item that is a menu, else Activate(x, y) for the left and ContextMenu(x, y) for the right one, and
//   SecondaryActivate(x, y) for the middle one. A host that draws menus refuses presses: it shows the menu
//   itself.
//
// krv-tray-host --click LABEL
//   Asks the host on the session bus to click the entry with that label (Click above); ends with 0 once
//   the item has answered the click, with 1 and the error on standard error otherwise.
//
// krv-tray-host --press left|middle|right X Y
// krv-tray-host --activate X Y
//   Ask the host on the session bus for a press on the item's icon, or for the item's Activate, at the
//   point X, Y (any int); end as --click does.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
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
#include <QVariantMap>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "Tests/Desktop/TerminateDescriptor.h"

namespace {

constexpr auto kItemPath = "/StatusNotifierItem";
constexpr auto kItemInterface = "org.kde.StatusNotifierItem";
constexpr auto kMenuInterface = "com.canonical.dbusmenu";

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

// One entry of an item's menu as a panel keeps it.
struct Entry {
  int id = 0;
  QVariantMap properties;
};

// The label as a panel shows it: "_" before a letter marks the access key, "__" is an underscore.
QString shownLabel(const QString& label) {
  QString shown;
  for (qsizetype index = 0; index < label.size(); ++index) {
    if (label[index] == '_' && index + 1 < label.size()) {
      ++index;
    }
    shown += label[index];
  }
  return shown;
}

// A layout (ia{sv}av) into entries: the node's children in their order, nested ones to a bounded depth.
void readLayout(const QDBusArgument& argument, int depth, std::vector<Entry>& entries, bool isRoot) {
  int id = 0;
  QVariantMap properties;
  argument.beginStructure();
  argument >> id >> properties;
  if (!isRoot) {
    entries.push_back({id, properties});
  }
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    if (depth < 4) {
      readLayout(child.variant().value<QDBusArgument>(), depth + 1, entries, false);
    }
  }
  argument.endArray();
  argument.endStructure();
}

class Watcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)

 public:
  // drawsMenus: false for a bar that draws no menus (--without-menus).
  Watcher(QString output, bool drawsMenus) : output_(std::move(output)), drawsMenus_(drawsMenus) {}

  bool isHostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList registeredItems() const { return items_; }

  // The entry of the last item's menu that carries the label, clicked; an error text when it cannot be.
  QString click(const QString& label) {
    if (!drawsMenus_) {
      return "this host draws no menus";
    }
    const auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& candidate) {
      return shownLabel(candidate.properties.value("label").toString()) == label;
    });
    if (items_.isEmpty() || entry == entries_.end()) {
      return "no entry is labelled \"" + label + "\"";
    }
    auto call = QDBusMessage::createMethodCall(items_.last(), menuPath_, kMenuInterface, "Event");
    call << entry->id << QString("clicked") << QVariant::fromValue(QDBusVariant(QString())) << 0u;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    return reply.type() == QDBusMessage::ReplyMessage ? QString() : reply.errorMessage();
  }

  // A press on the last item's icon with the button ("left", "middle", "right") at a point of the screen,
  // sent to the item as a bar without menus sends it; an error text when it cannot be.
  QString press(const QString& button, int x, int y) {
    if (drawsMenus_) {
      return "this host draws the item's menu itself";
    }
    const bool isMenu = item_.value("itemIsMenu").toBool();
    if (button == "left") {
      return callItem(isMenu ? "ContextMenu" : "Activate", x, y);
    }
    if (button == "middle") {
      return callItem("SecondaryActivate", x, y);
    }
    if (button == "right") {
      return callItem("ContextMenu", x, y);
    }
    return "no button \"" + button + "\"";
  }

  // The item's method (Activate, ContextMenu, SecondaryActivate) called with the point; an error text when
  // there is no item or it refused the call.
  QString callItem(const QString& method, int x, int y) {
    if (items_.isEmpty()) {
      return "no item is registered";
    }
    auto call = QDBusMessage::createMethodCall(items_.last(), kItemPath, kItemInterface, method);
    call << x << y;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    return reply.type() == QDBusMessage::ReplyMessage ? QString() : reply.errorMessage();
  }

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
  void layoutUpdated() {
    if (!items_.isEmpty()) {
      readMenu(items_.last());
      write(output_, reading());
    }
  }
  // a(ia{sv}) updated, a(ias) removed: taken into the copy as a panel does.
  void propertiesUpdated(const QDBusMessage& message) {
    if (message.arguments().size() != 2) {
      std::fprintf(stderr, "krv-tray-host: ItemsPropertiesUpdated with %lld arguments\n",
                   static_cast<long long>(message.arguments().size()));
      return;
    }
    const auto updated = message.arguments()[0].value<QDBusArgument>();
    updated.beginArray();
    while (!updated.atEnd()) {
      int id = 0;
      QVariantMap properties;
      updated.beginStructure();
      updated >> id >> properties;
      updated.endStructure();
      if (Entry* entry = entryWith(id)) {
        entry->properties.insert(properties);
      }
    }
    updated.endArray();
    const auto removed = message.arguments()[1].value<QDBusArgument>();
    removed.beginArray();
    while (!removed.atEnd()) {
      int id = 0;
      QStringList names;
      removed.beginStructure();
      removed >> id >> names;
      removed.endStructure();
      if (Entry* entry = entryWith(id)) {
        for (const QString& name : names) {
          entry->properties.remove(name);
        }
      }
    }
    removed.endArray();
    ++propertyUpdates_;
    write(output_, reading());
  }

 private:
  Entry* entryWith(int id) {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [id](const Entry& entry) { return entry.id == id; });
    return found == entries_.end() ? nullptr : &*found;
  }

  QVariant property(const QString& service, const QString& name) {
    auto call = QDBusMessage::createMethodCall(service, kItemPath, "org.freedesktop.DBus.Properties", "Get");
    call << QString(kItemInterface) << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
      return {};
    }
    return reply.arguments().front().value<QDBusVariant>().variant();
  }

  // The whole layout, every property: what a panel asks for before it draws the menu.
  void readMenu(const QString& service) {
    auto call = QDBusMessage::createMethodCall(service, menuPath_, kMenuInterface, "GetLayout");
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    ++layoutReadings_;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
      std::fprintf(stderr, "krv-tray-host: GetLayout failed: %s\n", qPrintable(reply.errorMessage()));
      return;
    }
    revision_ = reply.arguments()[0].toUInt();
    entries_.clear();
    readLayout(reply.arguments()[1].value<QDBusArgument>(), 0, entries_, true);
  }

  void read(const QString& service) {
    if (!drawsMenus_) {
      // Once, and nothing of the menu itself.
      if (menuPath_.isEmpty()) {
        menuPath_ = property(service, "Menu").value<QDBusObjectPath>().path();
      }
    } else if (const QString menu = property(service, "Menu").value<QDBusObjectPath>().path();
               !menu.isEmpty() && menu != menuPath_) {
      menuPath_ = menu;
      auto bus = QDBusConnection::sessionBus();
      bus.connect(service, menuPath_, kMenuInterface, "LayoutUpdated", this, SLOT(layoutUpdated()));
      bus.connect(service, menuPath_, kMenuInterface, "ItemsPropertiesUpdated", this,
                  SLOT(propertiesUpdated(QDBusMessage)));
    }
    if (drawsMenus_ && !menuPath_.isEmpty()) {
      readMenu(service);
    }
    item_ = QJsonObject{{"service", service},
                        {"iconName", property(service, "IconName").toString()},
                        {"iconThemePath", property(service, "IconThemePath").toString()},
                        {"itemIsMenu", property(service, "ItemIsMenu").toBool()},
                        {"title", property(service, "Title").toString()},
                        {"menuPath", menuPath_},
                        {"pixmaps", pixmaps(property(service, "IconPixmap"), output_)}};
    write(output_, reading());
  }

  QJsonObject reading() const {
    if (!drawsMenus_) {
      return item_;
    }
    QJsonArray entries;
    for (const Entry& entry : entries_) {
      const QVariant state = entry.properties.value("toggle-state");
      entries.append(QJsonObject{{"id", entry.id},
                                 {"label", shownLabel(entry.properties.value("label").toString())},
                                 {"enabled", entry.properties.value("enabled", true).toBool()},
                                 {"toggleType", entry.properties.value("toggle-type").toString()},
                                 {"toggleState", state.isValid() ? state.toInt() : -1}});
    }
    QJsonObject all = item_;
    all.insert("menu", QJsonObject{{"revision", static_cast<qint64>(revision_)},
                                   {"layoutReadings", layoutReadings_},
                                   {"propertyUpdates", propertyUpdates_},
                                   {"entries", entries}});
    return all;
  }

  QString output_;
  bool drawsMenus_;
  QStringList items_;
  QString menuPath_;
  QJsonObject item_;
  std::vector<Entry> entries_;
  uint revision_ = 0;
  int layoutReadings_ = 0;
  int propertyUpdates_ = 0;
};

// The host's own interface for the tests: a click on an entry, as a person gives it in the panel.
class TrayHostControl : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "io.korvanite.TrayHost")

 public:
  explicit TrayHostControl(Watcher& watcher) : watcher_(watcher) {}

 public slots:
  void Click(const QString& label, const QDBusMessage& message) { answer(message, watcher_.click(label)); }
  void Press(const QString& button, int x, int y, const QDBusMessage& message) {
    answer(message, watcher_.press(button, x, y));
  }
  void Activate(int x, int y, const QDBusMessage& message) {
    answer(message, watcher_.callItem("Activate", x, y));
  }

 private:
  // An error reply with the text, where there is one; the plain reply otherwise.
  static void answer(const QDBusMessage& message, const QString& error) {
    if (!error.isEmpty()) {
      message.setDelayedReply(true);
      QDBusConnection::sessionBus().send(message.createErrorReply(QDBusError::InvalidArgs, error));
    }
  }

  Watcher& watcher_;
};

// --click, --press, --activate: asks the running host for the method of its control with the arguments.
int askHost(const QString& method, const QVariantList& arguments) {
  auto call = QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher", "/TrayHost",
                                             "io.korvanite.TrayHost", method);
  call.setArguments(arguments);
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    QStringList shown;
    for (const QVariant& argument : arguments) {
      shown.append(argument.toString());
    }
    std::fprintf(stderr, "krv-tray-host: %s(%s) failed: %s\n", qPrintable(method),
                 qPrintable(shown.join(", ")), qPrintable(reply.errorMessage()));
    return 1;
  }
  return 0;
}

// A coordinate of the command line: any int, nothing more.
std::optional<int> coordinate(const char* text) {
  bool ok = false;
  const int value = QString::fromLocal8Bit(text).toInt(&ok);
  return ok ? std::optional(value) : std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
  const int terminateFd = korvanite::testsupport::terminateDescriptor("krv-tray-host");
  if (terminateFd < 0) {
    return 1;
  }
  QCoreApplication application(argc, argv);
  QSocketNotifier terminated(terminateFd, QSocketNotifier::Read);
  QObject::connect(&terminated, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (arguments.size() == 2 && arguments[0] == "--click") {
    return askHost("Click", {QString::fromLocal8Bit(argv[2])});
  }
  if (arguments.size() == 4 && arguments[0] == "--press" && coordinate(argv[3]) && coordinate(argv[4])) {
    return askHost("Press", {QString::fromLocal8Bit(argv[2]), *coordinate(argv[3]), *coordinate(argv[4])});
  }
  if (arguments.size() == 3 && arguments[0] == "--activate" && coordinate(argv[2]) && coordinate(argv[3])) {
    return askHost("Activate", {*coordinate(argv[2]), *coordinate(argv[3])});
  }
  const bool drawsMenus = arguments.size() != 2 || arguments[0] != "--without-menus";
  if (arguments.size() != (drawsMenus ? 1u : 2u) || arguments.back().starts_with("--")) {
    std::fprintf(stderr,
                 "usage: krv-tray-host [--without-menus] OUTPUT.json | krv-tray-host --click LABEL |\n"
                 "       krv-tray-host --press left|middle|right X Y | krv-tray-host --activate X Y\n");
    return 2;
  }
  const QString output = QString::fromLocal8Bit(argv[argc - 1]);
  Watcher watcher(output, drawsMenus);
  TrayHostControl control(watcher);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject("/StatusNotifierWatcher", &watcher,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                              QDBusConnection::ExportAllProperties) ||
      !bus.registerObject("/TrayHost", &control, QDBusConnection::ExportAllSlots) ||
      !bus.registerService("org.kde.StatusNotifierWatcher")) {
    std::fprintf(stderr, "krv-tray-host: the watcher's name cannot be taken: %s\n",
                 qPrintable(bus.lastError().message()));
    return 1;
  }
  write(output, QJsonObject{{"ready", true}});
  return application.exec();
}

#include "TrayHost.moc"
