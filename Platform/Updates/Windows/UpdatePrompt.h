// What the engine's two windows show and the choices they send back: the offered update's versions and
// release notes, and the user's choice. Their texts come from the application's translations (qsTrId).
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "Platform/Updates/Engine/SoftwareUpdater.h"

namespace korvanite::platform {

class UpdatePrompt : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString newVersion READ newVersion NOTIFY offerChanged)
  Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY offerChanged)
  Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY offerChanged)

 public:
  explicit UpdatePrompt(QObject* parent = nullptr) : QObject(parent) {}

  QString newVersion() const { return newVersion_; }
  QString currentVersion() const { return currentVersion_; }
  QString releaseNotes() const { return releaseNotes_; }

  // Called by the windows: 0 install, 1 later, 2 skip this version. The receiver hears it on the next
  // turn of the main loop, once the window's own handling of the click or the closing has returned: the
  // engine answers by closing or replacing that window, which must not go while its handler still runs.
  Q_INVOKABLE void choose(int choice);

  void setOffer(const QString& newVersion, const QString& currentVersion, const QString& releaseNotes);
  // The receiver of the next choice; a choice without one is ignored, and each is sent once.
  void setChoiceHandler(std::function<void(UpdateChoice)> handler) { handler_ = std::move(handler); }

 signals:
  void offerChanged();

 private:
  QString newVersion_;
  QString currentVersion_;
  QString releaseNotes_;
  std::function<void(UpdateChoice)> handler_;
};

}  // namespace korvanite::platform
