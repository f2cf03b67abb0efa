// What the general page binds to: the login item, the two automatic-activation switches with the
// live connection status, the interface language and the appearance, and the privacy-policy link.
// Every write goes to the application model or the service it owns, which persist and keep the
// switches exclusive. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "Sources/AppServices/Remote/Monitor/RemoteConnectionSnapshot.h"
#include "Sources/Korvanite/App/AppModel.h"

namespace korvanite {

class GeneralSettingsState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(korvanite::AppModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(bool loginEnabled READ loginEnabled WRITE setLoginEnabled NOTIFY changed)
  Q_PROPERTY(bool loginSimulated READ loginSimulated NOTIFY changed)
  // The note under the login switch; empty when the status needs none.
  Q_PROPERTY(QString loginNoteKey READ loginNoteKey NOTIFY changed)
  Q_PROPERTY(bool loginFailed READ loginFailed NOTIFY changed)
  Q_PROPERTY(bool autoActivateOnLaunch READ autoActivateOnLaunch WRITE setAutoActivateOnLaunch NOTIFY changed)
  Q_PROPERTY(bool autoActivateOnRemoteConnection READ autoActivateOnRemoteConnection WRITE
                 setAutoActivateOnRemoteConnection NOTIFY changed)
  // The connection status under the remote switch; empty while that switch is off.
  Q_PROPERTY(QString remoteStatusKey READ remoteStatusKey NOTIFY changed)
  Q_PROPERTY(QStringList languageOptions READ languageOptions NOTIFY changed)
  Q_PROPERTY(int languageIndex READ languageIndex WRITE setLanguageIndex NOTIFY changed)
  Q_PROPERTY(QStringList appearanceOptions READ appearanceOptions NOTIFY changed)
  Q_PROPERTY(int appearanceIndex READ appearanceIndex WRITE setAppearanceIndex NOTIFY changed)
  Q_PROPERTY(bool hasPrivacyLink READ hasPrivacyLink NOTIFY changed)
  // The privacy policy in the interface language; empty when the build has none.
  Q_PROPERTY(QString privacyAddress READ privacyAddress NOTIFY changed)
  // The version the application runs; empty when the build does not say.
  Q_PROPERTY(QString runningVersion READ runningVersion NOTIFY modelChanged)
  // Set when a setting could not be stored; cleared by the next successful change.
  Q_PROPERTY(bool saveFailed READ saveFailed NOTIFY changed)

 public:
  explicit GeneralSettingsState(QObject* parent = nullptr);

  AppModel* model() const { return model_; }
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

  // The latest snapshot of remote observation, for the status line; the model's own snapshots arrive
  // here as it publishes them.
  void showRemoteSnapshot(const RemoteConnectionSnapshot& snapshot);

 signals:
  void modelChanged();
  void changed();

 private:
  template <typename Write>
  void save(Write write);

  QPointer<AppModel> model_;
  RemoteConnectionSnapshot snapshot_ = RemoteConnectionSnapshot::unknown();
  bool saveFailed_ = false;
};

}  // namespace korvanite
