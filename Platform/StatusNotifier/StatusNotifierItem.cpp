/*
 * Exports the status item over D-Bus through an adaptor that reads the item's own fields, follows
 * the watcher's owner through BusNameOwner, and tags every asynchronous call with a question
 * number from asked_. Control runs start → follow → lookForHost, and on a yes registerWithWatcher,
 * which exports the objects and sends RequestName and RegisterStatusNotifierItem one behind the
 * other. The answers set the presence or call withdraw. Raising asked_ voids every answer still in
 * flight, which is how stop, watcherGone and a refused name cancel earlier work. withdraw releases
 * the bus name and unexports the item and its menu, and does nothing while exported_ is false.
 */
#include "Platform/StatusNotifier/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QtEndian>
#include <algorithm>
#include <functional>
#include <mutex>
#include <string>

#include "Platform/SessionBus/BusCallLimit.h"
#include "Platform/SessionBus/BusNameOwner.h"

namespace korvanite::platform {

// (iiay): one bitmap of the icon, each pixel four bytes A, R, G, B.
struct StatusNotifierPixmap {
  // Sizes in pixels; pixels holds width × height × 4 bytes, as pixmapsOf fills them.
  int width = 0;
  int height = 0;
  QByteArray pixels;
};

using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;

// (sa(iiay)ss): the tool tip: an icon's name and bitmaps, a title and a text.
struct StatusNotifierToolTip {
  QString iconName;
  StatusNotifierPixmaps pixmaps;
  QString title;
  QString text;
};

}  // namespace korvanite::platform

// Needed so that qDBusRegisterMetaType and the adaptor's Q_PROPERTY reads can carry these structs
// in a QVariant.
Q_DECLARE_METATYPE(korvanite::platform::StatusNotifierPixmap)
Q_DECLARE_METATYPE(korvanite::platform::StatusNotifierToolTip)

namespace korvanite::platform {

// The field order here is the wire order of (iiay), so reordering the members of the stream
// changes what hosts read.
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap) {
  argument.beginStructure();
  argument << pixmap.width << pixmap.height << pixmap.pixels;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap) {
  argument.beginStructure();
  argument >> pixmap.width >> pixmap.height >> pixmap.pixels;
  argument.endStructure();
  return argument;
}

// Same order as the signature (sa(iiay)ss): the list of pixmaps is marshalled through QList's
// streaming, which uses the pixmap operators above.
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip) {
  argument.beginStructure();
  argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.text;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip) {
  argument.beginStructure();
  argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.text;
  argument.endStructure();
  return argument;
}

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// Both signals lead to the same new question, so they are connected and disconnected together in
// loops.
constexpr const char* kHostChanges[] = {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"};
const QString kBus = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
// Where libdbus tells of the connection's own end.
const QString kLocalPath = QStringLiteral("/org/freedesktop/DBus/Local");
const QString kLocalInterface = QStringLiteral("org.freedesktop.DBus.Local");
// RequestName: fail rather than wait in line for the name; the answers that mean the name is ours.
constexpr uint kDoNotQueue = 4;
constexpr uint kPrimaryOwner = 1;
// Any other reply code counts as not owned, for example the one for a name another connection
// holds, since the request does not queue.
constexpr uint kAlreadyOwner = 4;

// call_once keeps several items from registering the types twice; the types must be known before
// the adaptor's properties are marshalled.
void registerItemTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    qDBusRegisterMetaType<StatusNotifierPixmap>();
    qDBusRegisterMetaType<StatusNotifierPixmaps>();
    qDBusRegisterMetaType<StatusNotifierToolTip>();
  });
}

// Each of the icon's bitmaps, from the smallest.
StatusNotifierPixmaps pixmapsOf(const QIcon& icon) {
  QList<QSize> sizes = icon.availableSizes();
  // Ordered by width alone; std::sort leaves sizes of equal width in no defined order among
  // themselves.
  std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
  StatusNotifierPixmaps pixmaps;
  for (const QSize size : sizes) {
    // A ratio of 1.0 gives a bitmap of exactly the size asked for; ARGB32 gives one 32-bit QRgb
    // per pixel, 0xAARRGGBB.
    const QImage image = icon.pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) {
      continue;
    }
    // Zero-filled buffer of four bytes a pixel: a 16×16 bitmap takes 1024 bytes.
    StatusNotifierPixmap pixmap{image.width(), image.height(),
                                QByteArray(image.width() * image.height() * 4, 0)};
    auto* out = reinterpret_cast<uchar*>(pixmap.pixels.data());
    for (int y = 0; y < image.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x, out += 4) {
        // Writes the QRgb most significant byte first, whatever the machine's byte order:
        // 0xFF102030 becomes FF 10 20 30, which is A, R, G, B.
        qToBigEndian<quint32>(line[x], out);
      }
    }
    pixmaps.append(pixmap);
  }
  return pixmaps;
}

}  // namespace

