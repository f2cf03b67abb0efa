// The status item and its menu on a private session bus, against a watcher and a host of the test's own
// on a connection of their own: the item is registered only while a host is there, goes when the watcher
// goes and comes back with a new one, and answers a host's requests, the ones that name what the menu
// does not hold with a D-Bus error. Every wait ends on the answer or change it waits for.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMetaType>
#include <QPixmap>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/SessionBus/BusNameOwner.h"
#include "Platform/StatusNotifier/StatusNotifierItem.h"
#include "Tests/DesktopHarness/Servers/PrivateSessionBus.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RequiredTools.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::platform {

// (isvu): one event of a group, as a host sends it.
struct HostEvent {
  int id = 0;
  QString eventId;
  QDBusVariant data;
  uint timestamp = 0;
};

}  // namespace korvanite::platform

Q_DECLARE_METATYPE(korvanite::platform::HostEvent)

namespace korvanite::platform {

QDBusArgument& operator<<(QDBusArgument& argument, const HostEvent& event) {
  argument.beginStructure();
  argument << event.id << event.eventId << event.data << event.timestamp;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, HostEvent& event) {
  argument.beginStructure();
  argument >> event.id >> event.eventId >> event.data >> event.timestamp;
  argument.endStructure();
  return argument;
}

namespace {

using namespace std::chrono_literals;

// Runs the loop until holds() is true, at most ten seconds.
bool loopUntil(const std::function<bool()>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

// The ids an answer names: the entries of a group's properties (a(ia{sv})) or the ids a group of events
// refused (ai).
std::vector<int> idsIn(const QDBusMessage& reply) {
  std::vector<int> ids;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return ids;
  }
  if (reply.signature() == "ai") {
    const auto refused = qdbus_cast<QList<int>>(reply.arguments().front());
    return {refused.begin(), refused.end()};
  }
  const auto answered = reply.arguments().front().value<QDBusArgument>();
  answered.beginArray();
  while (!answered.atEnd()) {
    int id = 0;
    QVariantMap properties;
    answered.beginStructure();
    answered >> id >> properties;
    answered.endStructure();
    ids.push_back(id);
  }
  answered.endArray();
  return ids;
}

// The D-Bus signature of a value as QtDBus hands it over.
QString signatureOf(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
    return value.value<QDBusArgument>().currentSignature();
  }
  return QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()));
}

// Sets the menu's entries between a host's call and the action the call queued. QtDBus hands the call to
// the exporter as an event of its own, and the action the call queues comes after it: a change posted
// while that event arrives runs once the call has been answered and before the action.
class ChangeAfterCall : public QObject {
 public:
  ChangeAfterCall(DBusMenuExporter& exporter, std::vector<MenuEntry> entries)
      : exporter_(exporter), entries_(std::move(entries)) {
    exporter_.installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MetaCall && !posted_) {
      posted_ = true;
      QMetaObject::invokeMethod(
          this, [this] { exporter_.setEntries(entries_); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  DBusMenuExporter& exporter_;
  std::vector<MenuEntry> entries_;
  bool posted_ = false;
};

// A desktop's watcher, with or without a host, on its own connection: it keeps the items that register.
class Watcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)

 public:
  bool isHostRegistered() const {
    ++reads;
    return hostRegistered;
  }

  bool hostRegistered = true;
  // How often the item asked whether a host is there.
  mutable int reads = 0;
  QStringList items;

 public slots:
  void RegisterStatusNotifierItem(const QString& service) { items.append(service); }

 signals:
  void StatusNotifierHostRegistered();
  void StatusNotifierHostUnregistered();
};

class StatusNotifierItemTest : public ::testing::Test {
 protected:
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
    programBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "program"));
    hostBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "host"));
    ASSERT_TRUE(programBus->isConnected() && hostBus->isConnected());
  }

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
    ASSERT_TRUE(hostBus->registerObject("/StatusNotifierWatcher", &watcher,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                            QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(hostBus->registerService("org.kde.StatusNotifierWatcher"));
  }
  void stopWatcher() {
    hostBus->unregisterService("org.kde.StatusNotifierWatcher");
    hostBus->unregisterObject("/StatusNotifierWatcher");
  }

  void makeItem() {
    item = std::make_unique<StatusNotifierItem>("io.korvanite.Test", *programBus, log);
    item->menu().setEntries(entries);
    item->start();
  }

  // A call from the host to the item, answered while the loop runs.
  QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                    const QVariantList& arguments) {
    auto message = QDBusMessage::createMethodCall(item->serviceName(), path, interface, method);
    message.setArguments(arguments);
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
    return reply.arguments().isEmpty() ? QVariant()
                                       : reply.arguments().front().value<QDBusVariant>().variant();
  }
  bool nameOwned() { return hostBus->interface()->isServiceRegistered(item->serviceName()).value(); }

  testsupport::TemporaryFolder folder;
  testsupport::LogCapture log;
  std::unique_ptr<testsupport::PrivateSessionBus> bus;
  QString address;
  std::unique_ptr<QDBusConnection> programBus;
  std::unique_ptr<QDBusConnection> hostBus;
  Watcher watcher;
  std::unique_ptr<StatusNotifierItem> item;
  // The menu's entries, with the ids 1, 2 and 3.
  const std::vector<MenuEntry> entries{{"display", "iPad Display", true, false},
                                       {"status", "Off", false, std::nullopt},
                                       {"quit", "Quit_Korvanite", true, std::nullopt}};
};

