// The status item's menu on the session bus as com.canonical.dbusmenu, version 3, for a tray host that
// draws the menu itself: its layout and properties are answered from an ExportedMenu, and every change is
// announced (LayoutUpdated when entries came or went, ItemsPropertiesUpdated when they changed). A
// request that names an entry the menu does not hold gets a D-Bus error; what a host sends reaches the
// program only as the choice of an entry or the opening of the menu. Main thread only.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

#include "Platform/StatusNotifier/ExportedMenu.h"

namespace korvanite::platform {

class DBusMenuExporter : public QObject, protected QDBusContext {
  Q_OBJECT

 public:
  explicit DBusMenuExporter(QObject* parent = nullptr);
  ~DBusMenuExporter() override;

  // Serves the menu at path on bus; false when the path is taken there. Withdrawn by withdraw() or the
  // exporter's end.
  bool exportOn(const QDBusConnection& bus, const QString& path);
  void withdraw();

  // Makes entries the menu's and tells the hosts what changed.
  void setEntries(std::vector<MenuEntry> entries);
  const ExportedMenu& menu() const { return menu_; }

 signals:
  // A host chose the entry of that key ("clicked" on an enabled entry), which is still held, enabled and
  // with the same check mark once the host's call has been answered. Each entry is chosen at most once
  // per call.
  void chosen(const QString& key);
  // A host is about to show the menu.
  void aboutToShow();

 private:
  friend class DBusMenuAdaptor;

  // Answers the call being handled with an error that says why.
  void refuse(const MenuRequestError& error);

  ExportedMenu menu_;
  std::optional<QDBusConnection> bus_;
  QString path_;
};

}  // namespace korvanite::platform