// The interface as QtDBus exports it, read from the item. A host reads every property of the interface;
// the item has no window, no overlay and never asks for attention, and answers those empty.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ category)
  Q_PROPERTY(QString Id READ id)
  Q_PROPERTY(QString Title READ title)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(int WindowId READ windowId)
  Q_PROPERTY(QString IconName READ iconName)
  Q_PROPERTY(QList<korvanite::platform::StatusNotifierPixmap> IconPixmap READ iconPixmap)
  Q_PROPERTY(QString OverlayIconName READ noName)
  Q_PROPERTY(QList<korvanite::platform::StatusNotifierPixmap> OverlayIconPixmap READ noPixmaps)
  Q_PROPERTY(QString AttentionIconName READ noName)
  Q_PROPERTY(QList<korvanite::platform::StatusNotifierPixmap> AttentionIconPixmap READ noPixmaps)
  Q_PROPERTY(QString AttentionMovieName READ noName)
  Q_PROPERTY(QString IconThemePath READ iconThemePath)
  Q_PROPERTY(korvanite::platform::StatusNotifierToolTip ToolTip READ toolTip)
  Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
  Q_PROPERTY(QDBusObjectPath Menu READ menu)

 public:
  // Parented to the item, so it dies with it, and the setters find it with findChild as a direct
  // child; its getters read the item's fields live.
  explicit StatusNotifierItemAdaptor(StatusNotifierItem& item) : QDBusAbstractAdaptor(&item), item_(item) {}

  QString category() const { return QStringLiteral("ApplicationStatus"); }
  QString id() const { return item_.id_; }
  QString title() const { return item_.title_; }
  QString status() const { return QStringLiteral("Active"); }
  int windowId() const { return 0; }
  QString iconName() const { return item_.iconName_; }
  QString noName() const { return {}; }
  StatusNotifierPixmaps noPixmaps() const { return {}; }
  StatusNotifierPixmaps iconPixmap() const { return pixmaps_; }
  QString iconThemePath() const { return item_.iconThemePath_; }
  // Only the title goes into the tool tip: it has no icon and no text.
  StatusNotifierToolTip toolTip() const { return {QString(), {}, item_.title_, QString()}; }
  bool itemIsMenu() const { return true; }
  // The path on which exportObjects exports menu_.
  QDBusObjectPath menu() const { return QDBusObjectPath(QString::fromLatin1(StatusNotifierItem::menuPath)); }

  void setPixmaps(StatusNotifierPixmaps pixmaps) { pixmaps_ = std::move(pixmaps); }

 public slots:
  // Both requests emit the same signal, with the point the host gave.
  void ContextMenu(int x, int y) { emit item_.activationRequested(QPoint(x, y)); }
  void Activate(int x, int y) { emit item_.activationRequested(QPoint(x, y)); }
  // The item has no second action and nothing to scroll through.
  void SecondaryActivate(int, int) {}
  void Scroll(int, const QString&) {}

 signals:
  void NewTitle();
  void NewIcon();
  // Declared for the hosts that follow them; the item has neither icon, so they are never sent.
  void NewAttentionIcon();
  void NewOverlayIcon();
  void NewToolTip();
  void NewStatus(const QString& status);

 private:
  StatusNotifierItem& item_;
  StatusNotifierPixmaps pixmaps_;
};

