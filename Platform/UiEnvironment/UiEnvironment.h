// The interface environment of the application: colour scheme, contrast and Reduce Motion as
// observable values. It follows the desktop through the freedesktop settings portal, lets the
// application's appearance setting choose the colour scheme, and yields to the KRV_UI_* variables.
// Without a session bus or portal it keeps the defaults, silently.
#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QSet>
#include <QString>

#include "Platform/UiEnvironment/UiOverrides.h"
#include "Platform/UiEnvironment/UiTraits.h"

namespace korvanite::platform {

class UiEnvironment : public QObject {
  Q_OBJECT

 public:
  enum class DesktopSource { settingsPortal, none };

  explicit UiEnvironment(UiOverrides overrides, DesktopSource source, QObject* parent = nullptr);
  ~UiEnvironment() override;

  // The environment of this process: overrides from its variables, the desktop through the portal.
  static UiEnvironment& shared();

  UiTraits traits() const { return traits_; }
  AppearanceChoice appearanceChoice() const { return appearance_; }
  DesktopUiSettings desktopSettings() const { return desktop_; }

  void setAppearanceChoice(AppearanceChoice choice);
  void setOverrides(const UiOverrides& overrides);
  // One setting as the portal reports it (initial read or change signal).
  void applyDesktopSetting(const QString& nameSpace, const QString& key, const QVariant& value);

 signals:
  // Fires only when a trait really changed.
  void traitsChanged();

 private slots:
  void onPortalSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

 private:
  void connectToPortal();
  void readFromPortal(const QString& nameSpace, const QString& key);
  void resolve();

  UiOverrides overrides_;
  AppearanceChoice appearance_ = AppearanceChoice::system;
  DesktopUiSettings desktop_;
  UiTraits traits_;
  QSet<QString> loggedWrongTypes_;
};

}  // namespace korvanite::platform
