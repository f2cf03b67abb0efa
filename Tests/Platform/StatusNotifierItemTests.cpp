// The status item and its menu on a private session bus, against a watcher and a host of the test's own
// on a connection of their own: the item is registered only while a host is there, goes when the watcher
// goes and comes back with a new one, and answers a host's requests, the ones that name what the menu
// does not hold with a D-Bus error. Every wait ends on the answer or change it waits for.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/StatusNotifier/StatusNotifierItem.h"
#include "Tests/DesktopHarness/PrivateSessionBus.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RequiredTools.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::platform {
namespace {

using namespace std::chrono_literals;

// Runs the loop until holds() is true, at most ten seconds.
bool loopUntil(const std::function<bool()>& holds) {
  // The deadline comes from the steady clock, so a change of wall-clock time can neither shorten
  // nor stretch the ten seconds.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) {
      // A timeout returns false instead of failing here, so each caller picks ASSERT or EXPECT and
      // adds its own message.
      return false;
    }
    // Blocks for at most 50 ms until events arrive, so the loop sleeps instead of spinning, and
    // holds() is checked again after each batch.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

// A desktop's watcher, with or without a host, on its own connection: it keeps the items that register.
class Watcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)

 public:
  // The item reads this over D-Bus as the IsStatusNotifierHostRegistered property, so changing
  // hostRegistered changes the next answer it gets.
  bool isHostRegistered() const { return hostRegistered; }

  // Starts true, so startWatcher alone gives a watcher with a host; a test that wants no host sets
  // it false before starting.
  bool hostRegistered = true;
  // Every name the item registers is appended with no check for duplicates, so a second
  // registration makes the list longer and breaks the single-entry comparisons below.
  QStringList items;

 public slots:
  // Exported as a D-Bus method by ExportAllSlots in startWatcher; the item calls it with its own
  // service name.
  void RegisterStatusNotifierItem(const QString& service) { items.append(service); }

 signals:
  // Emitting these in the test sends them on the bus, because startWatcher exports all signals.
  void StatusNotifierHostRegistered();
  void StatusNotifierHostUnregistered();
};