// The service name is built from the process id, so two processes take different names.
StatusNotifierItem::StatusNotifierItem(QString id, std::optional<QDBusConnection> bus, const LogSink& log,
                                       QObject* parent)
    : QObject(parent),
      id_(std::move(id)),
      bus_(std::move(bus)),
      logger_(appLogger("StatusItem", log)),
      serviceName_(
          QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid())) {
  registerItemTypes();
  new StatusNotifierItemAdaptor(*this);
  undecided_.setSingleShot(true);
  // The timer fires once; it hides the item only if no answer has decided the presence by then,
  // and setPresence stops it once one has.
  connect(&undecided_, &QTimer::timeout, this, [this] {
    if (presence_ == Presence::unknown) {
      logger_.error("The session bus has not said within " + std::to_string(answerLimit.count()) +
                    " ms whether a tray host shows the status item: it is shown elsewhere until it does");
      setPresence(Presence::hidden);
    }
  });
}

StatusNotifierItem::~StatusNotifierItem() {
  withdraw();
}

void StatusNotifierItem::awaitBus(std::optional<bool> hostShowsItems) {
  // A hint given after start is ignored.
  if (started_) {
    return;
  }
  busPending_ = true;
  hostHint_ = hostShowsItems;
}

void StatusNotifierItem::setBus(std::optional<QDBusConnection> bus) {
  // Acts only for an item that called awaitBus. Before start it only stores the bus, and start
  // follows it later.
  if (!busPending_) {
    return;
  }
  busPending_ = false;
  bus_ = std::move(bus);
  if (started_ && !stopped_) {
    follow();
  }
}

void StatusNotifierItem::start() {
  if (started_ || stopped_) {
    return;
  }
  started_ = true;
  // While the bus is pending, a false hint hides the item at once; otherwise the presence stays
  // unknown with no timer running, since only follow starts it.
  if (busPending_) {
    if (hostHint_ == false) {
      setPresence(Presence::hidden);
    }
    return;
  }
  follow();
}

void StatusNotifierItem::follow() {
  // No bus or a dead one: hidden at once, without waiting on the timer.
  if (!bus_ || !bus_->isConnected()) {
    setPresence(Presence::hidden);
    return;
  }
  // Started only while undecided; an item already hidden by its hint keeps that presence until
  // lookForHost's answer changes it.
  if (presence_ == Presence::unknown) {
    undecided_.start(answerLimit);
  }
  bus_->connect(QString(), kLocalPath, kLocalInterface, QStringLiteral("Disconnected"), this,
                SLOT(busDisconnected()));
  // From any sender, since naming the watcher would make QtDBus ask for its owner synchronously; the slot
  // takes the watcher's own announcements only.
  for (const char* change : kHostChanges) {
    bus_->connect(QString(), kWatcherPath, kWatcher, QString::fromLatin1(change), this,
                  SLOT(hostsChanged(QDBusMessage)));
  }
  // A child of the item; stop deletes it, and hostsChanged and watcherChanged rely on it being
  // set.
  watcherOwner_ = new BusNameOwner(*bus_, kWatcher, this);
  connect(watcherOwner_, &BusNameOwner::ownerChanged, this, &StatusNotifierItem::watcherChanged);
  watcherOwner_->start();
  // Asked at once, beside the owner: the questions go to whoever owns the watcher's name as the bus passes
  // them on, which is the owner the bus is about to name. Where a host was seen a moment ago, the item is
  // registered at once as well, in the same round trip.
  lookForHost(hostHint_ == true);
}

void StatusNotifierItem::stop() {
  if (stopped_) {
    return;
  }
  stopped_ = true;
  undecided_.stop();
  // Answers still on their way are stale from now on.
  ++asked_;
  delete watcherOwner_;
  watcherOwner_ = nullptr;
  // The signals were connected only if follow ran on a connected bus.
  if (started_ && bus_ && bus_->isConnected()) {
    bus_->disconnect(QString(), kLocalPath, kLocalInterface, QStringLiteral("Disconnected"), this,
                     SLOT(busDisconnected()));
    for (const char* change : kHostChanges) {
      bus_->disconnect(QString(), kWatcherPath, kWatcher, QString::fromLatin1(change), this,
                       SLOT(hostsChanged(QDBusMessage)));
    }
  }
  withdraw();
}

void StatusNotifierItem::hostsChanged(const QDBusMessage& message) {
  // Only host announcements that BusNameOwner recognises as sent by the watcher's current owner
  // lead to a new question.
  if (watcherOwner_ && watcherOwner_->sent(message)) {
    lookForHost(false);
  }
}

