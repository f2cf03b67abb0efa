/*
 * Tracks a bus name's owner in two ways: a QDBusServiceWatcher and one asynchronous GetNameOwner
 * call. Both feed setOwner, which emits ownerChanged only when the owner or known() changes. A
 * counter of watcher announcements lets a reply that arrives after an announcement be dropped as
 * stale.
 */
#include "Platform/SessionBus/BusNameOwner.h"

#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <utility>

#include "Platform/SessionBus/BusCallLimit.h"

namespace korvanite::platform {

BusNameOwner::BusNameOwner(QDBusConnection bus, QString name, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), name_(std::move(name)) {}

BusNameOwner::~BusNameOwner() = default;

void BusNameOwner::start() {
  // Without a connection nothing is asked and known() stays false; started_ turns repeated calls
  // into no-ops.
  if (started_ || !bus_.isConnected()) {
    return;
  }
  started_ = true;
  // Followed before the question goes out: the bus answers in order, so no change can fall between.
  auto* watcher = new QDBusServiceWatcher(name_, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& owner) {
            ++changes_;
            setOwner(owner);
          });
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
  call << name_;
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, busCallLimitMs), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this,
          [this, changes = changes_](QDBusPendingCallWatcher* answer) {
            answer->deleteLater();
            if (changes != changes_) {
              return;
            }
            const QDBusMessage reply = answer->reply();
            // An error reply, including a timeout after busCallLimitMs, reads as an empty owner:
            // known, but nobody.
            const bool owned = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1 &&
                               reply.arguments().front().typeId() == QMetaType::QString;
            setOwner(owned ? reply.arguments().front().toString() : QString());
          });
}

bool BusNameOwner::sent(const QDBusMessage& message) const {
  return !owner_.isEmpty() && message.service() == owner_;
}

void BusNameOwner::setOwner(const QString& owner) {
  // The first answer always emits, even an empty one, because it sets known_.
  if (known_ && owner == owner_) {
    return;
  }
  known_ = true;
  owner_ = owner;
  emit ownerChanged();
}

}  // namespace korvanite::platform