class StatusNotifierItemTest : public ::testing::Test {
 protected:
  // A QGuiApplication is needed for QPixmap and QIcon; the offscreen platform lets it run without
  // a display. argc and argv are static because the application keeps references to them, and it
  // lives for the rest of the process, shared by all tests.
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() == nullptr) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      static int argc = 1;
      static char name[] = "krv_platform_statusnotifier_tests";
      static char* argv[] = {name, nullptr};
      new QGuiApplication(argc, argv);
    }
  }

  void SetUp() override {
    KRV_REQUIRE_TOOLS(testsupport::PrivateSessionBus::program);
    bus = std::make_unique<testsupport::PrivateSessionBus>(folder.path());
    ASSERT_TRUE(bus->running()) << bus->error();
    address = QString::fromStdString(bus->address());
    // The item and the host get separate connections, and so separate unique names, so each call
    // really crosses the bus; the names given here are the ones TearDown disconnects.
    programBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "program"));
    hostBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "host"));
    ASSERT_TRUE(programBus->isConnected() && hostBus->isConnected());
  }

  // The item goes first while its connection still exists. Resetting a QDBusConnection object does
  // not close the named connection, so disconnectFromBus does that, and only then is the bus
  // process stopped.
  void TearDown() override {
    item.reset();
    programBus.reset();
    hostBus.reset();
    QDBusConnection::disconnectFromBus("program");
    QDBusConnection::disconnectFromBus("host");
    bus.reset();
  }

  // The watcher takes its name on the host's connection.
  void startWatcher() {
    // The object is exported before the name is taken, so the watcher can answer as soon as the
    // item sees the name appear.
    ASSERT_TRUE(hostBus->registerObject("/StatusNotifierWatcher", &watcher,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                            QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(hostBus->registerService("org.kde.StatusNotifierWatcher"));
  }
  void stopWatcher() {
    // The name is released first, so the item sees the watcher vanish; items and hostRegistered
    // stay as they were for the next startWatcher.
    hostBus->unregisterService("org.kde.StatusNotifierWatcher");
    hostBus->unregisterObject("/StatusNotifierWatcher");
  }

  void makeItem() {
    item = std::make_unique<StatusNotifierItem>("io.korvanite.Test", *programBus, log);
    // The tests below reach these entries as ids 1, 2 and 3 in this order, with 0 as the root:
    // entry 2 is disabled, and entry 3 is the one whose click chooses "quit".
    item->menu().setEntries({{"display", "iPad Display", true, false},
                             {"status", "Off", false, std::nullopt},
                             {"quit", "Quit_Korvanite", true, std::nullopt}});
    item->start();
  }

  // A call from the host to the item, answered while the loop runs.
  QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                    const QVariantList& arguments) {
    auto message = QDBusMessage::createMethodCall(item->serviceName(), path, interface, method);
    message.setArguments(arguments);
    // The item answers on this thread's event loop, so a blocking call would not get its reply;
    // the async call with a 5000 ms timeout is finished by pumping events.
    QDBusPendingCall pending = hostBus->asyncCall(message, 5000);
    EXPECT_TRUE(loopUntil([&] { return pending.isFinished(); })) << method.toStdString();
    return pending.reply();
  }
  QDBusMessage menuCall(const QString& method, const QVariantList& arguments) {
    return call("/MenuBar", "com.canonical.dbusmenu", method, arguments);
  }
  QVariant itemProperty(const QString& name) {
    const QDBusMessage reply = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                    {"org.kde.StatusNotifierItem", name});
    // A failed Get has no arguments and yields an invalid QVariant, so the comparisons fail
    // instead of reading past an empty list; a successful one wraps the value in a QDBusVariant.
    return reply.arguments().isEmpty() ? QVariant()
                                       : reply.arguments().front().value<QDBusVariant>().variant();
  }
  // Asks the bus daemon directly, so the result does not depend on anything the item reports about
  // itself.
  bool nameOwned() { return hostBus->interface()->isServiceRegistered(item->serviceName()).value(); }

  // Declared first, so it is destroyed last and outlives the bus process that runs in its path.
  testsupport::TemporaryFolder folder;
  testsupport::LogCapture log;
  std::unique_ptr<testsupport::PrivateSessionBus> bus;
  QString address;
  std::unique_ptr<QDBusConnection> programBus;
  std::unique_ptr<QDBusConnection> hostBus;
  Watcher watcher;
  std::unique_ptr<StatusNotifierItem> item;
};

TEST_F(StatusNotifierItemTest, TheItemIsRegisteredWhileAHostIsThereAndFollowsTheWatcher) {
  // Set before the watcher starts, so the item's first query already finds no host.
  watcher.hostRegistered = false;
  startWatcher();
  makeItem();
  ASSERT_TRUE(loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::hidden; }));
  EXPECT_TRUE(watcher.items.isEmpty()) << "registered without a host";
  EXPECT_FALSE(nameOwned());

  // A host comes.
  watcher.hostRegistered = true;
  emit watcher.StatusNotifierHostRegistered();
  ASSERT_TRUE(loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::shown; }));
  // Exactly one entry shows the item registered once, not once per query.
  EXPECT_EQ(watcher.items, QStringList{item->serviceName()});
  EXPECT_TRUE(nameOwned());

  // The watcher goes: the item's name goes with it.
  stopWatcher();
  ASSERT_TRUE(loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::hidden; }));
  EXPECT_FALSE(nameOwned());

  // A new watcher with a host gets the item again.
  watcher.items.clear();
  startWatcher();
  ASSERT_TRUE(loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::shown; }));
  EXPECT_EQ(watcher.items, QStringList{item->serviceName()});

  item->stop();
  // Checked without waiting: stop() must have released the name by the time it returns.
  EXPECT_FALSE(nameOwned());
  // No messages under "StatusItem" shows the whole cycle ran without a warning.
  EXPECT_TRUE(log.messages("StatusItem").empty());
}