void StatusNotifierItem::watcherChanged() {
  if (stopped_ || disconnected_) {
    return;
  }
  // The first naming with no change recorded is the owner that follow's first questions already
  // reached, so they are not asked again; any later owner gets the item withdrawn and a fresh
  // question.
  const bool first = !watcherSeen_;
  watcherSeen_ = true;
  // An empty owner means no watcher is on the bus.
  if (watcherOwner_->owner().isEmpty()) {
    watcherGone();
    return;
  }
  // The owner the bus named in answer, in order with the item's first questions, is the one they went to.
  if (first && watcherOwner_->changes() == 0) {
    return;
  }
  // A new watcher knows no item yet.
  withdraw();
  lookForHost(false);
}

void StatusNotifierItem::busDisconnected() {
  if (stopped_ || disconnected_) {
    return;
  }
  // Set before watcherGone so that withdraw skips ReleaseName on the lost connection and
  // lookForHost sends nothing more.
  disconnected_ = true;
  logger_.error("The session bus went away: the status item is shown there no more");
  watcherGone();
}

void StatusNotifierItem::lookForHost(bool registerAtOnce) {
  if (stopped_ || disconnected_) {
    return;
  }
  // Each question takes a new number; ask drops answers tagged with an older one.
  const std::uint64_t question = ++asked_;
  QDBusMessage call = QDBusMessage::createMethodCall(
      kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
  ask(call, question, [this, question, registerAtOnce](const QDBusMessage& reply) {
    // Properties.Get answers with one variant; an error or another count of arguments leaves value
    // invalid.
    const QVariant value = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1
                               ? reply.arguments().front().value<QDBusVariant>().variant()
                               : QVariant();
    // ServiceUnknown, meaning there is no watcher, is expected and hides the item without logging.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() != QDBusError::errorString(QDBusError::ServiceUnknown)) {
      logger_.error("The status notifier watcher cannot say whether a host is there: " +
                    reply.errorMessage().toStdString());
    } else if (reply.type() == QDBusMessage::ReplyMessage && value.typeId() != QMetaType::Bool) {
      logger_.error("The status notifier watcher says whether a host is there with a value of type \"" +
                    std::string(value.typeName() ? value.typeName() : "none") + "\"");
    }
    // Any answer other than a bool true means no host. Raising asked_ voids the RequestName and
    // RegisterStatusNotifierItem answers tagged with this same question, so they cannot mark the
    // item shown afterwards.
    if (value.typeId() != QMetaType::Bool || !value.toBool()) {
      // A registration sent beside the question is void.
      ++asked_;
      withdraw();
      setPresence(Presence::hidden);
      return;
    }
    // With registerAtOnce the registration already went out. Otherwise the item registers unless
    // it is both shown and exported, so a host announcement while shown sends nothing more.
    if (!registerAtOnce && (presence_ != Presence::shown || !exported_)) {
      registerWithWatcher(question);
    }
  });
  // Sent right after the Get call and tagged with the same question, so both answers come in one
  // round trip.
  if (registerAtOnce) {
    registerWithWatcher(question);
  }
}

void StatusNotifierItem::ask(const QDBusMessage& call, std::uint64_t question,
                             std::function<void(const QDBusMessage&)> answered) {
  // Assumes bus_ is set; finished fires on a reply, an error or the busCallLimitMs timeout, so
  // every watcher is deleted later.
  auto* pending = new QDBusPendingCallWatcher(bus_->asyncCall(call, busCallLimitMs), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this,
          [this, question, answered = std::move(answered)](QDBusPendingCallWatcher* answer) {
            answer->deleteLater();
            // Example: question 3 is sent, then the watcher changes and question 4 is asked; the
            // answer to 3 arrives with asked_ at 4 and is dropped.
            if (question == asked_) {
              answered(answer->reply());
            }
          });
}

void StatusNotifierItem::watcherGone() {
  // Voids every answer still due, so none of them can show the item again.
  ++asked_;
  withdraw();
  setPresence(Presence::hidden);
}

