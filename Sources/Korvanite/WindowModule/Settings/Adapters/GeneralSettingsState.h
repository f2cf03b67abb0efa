// What the general page binds to: the login item, the two automatic-activation switches with the
// live connection status, the interface language and the appearance, and the privacy-policy link.
// Every write goes to the application model or the service it owns, which persist and keep the
// switches exclusive. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include "Sources/AppServices/Remote/Monitor/RemoteConnectionSnapshot.h"
#include "Sources/Korvanite/Program/Model/AppModel.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/ModelBinding.h"

namespace korvanite {

class GeneralSettingsState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(korvanite::AppModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(bool loginEnabled READ loginEnabled WRITE setLoginEnabled NOTIFY loginEnabledChanged)
  Q_CLASSINFO("reads:loginEnabled", "loginItem.status")
  Q_PROPERTY(bool loginSimulated READ loginSimulated NOTIFY loginSimulatedChanged)
  Q_CLASSINFO("reads:loginSimulated", "")
  // The note under the login switch; empty when the status needs none.
  Q_PROPERTY(QString loginNoteKey READ loginNoteKey NOTIFY loginNoteKeyChanged)
  Q_CLASSINFO("reads:loginNoteKey", "loginItem.status")
  Q_PROPERTY(bool loginFailed READ loginFailed NOTIFY loginFailedChanged)
  Q_CLASSINFO("reads:loginFailed", "loginItem.errorMessage")
  Q_PROPERTY(bool autoActivateOnLaunch READ autoActivateOnLaunch WRITE setAutoActivateOnLaunch NOTIFY
                 autoActivateOnLaunchChanged)
  Q_CLASSINFO("reads:autoActivateOnLaunch", "model.autoActivateOnLaunch")
  Q_PROPERTY(bool autoActivateOnRemoteConnection READ autoActivateOnRemoteConnection WRITE
                 setAutoActivateOnRemoteConnection NOTIFY autoActivateOnRemoteConnectionChanged)
  Q_CLASSINFO("reads:autoActivateOnRemoteConnection", "model.autoActivateOnRemoteConnection")
  // The connection status under the remote switch; empty while that switch is off.
  Q_PROPERTY(QString remoteStatusKey READ remoteStatusKey NOTIFY remoteStatusKeyChanged)
  Q_CLASSINFO("reads:remoteStatusKey", "model.autoActivateOnRemoteConnection remote.snapshot")
  Q_PROPERTY(QStringList languageOptions READ languageOptions NOTIFY languageOptionsChanged)
  Q_CLASSINFO("reads:languageOptions", "model.copy")
  Q_PROPERTY(int languageIndex READ languageIndex WRITE setLanguageIndex NOTIFY languageIndexChanged)
  Q_CLASSINFO("reads:languageIndex", "model.language model.copy")
  Q_PROPERTY(QStringList appearanceOptions READ appearanceOptions NOTIFY appearanceOptionsChanged)
  Q_CLASSINFO("reads:appearanceOptions", "model.copy")
  Q_PROPERTY(int appearanceIndex READ appearanceIndex WRITE setAppearanceIndex NOTIFY appearanceIndexChanged)
  Q_CLASSINFO("reads:appearanceIndex", "model.appearance")
  Q_PROPERTY(bool hasPrivacyLink READ hasPrivacyLink NOTIFY hasPrivacyLinkChanged)
  Q_CLASSINFO("reads:hasPrivacyLink", "model.copy")
  // The privacy policy in the interface language; empty when the build has none.
  Q_PROPERTY(QString privacyAddress READ privacyAddress NOTIFY privacyAddressChanged)
  Q_CLASSINFO("reads:privacyAddress", "model.copy")
  // The version the application runs; empty when the build does not say.
  Q_PROPERTY(QString runningVersion READ runningVersion NOTIFY runningVersionChanged)
  Q_CLASSINFO("reads:runningVersion", "")
  // Set when a setting could not be stored; cleared by the next successful change.
  Q_PROPERTY(bool saveFailed READ saveFailed NOTIFY saveFailedChanged)
  Q_CLASSINFO("reads:saveFailed", "own.saveFailed")

 public:
  explicit GeneralSettingsState(QObject* parent = nullptr);

  AppModel* model() const { return binding_.model(); }
  void setModel(AppModel* model);

  bool loginEnabled() const;
  void setLoginEnabled(bool enabled);
  bool loginSimulated() const;
  QString loginNoteKey() const;
  bool loginFailed() const;
  bool autoActivateOnLaunch() const;
  void setAutoActivateOnLaunch(bool enabled);
  bool autoActivateOnRemoteConnection() const;
  void setAutoActivateOnRemoteConnection(bool enabled);
  QString remoteStatusKey() const;
  // "settings.system" first, then every interface language in the product's order.
  QStringList languageOptions() const;
  // The chosen language; a language no longer offered shows the one the interface falls back to.
  int languageIndex() const;
  void setLanguageIndex(int index);
  QStringList appearanceOptions() const;
  int appearanceIndex() const;
  void setAppearanceIndex(int index);
  bool hasPrivacyLink() const;
  QString privacyAddress() const;
  QString runningVersion() const;
  bool saveFailed() const { return saveFailed_; }

  Q_INVOKABLE void openLoginItems();
  Q_INVOKABLE void refreshLoginItem();

  // The latest snapshot of remote observation, for the status line; the snapshots of the model's remote
  // observation arrive here as it publishes them.
  void showRemoteSnapshot(const RemoteConnectionSnapshot& snapshot);

 signals:
  void modelChanged();
  void loginEnabledChanged();
  void loginSimulatedChanged();
  void loginNoteKeyChanged();
  void loginFailedChanged();
  void autoActivateOnLaunchChanged();
  void autoActivateOnRemoteConnectionChanged();
  void remoteStatusKeyChanged();
  void languageOptionsChanged();
  void languageIndexChanged();
  void appearanceOptionsChanged();
  void appearanceIndexChanged();
  void hasPrivacyLinkChanged();
  void privacyAddressChanged();
  void runningVersionChanged();
  void saveFailedChanged();

 private:
  template <typename Write>
  void save(Write write);

  ModelBinding binding_{*this};
  RemoteConnectionSnapshot snapshot_ = RemoteConnectionSnapshot::unknown();
  bool saveFailed_ = false;
};

}  // namespace korvanite