TEST_F(StatusNotifierItemTest, WithoutAWatcherOrABusTheItemIsHidden) {
  makeItem();
  EXPECT_TRUE(loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::hidden; }));
  item.reset();
  // A QDBusConnection made from an empty name is not connected, so start() must settle on hidden
  // right away; no loop is run before the check.
  StatusNotifierItem withoutBus("io.korvanite.Test", QDBusConnection(QString()), log);
  withoutBus.start();
  EXPECT_EQ(withoutBus.presence(), StatusNotifierItem::Presence::hidden);
}

TEST_F(StatusNotifierItemTest, AHostReadsTheItemAndItsMenu) {
  startWatcher();
  makeItem();
  ASSERT_TRUE(loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::shown; }));
  // Set after the item is shown, so the reads below show that the properties reflect later
  // changes.
  item->setTitle("Korvanite");
  QImage drawing(22, 22, QImage::Format_ARGB32);
  drawing.fill(QColor(0x10, 0x20, 0x30));
  // Every pixel is opaque 0x102030.
  item->setIcon("io.korvanite.Test-symbolic", QIcon(QPixmap::fromImage(drawing)));
  item->setIconThemePath("/opt/theme");

  EXPECT_EQ(itemProperty("Id").toString(), "io.korvanite.Test");
  EXPECT_EQ(itemProperty("Title").toString(), "Korvanite");
  EXPECT_EQ(itemProperty("Category").toString(), "ApplicationStatus");
  EXPECT_EQ(itemProperty("Status").toString(), "Active");
  EXPECT_EQ(itemProperty("IconName").toString(), "io.korvanite.Test-symbolic");
  EXPECT_EQ(itemProperty("IconThemePath").toString(), "/opt/theme");
  EXPECT_TRUE(itemProperty("ItemIsMenu").toBool());
  EXPECT_EQ(itemProperty("Menu").value<QDBusObjectPath>().path(), "/MenuBar");
  // One bitmap, each pixel A, R, G, B.
  const auto pixmaps = itemProperty("IconPixmap").value<QDBusArgument>();
  pixmaps.beginArray();
  int width = 0;
  int height = 0;
  QByteArray pixels;
  pixmaps.beginStructure();
  pixmaps >> width >> height >> pixels;
  pixmaps.endStructure();
  EXPECT_TRUE(pixmaps.atEnd());
  pixmaps.endArray();
  EXPECT_EQ(width, 22);
  EXPECT_EQ(height, 22);
  // 22 × 22 pixels × 4 bytes is 1936.
  ASSERT_EQ(pixels.size(), 22 * 22 * 4);
  // The bytes of the first pixel are alpha 0xff and then 0x10, 0x20, 0x30, so the order is A, R,
  // G, B.
  EXPECT_EQ(pixels.left(4), QByteArray::fromHex("ff102030"));

  const QDBusMessage version =
      call("/MenuBar", "org.freedesktop.DBus.Properties", "Get", {"com.canonical.dbusmenu", "Version"});
  ASSERT_EQ(version.type(), QDBusMessage::ReplyMessage) << version.errorMessage().toStdString();
  EXPECT_EQ(version.arguments().front().value<QDBusVariant>().variant().toUInt(), 3u);
  // Parent 0 and depth -1 ask for the whole tree under the root, with only the label and enabled
  // properties.
  const QDBusMessage layout = menuCall("GetLayout", {0, -1, QStringList{"label", "enabled"}});
  ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
  EXPECT_EQ(layout.signature(), "u(ia{sv}av)");
  // The first reply argument is the revision and must match the one held by the exported menu.
  EXPECT_EQ(layout.arguments().front().toUInt(), item->menu().menu().revision());
  const QDBusMessage label = menuCall("GetProperty", {3, QString("label")});
  ASSERT_EQ(label.type(), QDBusMessage::ReplyMessage) << label.errorMessage().toStdString();
  // In dbusmenu labels a single underscore marks a mnemonic, so the literal one in
  // "Quit_Korvanite" is sent doubled.
  EXPECT_EQ(label.arguments().front().value<QDBusVariant>().variant().toString(), "Quit__Korvanite");
  const QDBusMessage group =
      menuCall("GetGroupProperties", {QVariant::fromValue(QList<int>{1, 99}), QStringList{}});
  ASSERT_EQ(group.type(), QDBusMessage::ReplyMessage) << group.errorMessage().toStdString();
  EXPECT_EQ(group.signature(), "a(ia{sv})");
}