TEST_F(StatusNotifierItemTest, TheItemIsRegisteredWhileAHostIsThereAndFollowsTheWatcher) {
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
  EXPECT_EQ(watcher.items, QStringList{item->serviceName()});
  EXPECT_TRUE(nameOwned());

  // The watcher goes: the item's name goes with it. The item gives the name back without waiting for the
  // bus, on a connection other than the host's, whose question may reach the bus first.
  stopWatcher();
  ASSERT_TRUE(loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::hidden; }));
  EXPECT_TRUE(loopUntil([&] { return !nameOwned(); }));

  // A new watcher with a host gets the item again.
  watcher.items.clear();
  startWatcher();
  ASSERT_TRUE(loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::shown; }));
  EXPECT_EQ(watcher.items, QStringList{item->serviceName()});

  // The name is given back without waiting for the bus.
  item->stop();
  EXPECT_TRUE(loopUntil([&] { return !nameOwned(); }));
  EXPECT_TRUE(log.messages("StatusItem").empty());
}

TEST_F(StatusNotifierItemTest, WithoutAWatcherOrABusTheItemIsHidden) {
  makeItem();
  EXPECT_TRUE(loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::hidden; }));
  item.reset();
  StatusNotifierItem withoutBus("io.korvanite.Test", QDBusConnection(QString()), log);
  withoutBus.start();
  EXPECT_EQ(withoutBus.presence(), StatusNotifierItem::Presence::hidden);
  StatusNotifierItem withNone("io.korvanite.Test", std::nullopt, log);
  withNone.start();
  EXPECT_EQ(withNone.presence(), StatusNotifierItem::Presence::hidden);
}

