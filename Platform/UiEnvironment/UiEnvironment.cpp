/*
 * Holds the three inputs of the interface traits (the overrides, the appearance choice and the
 * desktop's settings) and recomputes two sets of traits after every change to any of them. The
 * desktop's settings come from the settings portal: followPortal reads each followed key once,
 * asynchronously, and listens for SettingChanged, and both paths end in applyDesktopSetting.
 * resolve compares the new traits with the stored ones, so the signals fire only on a real
 * difference.
 */
#include "Platform/UiEnvironment/UiEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "Platform/Log/Logger.h"
#include "Platform/SessionBus/BusCallLimit.h"
#include "Platform/SessionBus/BusNameOwner.h"
#include "Platform/UiEnvironment/PortalSetting.h"

namespace korvanite::platform {

namespace {

constexpr auto portalService = "org.freedesktop.portal.Desktop";
constexpr auto portalPath = "/org/freedesktop/portal/desktop";
constexpr auto portalInterface = "org.freedesktop.portal.Settings";

}  // namespace

UiEnvironment::UiEnvironment(UiOverrides overrides, DesktopSource source, const LogSink& log, QObject* parent)
    : QObject(parent), overrides_(std::move(overrides)), logger_(appLogger("UiEnvironment", log)) {
  // Resolved before the portal is asked, so the traits reflect the overrides from the start; the
  // portal's answers arrive later, through the event loop.
  resolve();
  if (source == DesktopSource::settingsPortal) {
    followPortal(QDBusConnection::sessionBus());
  }
}

UiEnvironment::~UiEnvironment() = default;

std::unique_ptr<UiEnvironment> UiEnvironment::fromProcess(const LogSink& log, DesktopSource source) {
  std::vector<std::string> rejected;
  auto overrides = UiOverrides::fromProcessEnvironment(&rejected);
  auto environment = std::make_unique<UiEnvironment>(std::move(overrides), source, log);
  for (const auto& name : rejected) {
    // Logged only here, after construction, since the logger belongs to the environment.
    environment->logger_.error("ignoring " + name + ": not one of its accepted values");
  }
  return environment;
}

void UiEnvironment::setAppearanceChoice(AppearanceChoice choice) {
  appearance_ = choice;
  resolve();
}

void UiEnvironment::setOverrides(const UiOverrides& overrides) {
  overrides_ = overrides;
  resolve();
}

void UiEnvironment::applyDesktopSetting(const QString& nameSpace, const QString& key, const QVariant& value) {
  if (PortalSetting::apply(desktop_, nameSpace, key, value) == PortalSettingResult::wrongType) {
    const QString name = nameSpace + '.' + key;
    // Each wrong-typed name is logged once per environment, however often the portal repeats it.
    if (!loggedWrongTypes_.contains(name)) {
      loggedWrongTypes_.insert(name);
      logger_.error("desktop setting " + name.toStdString() + " has an unexpected type (" + value.typeName() +
                    "); using the default");
    }
  }
  // Also runs after an unrelated key; resolve emits nothing when the traits stay the same.
  resolve();
}

void UiEnvironment::onPortalSettingChanged(const QString& nameSpace, const QString& key,
                                           const QDBusVariant& value, const QDBusMessage& message) {
  // The signal is connected for any sender, so a message is applied only when the portal's current
  // owner sent it.
  if (portalOwner_ && portalOwner_->sent(message)) {
    applyDesktopSetting(nameSpace, key, value.variant());
  }
}

void UiEnvironment::followPortal(QDBusConnection bus) {
  // A second call, or a bus that is not connected, leaves the environment as it is.
  if (portalBus_ || !bus.isConnected()) {
    return;
  }
  portalBus_ = bus;
  // From any sender, since naming the portal would make QtDBus ask for its owner synchronously; the slot
  // takes the portal's own signals only.
  portalOwner_ = new BusNameOwner(bus, QString::fromLatin1(portalService), this);
  portalOwner_->start();
  bus.connect(QString(), portalPath, portalInterface, "SettingChanged", this,
              SLOT(onPortalSettingChanged(QString, QString, QDBusVariant, QDBusMessage)));
  readFromPortal(PortalSetting::appearanceNamespace, "color-scheme");
  readFromPortal(PortalSetting::appearanceNamespace, "contrast");
  readFromPortal(PortalSetting::interfaceNamespace, "enable-animations");
}

// Asynchronous, so a slow or absent portal never holds up the first window; a key the portal does not
// have answers with an error and leaves the default, and so does a portal that does not answer in time.
void UiEnvironment::readFromPortal(const QString& nameSpace, const QString& key) {
  QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, "Read");
  call << nameSpace << key;
  auto* watcher = new QDBusPendingCallWatcher(portalBus_->asyncCall(call, busCallLimitMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, nameSpace, key] {
    // Deleted after the reply; since the watcher and the connection are tied to the environment, a
    // reply arriving after the environment ends is not handled.
    watcher->deleteLater();
    QDBusPendingReply<QDBusVariant> reply = *watcher;
    if (reply.isError()) {
      return;
    }
    applyDesktopSetting(nameSpace, key, reply.argumentAt(0));
  });
}

void UiEnvironment::resolve() {
  const UiTraits resolved = resolveUiTraits(desktop_, appearance_, overrides_);
  // The desktop's traits ignore the appearance choice but keep the overrides: with the desktop
  // dark and the choice light, traits() is light and desktopTraits() is dark, and changing the
  // choice emits only traitsChanged.
  const UiTraits desktop = resolveUiTraits(desktop_, AppearanceChoice::system, overrides_);
  const bool changed = resolved != traits_;
  const bool desktopChanged = desktop != desktopTraits_;
  traits_ = resolved;
  desktopTraits_ = desktop;
  if (changed) {
    emit traitsChanged();
  }
  if (desktopChanged) {
    emit desktopTraitsChanged();
  }
}

}  // namespace korvanite::platform
