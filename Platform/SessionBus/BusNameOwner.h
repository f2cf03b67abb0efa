// Who owns a well-known name on a bus, followed without waiting: asked once, asynchronously, and followed
// through the bus's announcements of owner changes from then on. Signals a program takes only from a
// name's owner are checked against it: QtDBus, given the well-known name to connect a signal to, would
// ask the bus for the owner synchronously, and a bus that is slow to answer would hold the caller. A bus
// that has not answered within busCallLimit is taken to have said that nobody owns the name.
// Main thread only.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <cstdint>

namespace korvanite::platform {

class BusNameOwner : public QObject {
  Q_OBJECT

 public:
  BusNameOwner(QDBusConnection bus, QString name, QObject* parent = nullptr);
  ~BusNameOwner() override;

  // Asks for the owner and follows it from now on.
  void start();
  // The owner's unique name; empty while the name has none or the answer is awaited.
  const QString& owner() const { return owner_; }
  // Whether the bus has said who owns the name (perhaps nobody).
  bool known() const { return known_; }
  // How many changes of the owner the bus has announced since start(); 0 while the owner known is the one
  // the bus named in answer to the question.
  std::uint64_t changes() const { return changes_; }
  // Whether message was sent by the name's owner.
  bool sent(const QDBusMessage& message) const;

 signals:
  // owner() or known() changed.
  void ownerChanged();

 private:
  void setOwner(const QString& owner);

  QDBusConnection bus_;
  QString name_;
  QString owner_;
  bool known_ = false;
  bool started_ = false;
  // Counts the owner changes seen: an answer asked for before the latest of them is stale.
  std::uint64_t changes_ = 0;
};

}  // namespace korvanite::platform
