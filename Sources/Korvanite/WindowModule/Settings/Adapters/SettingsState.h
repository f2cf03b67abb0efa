// What the settings window's frame binds to: the sections in their order with their titles and symbols,
// the chosen section (written back to the application model, which remembers it) and whether the
// failure panel heads the scrolling column. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include "Sources/Korvanite/Program/Model/AppModel.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/ModelBinding.h"

namespace korvanite {

class SettingsState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(korvanite::AppModel* model READ model WRITE setModel NOTIFY modelChanged)
  // Raw values of the sections, in the order of the tabs and the toolbar.
  Q_PROPERTY(QStringList sections READ sections CONSTANT)
  Q_PROPERTY(QString section READ section WRITE setSection NOTIFY sectionChanged)
  Q_CLASSINFO("reads:section", "model.settingsSection")
  Q_PROPERTY(QString paneTitle READ paneTitle NOTIFY paneTitleChanged)
  Q_CLASSINFO("reads:paneTitle", "model.settingsSection model.copy")
  Q_PROPERTY(bool showsFailurePanel READ showsFailurePanel NOTIFY showsFailurePanelChanged)
  Q_CLASSINFO("reads:showsFailurePanel",
              "model.displayControlReleased controller.errorMessage model.quitFailed")

 public:
  explicit SettingsState(QObject* parent = nullptr);

  AppModel* model() const { return binding_.model(); }
  void setModel(AppModel* model);

  static QStringList sections();
  QString section() const;
  // Chooses the section with this raw value; any other text changes nothing.
  void setSection(const QString& rawValue);
  QString paneTitle() const;
  // A problem is pending (an error of the controller or a refused quit) and the controller did not let
  // go of an arrangement changed from outside.
  bool showsFailurePanel() const;

  Q_INVOKABLE static QString titleKey(const QString& section);
  Q_INVOKABLE static QString symbolName(const QString& section);

 signals:
  void modelChanged();
  void sectionChanged();
  void paneTitleChanged();
  void showsFailurePanelChanged();

 private:
  ModelBinding binding_{*this};
};

}  // namespace korvanite
