// The status item as a StatusNotifierItem on the session bus (org.kde.StatusNotifierItem), which the tray
// hosts of today's Linux desktops draw in their panel, under X11 and Wayland alike, together with the menu
// the item exports (DBusMenuExporter), which they draw themselves. The item is a menu: a host shows the
// menu on any click. It follows the desktop's org.kde.StatusNotifierWatcher and is registered with it
// while a host is there to draw it, and only then: the program then never has a second item registered,
// and knows whether its item is shown. Nothing it asks of the
// bus is waited for: every call is asynchronous and bounded, the watcher's owner is followed without asking
// synchronously, and a bus that goes away hides the item. Whether a host shows the item is decided within
// answerLimit of the bus's coming: a bus or watcher that has not answered by then leaves the item hidden
// until it does, so that the program shows itself elsewhere meanwhile. The questions go out together, in
// one round trip. Main thread only.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "Platform/Log/Logger.h"
#include "Platform/StatusNotifier/DBusMenuExporter.h"

namespace korvanite::platform {

class BusNameOwner;

class StatusNotifierItem : public QObject, protected QDBusContext {
  Q_OBJECT

 public:
  // Whether a host shows the item: unknown until the watcher has answered.
  enum class Presence { unknown, shown, hidden };

  // How long the item's presence may stay unknown once it has its bus.
  static constexpr std::chrono::milliseconds answerLimit{1500};

  // The object paths of the item and its menu.
  static constexpr const char* itemPath = "/StatusNotifierItem";
  static constexpr const char* menuPath = "/MenuBar";

  // id: the item's lasting name for the desktop (the application's identifier). bus: the session bus; none,
  // or a bus that is not connected, shows nothing, and none keeps QtDBus out of the process. What cannot be
  // done on the bus goes to log, which must outlive the item.
  StatusNotifierItem(QString id, std::optional<QDBusConnection> bus, const LogSink& log = systemLogSink(),
                     QObject* parent = nullptr);
  ~StatusNotifierItem() override;

  // For an item made without a bus whose bus comes later (setBus): until it comes the item is hidden
  // where hostShowsItems says no host shows items, and its presence unknown otherwise. Before start().
  void awaitBus(std::optional<bool> hostShowsItems);
  // The bus an awaiting item is shown on; none for none. Once.
  void setBus(std::optional<QDBusConnection> bus);
  // Begins to follow the watcher, and registers the item whenever a host is there.
  void start();
  // Withdraws the item for good: it follows the watcher no longer.
  void stop();
  Presence presence() const { return presence_; }
  // The bus name the item is registered under while it is shown.
  QString serviceName() const { return serviceName_; }
  DBusMenuExporter& menu() { return menu_; }

  // The item's title, which is also its tool tip.
  void setTitle(const QString& title);
  QString title() const { return title_; }
  // name: the icon's name in the desktop's icon theme, or in themePath; icon: its bitmaps for a host that
  // does not find it by name.
  void setIcon(const QString& name, const QIcon& icon);
  // An icon theme's folder in which a host looks for the icon's name first; empty for none.
  void setIconThemePath(const QString& themePath);

 signals:
  void presenceChanged();
  // A host asked for the item's action or its menu at a point of the screen (Activate, ContextMenu)
  // instead of drawing the menu itself.
  void activationRequested(QPoint at);

 private:
  friend class StatusNotifierItemAdaptor;

  // Follows the watcher on the bus, or hides the item when it has none.
  void follow();
  // Asks the watcher whether a host is there, and registers or withdraws the item by its answer; with
  // registerAtOnce the item is registered beside the question, and withdrawn again if the answer is no.
  void lookForHost(bool registerAtOnce);
  // The watcher announced that hosts came or went; taken only from the watcher itself.
  Q_SLOT void hostsChanged(const QDBusMessage& message);
  // The watcher's owner changed: a new watcher knows no item yet.
  void watcherChanged();
  // The connection to the bus is lost: nothing can be shown on it any more.
  Q_SLOT void busDisconnected();
  void watcherGone();
  // Exports the item and its menu, takes the item's bus name and registers it with the watcher, as part of
  // question.
  void registerWithWatcher(std::uint64_t question);
  // Exports the item and its menu on the connection; false when a path is taken.
  bool exportObjects();
  void registerName(std::uint64_t question);
  // Sends call without waiting, and hands its answer to answered unless a later question made it stale.
  void ask(const QDBusMessage& call, std::uint64_t question,
           std::function<void(const QDBusMessage&)> answered);
  void withdraw();
  void setPresence(Presence presence);

  QString id_;
  std::optional<QDBusConnection> bus_;
  Logger logger_;
  DBusMenuExporter menu_;
  QString serviceName_;
  QString title_;
  QString iconName_;
  QString iconThemePath_;
  // The item and its menu are exported on the connection, and its name asked for or held.
  bool exported_ = false;
  bool started_ = false;
  bool stopped_ = false;
  // The bus is still to come, and what the item may show meanwhile.
  bool busPending_ = false;
  std::optional<bool> hostHint_;
  bool disconnected_ = false;
  BusNameOwner* watcherOwner_ = nullptr;
  // Whether the watcher's owner was named once.
  bool watcherSeen_ = false;
  // Runs while the presence is unknown and the bus has come.
  QTimer undecided_{this};
  Presence presence_ = Presence::unknown;
  // Counts the questions put to the watcher: an answer to an earlier one is stale.
  std::uint64_t asked_ = 0;
};

}  // namespace korvanite::platform