// An item whose bus is still being connected shows what it was told of the host meanwhile, and follows the
// watcher once the bus comes; a bus that never comes leaves it hidden. An item told of a host registers as
// the bus comes, beside its question to the watcher, and withdraws when the watcher says that the host has
// gone meanwhile.
TEST_F(StatusNotifierItemTest, AnItemAwaitingItsBusFollowsTheWatcherOnceTheBusComes) {
  startWatcher();
  struct Case {
    const char* what;
    std::optional<bool> hostShowsItems;
    StatusNotifierItem::Presence meanwhile;
    bool busComes;
    bool hostThere;
    StatusNotifierItem::Presence after;
  };
  const Case cases[] = {
      {"no host, a bus", false, StatusNotifierItem::Presence::hidden, true, true,
       StatusNotifierItem::Presence::shown},
      {"not known, a bus", std::nullopt, StatusNotifierItem::Presence::unknown, true, true,
       StatusNotifierItem::Presence::shown},
      {"a host, a bus", true, StatusNotifierItem::Presence::unknown, true, true,
       StatusNotifierItem::Presence::shown},
      {"a host that went, a bus", true, StatusNotifierItem::Presence::unknown, true, false,
       StatusNotifierItem::Presence::hidden},
      {"a host, no bus", true, StatusNotifierItem::Presence::unknown, false, true,
       StatusNotifierItem::Presence::hidden},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    watcher.items.clear();
    watcher.hostRegistered = test.hostThere;
    StatusNotifierItem awaiting("io.korvanite.Test", std::nullopt, log);
    awaiting.awaitBus(test.hostShowsItems);
    awaiting.start();
    EXPECT_EQ(awaiting.presence(), test.meanwhile);
    awaiting.setBus(test.busComes ? std::optional(*programBus) : std::nullopt);
    EXPECT_TRUE(loopUntil([&] { return awaiting.presence() == test.after; }));
    // A registration sent beside the question reaches the watcher, and the item's name is given back.
    EXPECT_EQ(watcher.items.size(),
              test.busComes && (test.hostThere || test.hostShowsItems == true) ? 1u : 0u);
    const auto nameHeld = [&] {
      return hostBus->interface()->isServiceRegistered(awaiting.serviceName()).value();
    };
    if (test.after == StatusNotifierItem::Presence::shown) {
      EXPECT_TRUE(nameHeld());
    } else {
      EXPECT_TRUE(loopUntil([&] { return !nameHeld(); }));
    }
    awaiting.stop();
    EXPECT_TRUE(loopUntil([&] { return !nameHeld(); }));
  }
  EXPECT_TRUE(log.messages("StatusItem").empty());
}

TEST_F(StatusNotifierItemTest, AHostReadsTheItemAndItsMenu) {
  startWatcher();
  makeItem();
  ASSERT_TRUE(loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::shown; }));
  item->setTitle("Korvanite");
  QImage drawing(22, 22, QImage::Format_ARGB32);
  drawing.fill(QColor(0x10, 0x20, 0x30));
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
  ASSERT_EQ(pixels.size(), 22 * 22 * 4);
  EXPECT_EQ(pixels.left(4), QByteArray::fromHex("ff102030"));

  const QDBusMessage version =
      call("/MenuBar", "org.freedesktop.DBus.Properties", "Get", {"com.canonical.dbusmenu", "Version"});
  ASSERT_EQ(version.type(), QDBusMessage::ReplyMessage) << version.errorMessage().toStdString();
  EXPECT_EQ(version.arguments().front().value<QDBusVariant>().variant().toUInt(), 3u);
  const QDBusMessage layout = menuCall("GetLayout", {0, -1, QStringList{"label", "enabled"}});
  ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
  EXPECT_EQ(layout.signature(), "u(ia{sv}av)");
  EXPECT_EQ(layout.arguments().front().toUInt(), item->menu().menu().revision());
  const QDBusMessage label = menuCall("GetProperty", {3, QString("label")});
  ASSERT_EQ(label.type(), QDBusMessage::ReplyMessage) << label.errorMessage().toStdString();
  EXPECT_EQ(label.arguments().front().value<QDBusVariant>().variant().toString(), "Quit__Korvanite");
  const QDBusMessage group =
      menuCall("GetGroupProperties", {QVariant::fromValue(QList<int>{1, 99}), QStringList{}});
  ASSERT_EQ(group.type(), QDBusMessage::ReplyMessage) << group.errorMessage().toStdString();
  EXPECT_EQ(group.signature(), "a(ia{sv})");
}

