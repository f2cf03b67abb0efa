// The interface environment of the application: colour scheme, contrast and Reduce Motion as
// observable values. It follows the desktop through the freedesktop settings portal, lets the
// application's appearance setting choose the colour scheme, and yields to the KRV_UI_* variables.
// Without a session bus or portal it keeps the defaults, silently.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include "Platform/Log/Logger.h"
#include "Platform/UiEnvironment/UiOverrides.h"
#include "Platform/UiEnvironment/UiTraits.h"

namespace korvanite::platform {

class BusNameOwner;

class UiEnvironment : public QObject {
  Q_OBJECT

 public:
  enum class DesktopSource { settingsPortal, none };

  // Reports desktop settings of an unexpected type to log, which must outlive the environment.
  explicit UiEnvironment(UiOverrides overrides, DesktopSource source, const LogSink& log = systemLogSink(),
                         QObject* parent = nullptr);
  ~UiEnvironment() override;

  // The environment of this process: overrides from its variables (a rejected one is logged), the
  // desktop from source (the portal on Qt's session bus, connected at once). Each program makes one where
  // it is put together.
  static std::unique_ptr<UiEnvironment> fromProcess(const LogSink& log = systemLogSink(),
                                                    DesktopSource source = DesktopSource::settingsPortal);

  // Follows the desktop through the portal on bus from now on, for an environment made without it; once.
  void followPortal(QDBusConnection bus);

  UiTraits traits() const { return traits_; }
  // The traits the desktop's own surfaces (its panel and menu bar) are drawn in: as traits(), but without
  // the application's appearance choice, which colours only the application's own views.
  UiTraits desktopTraits() const { return desktopTraits_; }
  AppearanceChoice appearanceChoice() const { return appearance_; }
  DesktopUiSettings desktopSettings() const { return desktop_; }

  void setAppearanceChoice(AppearanceChoice choice);
  void setOverrides(const UiOverrides& overrides);
  // One setting as the portal reports it (initial read or change signal).
  void applyDesktopSetting(const QString& nameSpace, const QString& key, const QVariant& value);

 signals:
  // Fires only when a trait really changed.
  void traitsChanged();
  // Likewise for desktopTraits().
  void desktopTraitsChanged();

 private slots:
  // Taken only from the portal itself.
  void onPortalSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value,
                              const QDBusMessage& message);

 private:
  void readFromPortal(const QString& nameSpace, const QString& key);
  void resolve();

  UiOverrides overrides_;
  AppearanceChoice appearance_ = AppearanceChoice::system;
  DesktopUiSettings desktop_;
  UiTraits traits_;
  UiTraits desktopTraits_;
  QSet<QString> loggedWrongTypes_;
  Logger logger_;
  // The bus the portal is followed on, and who the portal is on it.
  std::optional<QDBusConnection> portalBus_;
  BusNameOwner* portalOwner_ = nullptr;
};

}  // namespace korvanite::platform