// What a host sends about what the menu does not hold gets an error and chooses nothing; only a click on
// an enabled entry chooses it, once the call is answered.
TEST_F(StatusNotifierItemTest, ARequestForWhatTheMenuDoesNotHoldGetsAnErrorAndChoosesNothing) {
  startWatcher();
  makeItem();
  ASSERT_TRUE(loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::shown; }));
  QStringList chosen;
  // Every key the menu chooses is recorded, so the final comparison also proves that no earlier
  // case chose anything.
  QObject::connect(&item->menu(), &DBusMenuExporter::chosen, [&](const QString& key) { chosen.append(key); });
  const QVariant data = QVariant::fromValue(QDBusVariant(QString()));
  struct Case {
    const char* what;
    const char* method;
    QVariantList arguments;
    // A null error means the case expects an ordinary reply.
    const char* error;  // none: answered
  };
  const Case cases[] = {
      {"a layout below an unknown id",
       "GetLayout",
       {99, -1, QStringList()},
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"an absurd depth", "GetLayout", {0, 2147483647, QStringList{"label", "nonsense"}}, nullptr},
      {"a property of an unknown id",
       "GetProperty",
       {-7, QString("label")},
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"a property the entry lacks",
       "GetProperty",
       {2, QString("toggle-state")},
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"an event on an unknown id",
       "Event",
       {42, QString("clicked"), data, 0u},
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"another event", "Event", {1, QString("hovered"), data, 0u}, nullptr},
      {"a click on a disabled entry", "Event", {2, QString("clicked"), data, 0u}, nullptr},
      {"a click on the root", "Event", {0, QString("clicked"), data, 0u}, nullptr},
      {"arguments of the wrong types",
       "GetLayout",
       {QString("0"), QString("-1"), QStringList()},
       "org.freedesktop.DBus.Error.UnknownMethod"},
      {"opening an unknown id", "AboutToShow", {1234}, "org.freedesktop.DBus.Error.InvalidArgs"},
      {"opening only unknown ids",
       "AboutToShowGroup",
       {QVariant::fromValue(QList<int>{5, 6})},
       "org.freedesktop.DBus.Error.InvalidArgs"},
  };
  // The cases run one after another, each call finished before the next is sent; SCOPED_TRACE
  // names the failing case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QDBusMessage reply = menuCall(c.method, c.arguments);
    if (c.error) {
      EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
      EXPECT_EQ(reply.errorName().toStdString(), c.error) << reply.errorMessage().toStdString();
    } else {
      EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
  }
  // A click that chooses is the positive end of the wait: every call before it has been handled.
  const QDBusMessage reply = menuCall("Event", {3, QString("clicked"), data, 0u});
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  // The choice may arrive after the reply, so the test waits for it instead of checking at once.
  ASSERT_TRUE(loopUntil([&] { return !chosen.isEmpty(); }));
  // Exact equality shows that the hover, the click on disabled entry 2 and the click on the root
  // chose nothing.
  EXPECT_EQ(chosen, QStringList{"quit"});
}

}  // namespace
}  // namespace korvanite::platform

#include "StatusNotifierItemTests.moc"