void StatusNotifierItem::registerWithWatcher(std::uint64_t question) {
  // The objects are exported and the name is already asked for or held, so only the registration
  // is sent again.
  if (exported_) {
    registerName(question);
    return;
  }
  if (!exportObjects()) {
    // Voids the answers still due to this question, so the hidden presence set here stands.
    ++asked_;
    setPresence(Presence::hidden);
    return;
  }
  // Set before RequestName is answered, so withdraw releases the name even if the answer never
  // comes.
  exported_ = true;
  QDBusMessage call = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("RequestName"));
  call << serviceName_ << kDoNotQueue;
  ask(call, question, [this](const QDBusMessage& reply) {
    const bool owned = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1 &&
                       (reply.arguments().front().toUInt() == kPrimaryOwner ||
                        reply.arguments().front().toUInt() == kAlreadyOwner);
    if (!owned) {
      logger_.error("The status item's bus name " + serviceName_.toStdString() + " cannot be taken" +
                    (reply.type() == QDBusMessage::ErrorMessage ? ": " + reply.errorMessage().toStdString()
                                                                : std::string()));
      // The watcher's answer to the registration sent behind is void.
      ++asked_;
      withdraw();
      setPresence(Presence::hidden);
    }
  });
  // Right behind the name's request, without waiting for its answer: the bus has given the name before the
  // watcher hears of it.
  registerName(question);
}

void StatusNotifierItem::registerName(std::uint64_t question) {
  QDBusMessage call = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, kWatcher,
                                                     QStringLiteral("RegisterStatusNotifierItem"));
  call << serviceName_;
  ask(call, question, [this](const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage) {
      logger_.error("The status notifier watcher refused the status item: " +
                    reply.errorMessage().toStdString());
      withdraw();
      setPresence(Presence::hidden);
      return;
    }
    // Shown once the watcher accepts; a refusal withdraws without raising asked_.
    setPresence(Presence::shown);
  });
}

bool StatusNotifierItem::exportObjects() {
  // ExportAdaptors exports only the adaptor's properties, slots and signals, not the item's own;
  // false when the path is taken.
  if (!bus_->registerObject(QString::fromLatin1(itemPath), this, QDBusConnection::ExportAdaptors)) {
    logger_.error(std::string("The status item's path ") + itemPath + " is taken on the session bus");
    return false;
  }
  if (!menu_.exportOn(*bus_, QString::fromLatin1(menuPath))) {
    // Undoes the item's export, so either both objects are exported or neither is.
    bus_->unregisterObject(QString::fromLatin1(itemPath));
    logger_.error(std::string("The status menu's path ") + menuPath + " is taken on the session bus");
    return false;
  }
  return true;
}

void StatusNotifierItem::withdraw() {
  // Calling it again is harmless: exported_ guards each step.
  if (!exported_) {
    return;
  }
  exported_ = false;
  // The watcher forgets the item once its name is gone. Nobody waits for the bus's answer.
  if (!disconnected_ && bus_->isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("ReleaseName"));
    call << serviceName_;
    bus_->send(call);
  }
  menu_.withdraw();
  bus_->unregisterObject(QString::fromLatin1(itemPath));
}

void StatusNotifierItem::setPresence(Presence presence) {
  // Any decision stops the timer, even one equal to the current presence; the signal goes out only
  // on a change.
  if (presence != Presence::unknown) {
    undecided_.stop();
  }
  if (presence == presence_) {
    return;
  }
  presence_ = presence;
  emit presenceChanged();
}

void StatusNotifierItem::setTitle(const QString& title) {
  if (title == title_) {
    return;
  }
  title_ = title;
  // The constructor created the adaptor as a direct child, so it is found here.
  auto* adaptor = findChild<StatusNotifierItemAdaptor*>(QString(), Qt::FindDirectChildrenOnly);
  emit adaptor->NewTitle();
  emit adaptor->NewToolTip();
}

void StatusNotifierItem::setIcon(const QString& name, const QIcon& icon) {
  // Not compared with the current icon: every call recomputes the bitmaps and emits NewIcon.
  iconName_ = name;
  auto* adaptor = findChild<StatusNotifierItemAdaptor*>(QString(), Qt::FindDirectChildrenOnly);
  adaptor->setPixmaps(pixmapsOf(icon));
  emit adaptor->NewIcon();
}

void StatusNotifierItem::setIconThemePath(const QString& themePath) {
  if (themePath == iconThemePath_) {
    return;
  }
  iconThemePath_ = themePath;
  // Hosts read the theme's folder again with the icon.
  emit findChild<StatusNotifierItemAdaptor*>(QString(), Qt::FindDirectChildrenOnly)->NewIcon();
}

}  // namespace korvanite::platform

#include "StatusNotifierItem.moc"
