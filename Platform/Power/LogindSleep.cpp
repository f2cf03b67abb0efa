#include "Platform/Power/LogindSleep.h"

#include <fcntl.h>

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <utility>

namespace korvanite::platform {

namespace {

// Calls on the bus are answered in milliseconds; one that has no answer within this has none.
constexpr int busTimeoutMilliseconds = 2000;

}  // namespace

LogindSleep::LogindSleep(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {}

LogindSleep::~LogindSleep() {
  close();
}

bool LogindSleep::open() {
  if (open_) {
    return true;
  }
  if (!connection_.isConnected()) {
    return false;
  }
  // Followed before the owner is asked for: a change after the answer comes in behind it.
  if (!connection_.connect("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameOwnerChanged", this,
                           SLOT(ownerChanged(QString, QString, QString, QDBusMessage)))) {
    return false;
  }
  // From any sender: naming logind would make QtDBus ask the bus for its owner synchronously, on the thread
  // that serves the session bus as well. The slot takes logind's own signal only.
  if (!connection_.connect(QString(), path, interface, "PrepareForSleep", this,
                           SLOT(receivePrepareForSleep(bool, QDBusMessage)))) {
    connection_.disconnect("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameOwnerChanged", this,
                           SLOT(ownerChanged(QString, QString, QString, QDBusMessage)));
    return false;
  }
  open_ = true;
  ownerAsked_ = true;
  QDBusMessage ask = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "GetNameOwner");
  ask << QString(service);
  auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(ask, busTimeoutMilliseconds), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, alive = generationAlive_](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            if (!*alive) {
              return;
            }
            const QDBusPendingReply<QString> reply = *finished;
            // An error: logind is not running (yet); its name's owner comes with NameOwnerChanged.
            if (!reply.isError()) {
              owner_ = reply.value();
            }
            ownerAsked_ = false;
            // Judged now: QtDBus may hand out a signal before a reply that the bus sent ahead of it.
            const std::vector<Announcement> early = std::exchange(early_, {});
            for (const Announcement& announcement : early) {
              if (!*alive) {
                return;
              }
              pass(announcement.sleeping, announcement.sender);
            }
          });
  return true;
}

void LogindSleep::close() {
  if (!open_) {
    return;
  }
  connection_.disconnect(QString(), path, interface, "PrepareForSleep", this,
                         SLOT(receivePrepareForSleep(bool, QDBusMessage)));
  connection_.disconnect("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameOwnerChanged", this,
                         SLOT(ownerChanged(QString, QString, QString, QDBusMessage)));
  *generationAlive_ = false;
  generationAlive_ = std::make_shared<bool>(true);
  owner_.clear();
  ownerAsked_ = false;
  early_.clear();
  open_ = false;
}

void LogindSleep::requestInhibitor(std::function<void(UniqueFd)> received) {
  if (!open_) {
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, "Inhibit");
  call << QString("sleep") << QString("Korvanite") << QString("Switching the iPad display off before sleep")
       << QString("delay");
  auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call, busTimeoutMilliseconds), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [alive = generationAlive_, received = std::move(received)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
            if (!*alive || reply.isError() || !reply.value().isValid()) {
              return;
            }
            // The reply owns its copy; ours must outlive it.
            UniqueFd descriptor(::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0));
            if (descriptor) {
              received(std::move(descriptor));
            }
          });
}

void LogindSleep::receivePrepareForSleep(bool sleeping, const QDBusMessage& message) {
  if (owner_.isEmpty() && ownerAsked_) {
    // Kept until the bus has said who owns logind's name; a sender that floods the bus keeps only a few.
    if (early_.size() == kEarlyKept) {
      early_.erase(early_.begin());
    }
    early_.push_back({sleeping, message.service()});
    return;
  }
  pass(sleeping, message.service());
}

void LogindSleep::pass(bool sleeping, const QString& sender) {
  // Anyone on the bus may send a signal with logind's path and interface; only logind's is believed.
  if (owner_.isEmpty() || sender != owner_) {
    return;
  }
  emit prepareForSleep(sleeping);
}

void LogindSleep::ownerChanged(const QString& name, const QString&, const QString& newOwner,
                               const QDBusMessage& message) {
  // Only the bus itself tells who owns a name.
  if (message.service() == "org.freedesktop.DBus" && name == service) {
    owner_ = newOwner;
  }
}

}  // namespace korvanite::platform