// What a host sends about what the menu does not hold gets an error and chooses nothing; an id named
// again is answered once and an event named again in a group happens once; only a click on an enabled
// entry chooses it, once the call is answered, and only while the entry is still held, enabled and
// unswitched then.
TEST_F(StatusNotifierItemTest, AHostsRequestsAreCheckedAndAChoiceIsCarriedOutOnceWhileItStands) {
  qDBusRegisterMetaType<HostEvent>();
  qDBusRegisterMetaType<QList<HostEvent>>();
  startWatcher();
  makeItem();
  ASSERT_TRUE(loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::shown; }));
  QStringList chosen;
  QObject::connect(&item->menu(), &DBusMenuExporter::chosen, [&](const QString& key) { chosen.append(key); });
  const QVariant data = QVariant::fromValue(QDBusVariant(QString()));
  const auto group = [](std::vector<int> ids) {
    QList<HostEvent> events;
    for (const int id : ids) {
      events.append({id, QString("clicked"), QDBusVariant(QString()), 0u});
    }
    return QVariantList{QVariant::fromValue(events)};
  };
  QList<int> manyIds;
  for (int index = 0; index < 100000; ++index) {
    manyIds.append(index % 4 + 1);
  }
  std::vector<MenuEntry> disabled = entries;
  disabled[0].enabled = false;
  std::vector<MenuEntry> switched = entries;
  switched[0].checked = true;
  const std::vector<MenuEntry> withoutTheSwitch(entries.begin() + 1, entries.end());
  struct Case {
    const char* what;
    const char* method;
    QVariantList arguments;
    const char* error = nullptr;  // none: answered
    // The ids the answer names, where it names any.
    std::optional<std::vector<int>> ids = std::nullopt;
    // The entries chosen once the call is answered.
    QStringList chosen = {};
    // The menu's entries from after the call's answer until its action.
    std::optional<std::vector<MenuEntry>> between = std::nullopt;
  };
  const Case cases[] = {
      {"a layout below an unknown id",
       "GetLayout",
       {99, -1, QStringList()},
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"an absurd depth", "GetLayout", {0, 2147483647, QStringList{"label", "nonsense"}}},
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
      {"another event", "Event", {1, QString("hovered"), data, 0u}},
      {"a click on a disabled entry", "Event", {2, QString("clicked"), data, 0u}},
      {"a click on the root", "Event", {0, QString("clicked"), data, 0u}},
      {"arguments of the wrong types",
       "GetLayout",
       {QString("0"), QString("-1"), QStringList()},
       "org.freedesktop.DBus.Error.UnknownMethod"},
      {"opening an unknown id", "AboutToShow", {1234}, "org.freedesktop.DBus.Error.InvalidArgs"},
      {"opening only unknown ids",
       "AboutToShowGroup",
       {QVariant::fromValue(QList<int>{5, 6})},
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {.what = "a hundred thousand ids drawn from 1 to 4",
       .method = "GetGroupProperties",
       .arguments = {QVariant::fromValue(manyIds), QStringList()},
       .ids = std::vector<int>{1, 2, 3}},
      {.what = "the same click thrice and an unknown id twice in one group",
       .method = "EventGroup",
       .arguments = group({1, 42, 1, 42, 1}),
       .ids = std::vector<int>{42},
       .chosen = {"display"}},
      {.what = "only an unknown id, twice in one group",
       .method = "EventGroup",
       .arguments = group({42, 42}),
       .error = "org.freedesktop.DBus.Error.InvalidArgs"},
      {.what = "a click on an entry disabled before its action",
       .method = "Event",
       .arguments = {1, QString("clicked"), data, 0u},
       .between = disabled},
      {.what = "a click on an entry switched before its action",
       .method = "EventGroup",
       .arguments = group({1}),
       .ids = std::vector<int>{},
       .between = switched},
      // Answered without an error: the entry went only after the call.
      {.what = "a click on an entry gone before its action",
       .method = "Event",
       .arguments = {1, QString("clicked"), data, 0u},
       .between = withoutTheSwitch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<ChangeAfterCall> change;
    if (c.between) {
      change.emplace(item->menu(), *c.between);
    }
    const QDBusMessage reply = menuCall(c.method, c.arguments);
    if (c.error) {
      EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
      EXPECT_EQ(reply.errorName().toStdString(), c.error) << reply.errorMessage().toStdString();
    } else {
      EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    if (c.ids) {
      EXPECT_EQ(idsIn(reply), *c.ids);
    }
    // A click on the quit entry is the positive end of the wait: its action comes after every action
    // the case queued.
    const QDBusMessage quit = menuCall("Event", {3, QString("clicked"), data, 0u});
    ASSERT_EQ(quit.type(), QDBusMessage::ReplyMessage) << quit.errorMessage().toStdString();
    ASSERT_TRUE(loopUntil([&] { return chosen.endsWith("quit"); }));
    EXPECT_EQ(chosen.join(' ').toStdString(), (c.chosen + QStringList{"quit"}).join(' ').toStdString());
    chosen.clear();
    change.reset();
    item->menu().setEntries(entries);
  }
}

// A host reads every property of the item's interface at once; the ones the item has nothing for are
// empty, and the signals of their changes are declared all the same.
TEST_F(StatusNotifierItemTest, TheItemAnswersEveryPropertyOfItsInterface) {
  startWatcher();
  makeItem();
  ASSERT_TRUE(loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::shown; }));
  const QDBusMessage reply = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                                  {"org.kde.StatusNotifierItem"});
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().front());
  struct Expected {
    const char* name;
    const char* signature;
    bool empty;
  };
  const Expected expected[] = {
      {"Category", "s", false},
      {"Id", "s", false},
      {"Title", "s", true},
      {"Status", "s", false},
      {"WindowId", "i", true},
      {"IconName", "s", true},
      {"IconPixmap", "a(iiay)", true},
      {"OverlayIconName", "s", true},
      {"OverlayIconPixmap", "a(iiay)", true},
      {"AttentionIconName", "s", true},
      {"AttentionIconPixmap", "a(iiay)", true},
      {"AttentionMovieName", "s", true},
      {"ToolTip", "(sa(iiay)ss)", false},
      {"IconThemePath", "s", true},
      {"ItemIsMenu", "b", false},
      {"Menu", "o", false},
  };
  for (const Expected& property : expected) {
    SCOPED_TRACE(property.name);
    ASSERT_TRUE(properties.contains(property.name));
    const QVariant value = properties.value(property.name);
    EXPECT_EQ(signatureOf(value).toStdString(), property.signature);
    if (!property.empty) {
      continue;
    }
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
      const auto pixmaps = value.value<QDBusArgument>();
      pixmaps.beginArray();
      EXPECT_TRUE(pixmaps.atEnd());
      pixmaps.endArray();
    } else if (value.metaType() == QMetaType::fromType<int>()) {
      EXPECT_EQ(value.toInt(), 0);
    } else {
      EXPECT_TRUE(value.toString().isEmpty());
    }
  }
  EXPECT_EQ(properties.size(), static_cast<qsizetype>(std::size(expected)));

  const QDBusMessage introspection =
      call("/StatusNotifierItem", "org.freedesktop.DBus.Introspectable", "Introspect", {});
  ASSERT_EQ(introspection.type(), QDBusMessage::ReplyMessage) << introspection.errorMessage().toStdString();
  const QString xml = introspection.arguments().front().toString();
  for (const char* signal :
       {"NewTitle", "NewIcon", "NewAttentionIcon", "NewOverlayIcon", "NewToolTip", "NewStatus"}) {
    EXPECT_TRUE(xml.contains(QString("<signal name=\"%1\"").arg(signal))) << signal;
  }
}

