// What the help page binds to: the online guide and support links (each may be absent), the product's
// name, version and build, and whether this is a preview build. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

#include "Sources/Korvanite/Program/Model/AppModel.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/ModelBinding.h"

namespace korvanite {

class HelpSettingsState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(korvanite::AppModel* model READ model WRITE setModel NOTIFY modelChanged)
  // Everything the page shows is fixed for the model's life: the properties read nothing but the model.
  // Empty when the build has no such address.
  Q_PROPERTY(QString guideAddress READ guideAddress NOTIFY guideAddressChanged)
  Q_CLASSINFO("reads:guideAddress", "")
  Q_PROPERTY(QString supportAddress READ supportAddress NOTIFY supportAddressChanged)
  Q_CLASSINFO("reads:supportAddress", "")
  Q_PROPERTY(QString publicName READ publicName NOTIFY publicNameChanged)
  Q_CLASSINFO("reads:publicName", "")
  // Empty when the Info.plist has no such string.
  Q_PROPERTY(QString version READ version NOTIFY versionChanged)
  Q_CLASSINFO("reads:version", "")
  Q_PROPERTY(QString build READ build NOTIFY buildChanged)
  Q_CLASSINFO("reads:build", "")
  Q_PROPERTY(bool isPreviewBuild READ isPreviewBuild NOTIFY isPreviewBuildChanged)
  Q_CLASSINFO("reads:isPreviewBuild", "")

 public:
  explicit HelpSettingsState(QObject* parent = nullptr);

  AppModel* model() const { return binding_.model(); }
  void setModel(AppModel* model);

  QString guideAddress() const;
  QString supportAddress() const;
  QString publicName() const;
  QString version() const;
  QString build() const;
  bool isPreviewBuild() const;

 signals:
  void modelChanged();
  void guideAddressChanged();
  void supportAddressChanged();
  void publicNameChanged();
  void versionChanged();
  void buildChanged();
  void isPreviewBuildChanged();

 private:
  ModelBinding binding_{*this};
};

}  // namespace korvanite
