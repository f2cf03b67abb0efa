/*
 * Exports an ExportedMenu over QtDBus. The D-Bus structures get their marshalling here, menu
 * values are converted to QVariants, and an adaptor's slots answer each dbusmenu call from the
 * exporter's menu_. A request naming an entry the menu does not hold throws MenuRequestError in
 * the menu, and the adaptor turns it into an error reply through refuse(). A click becomes
 * chosen() on a later turn of the event loop. setEntries() updates the menu and emits
 * LayoutUpdated or ItemsPropertiesUpdated through the adaptor, found as the exporter's direct
 * child.
 */
#include "Platform/StatusNotifier/DBusMenuExporter.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <mutex>
#include <set>
#include <utility>

namespace korvanite::platform {

// The D-Bus forms of the menu's values, with the signatures the interface gives them.

// (ia{sv}av): an entry, its properties and the entries below it, each in a variant.
struct DBusMenuLayoutItem {
  int id = 0;
  QVariantMap properties;
  QList<DBusMenuLayoutItem> children;
};

// (ia{sv}): an entry's properties.
struct DBusMenuItem {
  int id = 0;
  QVariantMap properties;
};

// (ias): the names of properties an entry no longer has.
struct DBusMenuItemKeys {
  int id = 0;
  QStringList names;
};

// (isvu): one event of a group.
struct DBusMenuEvent {
  int id = 0;
  QString eventId;
  QDBusVariant data;
  uint timestamp = 0;
};

using DBusMenuItemList = QList<DBusMenuItem>;
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;
using DBusMenuEventList = QList<DBusMenuEvent>;

}  // namespace korvanite::platform

// Declares the structures to Qt's meta-type system so they can be held in QVariant and
// QDBusVariant; registerMenuTypes() adds their D-Bus marshalling at run time.
Q_DECLARE_METATYPE(korvanite::platform::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(korvanite::platform::DBusMenuItem)
Q_DECLARE_METATYPE(korvanite::platform::DBusMenuItemKeys)
Q_DECLARE_METATYPE(korvanite::platform::DBusMenuEvent)

namespace korvanite::platform {

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item) {
  argument.beginStructure();
  argument << item.id << item.properties;
  // Children go out as an array of variants (av), each variant holding a layout item that is
  // written by this same operator in turn.
  argument.beginArray(qMetaTypeId<QDBusVariant>());
  for (const DBusMenuLayoutItem& child : item.children) {
    argument << QDBusVariant(QVariant::fromValue(child));
  }
  argument.endArray();
  argument.endStructure();
  return argument;
}

// The menu never reads a layout (only hosts do); QtDBus asks for the reading all the same. The entries
// below are not read, so that no message can make it recurse.
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item) {
  argument.beginStructure();
  argument >> item.id >> item.properties;
  argument.beginArray();
  // Each child variant is read and dropped so that endArray() finds the argument at the array's
  // end.
  while (!argument.atEnd()) {
    QDBusVariant skipped;
    argument >> skipped;
  }
  argument.endArray();
  argument.endStructure();
  item.children.clear();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItem& item) {
  argument.beginStructure();
  argument << item.id << item.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItem& item) {
  argument.beginStructure();
  argument >> item.id >> item.properties;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& keys) {
  argument.beginStructure();
  argument << keys.id << keys.names;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& keys) {
  argument.beginStructure();
  argument >> keys.id >> keys.names;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event) {
  argument.beginStructure();
  argument << event.id << event.eventId << event.data << event.timestamp;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event) {
  argument.beginStructure();
  argument >> event.id >> event.eventId >> event.data >> event.timestamp;
  argument.endStructure();
  return argument;
}

namespace {

// A std::string becomes a QString so that it is sent as a D-Bus string; every other held type goes
// into the variant as it is.
QVariant toVariant(const MenuValue& value) {
  return std::visit(
      [](const auto& held) -> QVariant {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::string>) {
          return QString::fromStdString(held);
        } else {
          return QVariant::fromValue(held);
        }
      },
      value);
}

QVariantMap toVariantMap(const MenuProperties& properties) {
  QVariantMap map;
  for (const auto& [name, value] : properties) {
    map.insert(QString::fromStdString(name), toVariant(value));
  }
  return map;
}

DBusMenuLayoutItem toLayoutItem(const MenuNode& node) {
  // The recursion follows the node tree, which is only as deep as layout() builds it.
  DBusMenuLayoutItem item{node.id, toVariantMap(node.properties), {}};
  for (const MenuNode& child : node.children) {
    item.children.append(toLayoutItem(child));
  }
  return item;
}