// Hears the watcher's announcements on the item's own connection, from whoever sends them.
class AnnouncementListener : public QObject {
  Q_OBJECT

 public:
  int heard = 0;

 public slots:
  void announced() { ++heard; }
};

// Anyone on the bus can send a signal from the watcher's path: the item asks the watcher again only when
// the watcher itself says that hosts came or went.
TEST_F(StatusNotifierItemTest, OnlyTheWatchersOwnAnnouncementsAreHeard) {
  watcher.hostRegistered = false;
  startWatcher();
  makeItem();
  ASSERT_TRUE(loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::hidden; }));
  AnnouncementListener listener;
  ASSERT_TRUE(programBus->connect(QString(), "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierHostRegistered", &listener, SLOT(announced())));
  QDBusConnection other = QDBusConnection::connectToBus(address, "other");
  ASSERT_TRUE(other.isConnected());
  watcher.hostRegistered = true;
  const int readsBefore = watcher.reads;

  other.send(QDBusMessage::createSignal("/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                        "StatusNotifierHostRegistered"));
  // Delivered on the item's connection, where the item's own slot had its turn too.
  ASSERT_TRUE(loopUntil([&] { return listener.heard == 1; }));
  QCoreApplication::processEvents();
  // A question the item put after the announcement reaches the watcher before this one.
  auto ask = QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                            "org.freedesktop.DBus.Properties", "Get");
  ask << "org.kde.StatusNotifierWatcher"
      << "IsStatusNotifierHostRegistered";
  QDBusPendingCall asked = programBus->asyncCall(ask, 5000);
  ASSERT_TRUE(loopUntil([&] { return asked.isFinished(); }));
  EXPECT_EQ(watcher.reads, readsBefore + 1) << "the item asked the watcher on a stranger's word";
  EXPECT_EQ(item->presence(), StatusNotifierItem::Presence::hidden);

  // The watcher's own word is heard.
  emit watcher.StatusNotifierHostRegistered();
  EXPECT_TRUE(loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::shown; }));
  other = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus("other");
}

