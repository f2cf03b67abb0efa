// What the help page binds to: the online guide and support links (each may be absent), the product's
// name, version and build, and whether this is a preview build. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include "Sources/Korvanite/App/AppModel.h"

namespace korvanite {

class HelpSettingsState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(korvanite::AppModel* model READ model WRITE setModel NOTIFY modelChanged)
  // Empty when the build has no such address.
  Q_PROPERTY(QString guideAddress READ guideAddress NOTIFY modelChanged)
  Q_PROPERTY(QString supportAddress READ supportAddress NOTIFY modelChanged)
  Q_PROPERTY(QString publicName READ publicName NOTIFY modelChanged)
  // Empty when the Info.plist has no such string.
  Q_PROPERTY(QString version READ version NOTIFY modelChanged)
  Q_PROPERTY(QString build READ build NOTIFY modelChanged)
  Q_PROPERTY(bool isPreviewBuild READ isPreviewBuild NOTIFY modelChanged)

 public:
  explicit HelpSettingsState(QObject* parent = nullptr);

  AppModel* model() const { return model_; }
  void setModel(AppModel* model);

  QString guideAddress() const;
  QString supportAddress() const;
  QString publicName() const;
  QString version() const;
  QString build() const;
  bool isPreviewBuild() const;

 signals:
  void modelChanged();

 private:
  QPointer<AppModel> model_;
};

}  // namespace korvanite