DBusMenuItemList toItemList(const std::vector<MenuItemProperties>& items) {
  DBusMenuItemList list;
  for (const auto& [id, properties] : items) {
    list.append({id, toVariantMap(properties)});
  }
  return list;
}

std::vector<std::string> toNames(const QStringList& names) {
  std::vector<std::string> result;
  result.reserve(static_cast<std::size_t>(names.size()));
  for (const QString& name : names) {
    result.push_back(name.toStdString());
  }
  return result;
}

void registerMenuTypes() {
  // call_once lets every exporter call this while the types are registered only once per process.
  static std::once_flag once;
  std::call_once(once, [] {
    qDBusRegisterMetaType<DBusMenuLayoutItem>();
    qDBusRegisterMetaType<DBusMenuItem>();
    qDBusRegisterMetaType<DBusMenuItemList>();
    qDBusRegisterMetaType<DBusMenuItemKeys>();
    qDBusRegisterMetaType<DBusMenuItemKeysList>();
    qDBusRegisterMetaType<DBusMenuEvent>();
    qDBusRegisterMetaType<DBusMenuEventList>();
    // QList<int> is needed for the id lists of the group calls.
    qDBusRegisterMetaType<QList<int>>();
  });
}

}  // namespace

// The interface as QtDBus exports it; every call is answered from the exporter's menu.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ version)
  Q_PROPERTY(QString TextDirection READ textDirection)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

 public:
  // Parented to the exporter, so it is deleted with the exporter and found by registerObject with
  // ExportAdaptors.
  explicit DBusMenuAdaptor(DBusMenuExporter& exporter)
      : QDBusAbstractAdaptor(&exporter), exporter_(exporter) {}

  uint version() const { return 3; }
  QString textDirection() const { return QStringLiteral("ltr"); }
  QString status() const { return QStringLiteral("normal"); }
  QStringList iconThemePath() const { return {}; }

 public slots:
  uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                 korvanite::platform::DBusMenuLayoutItem& layout) {
    try {
      // On a refused request the layout stays as it was and the revision is still returned, but
      // refuse() has already sent an error reply, which QtDBus gives the caller in place of these
      // values.
      layout = toLayoutItem(exporter_.menu_.layout(parentId, recursionDepth, toNames(propertyNames)));
    } catch (const MenuRequestError& error) {
      exporter_.refuse(error);
    }
    return exporter_.menu_.revision();
  }

  QList<korvanite::platform::DBusMenuItem> GetGroupProperties(const QList<int>& ids,
                                                              const QStringList& propertyNames) {
    // No try is needed: groupProperties() leaves out ids the menu does not hold instead of
    // throwing.
    return toItemList(exporter_.menu_.groupProperties(std::vector<std::int32_t>(ids.begin(), ids.end()),
                                                      toNames(propertyNames)));
  }

  QDBusVariant GetProperty(int id, const QString& name) {
    try {
      return QDBusVariant(toVariant(exporter_.menu_.property(id, name.toStdString())));
    } catch (const MenuRequestError& error) {
      exporter_.refuse(error);
      // A placeholder fills the return value; the caller receives the error reply instead.
      return QDBusVariant(QVariant(false));
    }
  }

  // The event's data and timestamp are not used.
  void Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    try {
      handle(id, eventId);
    } catch (const MenuRequestError& error) {
      exporter_.refuse(error);
    }
  }

  QList<int> EventGroup(const QList<korvanite::platform::DBusMenuEvent>& events) {
    // An event named again in the same group happens once: a second click must not undo the first.
    std::set<std::pair<int, QString>> seen;
    QList<int> idErrors;
    for (const DBusMenuEvent& event : events) {
      // The key is the id and the event name together, so a click and another event on one entry
      // both pass while a repeated click on it is skipped.
      if (!seen.emplace(event.id, event.eventId).second) {
        continue;
      }
      try {
        handle(event.id, event.eventId);
      } catch (const MenuRequestError&) {
        idErrors.append(event.id);
      }
    }
    // The whole call is refused only when every distinct event named an unknown entry; events (1,
    // clicked), (1, clicked) and (99, clicked) with 99 unknown return [99] and no error.
    if (!seen.empty() && idErrors.size() == static_cast<qsizetype>(seen.size())) {
      exporter_.refuse(MenuRequestError("the menu holds none of the entries of the events"));
    }
    return idErrors;
  }

  bool AboutToShow(int id) {
    if (!exporter_.menu_.holds(id)) {
      exporter_.refuse(MenuRequestError("the menu holds no entry " + std::to_string(id)));
      return false;
    }
    opening(id);
    // Every change is announced as it happens: the host never needs to read again on opening.
    return false;
  }

  // Each id is opened as often as it is named, so a root named twice emits aboutToShow twice.
  QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    for (const int id : ids) {
      if (exporter_.menu_.holds(id)) {
        opening(id);
      } else {
        idErrors.append(id);
      }
    }
    // The call is refused only when every id is unknown; otherwise the unknown ids come back in
    // idErrors, and the list of ids needing an update is always empty, as in AboutToShow.
    if (!ids.isEmpty() && idErrors.size() == ids.size()) {
      exporter_.refuse(MenuRequestError("the menu holds none of the entries asked for"));
    }
    return {};
  }

 signals:
  void ItemsPropertiesUpdated(const QList<korvanite::platform::DBusMenuItem>& updatedProps,
                              const QList<korvanite::platform::DBusMenuItemKeys>& removedProps);
  void LayoutUpdated(uint revision, int parent);
  void ItemActivationRequested(int id, uint timestamp);

 private:
  void handle(int id, const QString& eventId) {
    // chosenBy() throws for an unknown id, which reaches the caller's catch; the root, an event
    // other than a click or a disabled entry gives nothing.
    if (auto entry = exporter_.menu_.chosenBy(id, eventId.toStdString())) {
      // After the call has been answered: the action may open a window or end the program. The entries
      // may have changed by then, and a choice of an entry that is gone, disabled or switched since is
      // dropped.
      QMetaObject::invokeMethod(
          &exporter_,
          [exporter = &exporter_, entry = std::move(*entry)] {
            // The label is not compared, so an entry relabelled before the queued call runs is
            // still chosen.
            if (exporter->menu_.stillChooses(entry)) {
              emit exporter->chosen(QString::fromStdString(entry.key));
            }
          },
          Qt::QueuedConnection);
    }
  }
  void opening(int id) {
    // Only the root's opening is reported, since only the root has entries below it.
    if (id == ExportedMenu::rootId) {
      emit exporter_.aboutToShow();
    }
  }

  DBusMenuExporter& exporter_;
};