// A bus daemon that stops answering must not hold the program: making, starting, stopping and ending the
// item send their calls and go on.
TEST_F(StatusNotifierItemTest, TheItemNeverWaitsForABusThatStoppedAnswering) {
  startWatcher();
  ::kill(bus->pid(), SIGSTOP);
  const auto began = std::chrono::steady_clock::now();
  makeItem();
  QCoreApplication::processEvents();
  item->stop();
  item.reset();
  const auto took = std::chrono::steady_clock::now() - began;
  ::kill(bus->pid(), SIGCONT);
  // QtDBus waits 25 s for an answer it asks for synchronously.
  EXPECT_LT(took, 5s);
}

// A bus that stops answering once the item has it: the item is hidden once its limit has passed, so that the
// program shows itself elsewhere meanwhile, and shown on the host once the bus answers after all.
TEST_F(StatusNotifierItemTest, AnItemWhoseBusDoesNotAnswerIsHiddenWithinItsLimitUntilTheBusAnswers) {
  startWatcher();
  ::kill(bus->pid(), SIGSTOP);
  makeItem();
  // The bus's own limit for an answer is 25 s.
  const bool hidden = loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::hidden; });
  ::kill(bus->pid(), SIGCONT);
  ASSERT_TRUE(hidden);
  const auto messages = log.messages("StatusItem");
  ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
  EXPECT_NE(messages.front().find("has not said within 1500 ms"), std::string::npos) << messages.front();
  EXPECT_TRUE(loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::shown; }));
  EXPECT_EQ(watcher.items, QStringList{item->serviceName()});
}

// The bus's end hides the item, so that the program can show itself elsewhere.
TEST_F(StatusNotifierItemTest, ABusThatGoesAwayHidesTheItem) {
  startWatcher();
  makeItem();
  ASSERT_TRUE(loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::shown; }));
  ::kill(bus->pid(), SIGKILL);
  bus->stop();
  EXPECT_TRUE(loopUntil([&] { return item->presence() == StatusNotifierItem::Presence::hidden; }));
  const auto messages = log.messages("StatusItem");
  ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
  EXPECT_NE(messages.front().find("session bus went away"), std::string::npos);
  // Nothing is asked of the bus any more.
  item->stop();
  item.reset();
}

// The owner of a name is known without a question that waits, and followed as it changes.
TEST_F(StatusNotifierItemTest, TheOwnerOfANameIsFollowed) {
  BusNameOwner owner(*programBus, "org.kde.StatusNotifierWatcher");
  int changes = 0;
  QObject::connect(&owner, &BusNameOwner::ownerChanged, [&] { ++changes; });
  owner.start();
  EXPECT_FALSE(owner.known());
  ASSERT_TRUE(loopUntil([&] { return owner.known(); }));
  EXPECT_TRUE(owner.owner().isEmpty());
  startWatcher();
  ASSERT_TRUE(loopUntil([&] { return owner.owner() == hostBus->baseService(); }));
  stopWatcher();
  ASSERT_TRUE(loopUntil([&] { return owner.owner().isEmpty(); }));
  EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace korvanite::platform

#include "StatusNotifierItemTests.moc"