DBusMenuExporter::DBusMenuExporter(QObject* parent) : QObject(parent) {
  registerMenuTypes();
  // Not leaked: the exporter owns the adaptor as its QObject parent.
  new DBusMenuAdaptor(*this);
}

DBusMenuExporter::~DBusMenuExporter() {
  withdraw();
}

bool DBusMenuExporter::exportOn(const QDBusConnection& bus, const QString& path) {
  // Any earlier export is withdrawn first, even when the new registration then fails, so the menu
  // is served at one path at most.
  withdraw();
  // registerObject() is not const, so a copy of the connection handle is used.
  QDBusConnection connection = bus;
  if (!connection.registerObject(path, this, QDBusConnection::ExportAdaptors)) {
    return false;
  }
  bus_ = connection;
  path_ = path;
  return true;
}

void DBusMenuExporter::withdraw() {
  if (bus_) {
    bus_->unregisterObject(path_);
    bus_.reset();
  }
}

void DBusMenuExporter::setEntries(std::vector<MenuEntry> entries) {
  const MenuUpdate update = menu_.setEntries(std::move(entries));
  // The adaptor made in the constructor is the exporter's only direct child of that type.
  auto* adaptor = findChild<DBusMenuAdaptor*>(QString(), Qt::FindDirectChildrenOnly);
  // After a layout change the host reads everything again, so no property signal goes with it.
  if (update.layoutChanged) {
    emit adaptor->LayoutUpdated(menu_.revision(), ExportedMenu::rootId);
    return;
  }
  // Nothing changed, so no signal is sent.
  if (update.updated.empty() && update.removed.empty()) {
    return;
  }
  DBusMenuItemKeysList removed;
  for (const auto& [id, names] : update.removed) {
    QStringList list;
    for (const std::string& name : names) {
      list.append(QString::fromStdString(name));
    }
    removed.append({id, list});
  }
  emit adaptor->ItemsPropertiesUpdated(toItemList(update.updated), removed);
}

void DBusMenuExporter::refuse(const MenuRequestError& error) {
  // Outside a D-Bus call there is no message to answer, so the error is dropped.
  if (calledFromDBus()) {
    sendErrorReply(QDBusError::InvalidArgs, QString::fromStdString(error.what()));
  }
}

}  // namespace korvanite::platform

#include "DBusMenuExporter.moc"
