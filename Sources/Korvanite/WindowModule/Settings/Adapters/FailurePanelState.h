// What the failure panel shows and offers, derived from the display controller at every change: the
// failure it explains (the controller's own, else the one its phase implies), the primary action, the
// quit offered when quitting is safe, and the removal of the application's own display as the last
// resort. Its actions go to the application model and the controller. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

#include "Sources/DisplayCore/Model/DisplayFailure.h"
#include "Sources/Korvanite/Program/Model/AppModel.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/ModelBinding.h"

namespace korvanite {

class FailurePanelState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(korvanite::AppModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(QString reasonKey READ reasonKey NOTIFY reasonKeyChanged)
  Q_CLASSINFO("reads:reasonKey",
              "controller.errorMessage controller.failure controller.requiresCleanup "
              "controller.phase model.displayIsOn")
  Q_PROPERTY(QString guidanceKey READ guidanceKey NOTIFY guidanceKeyChanged)
  Q_CLASSINFO("reads:guidanceKey",
              "controller.failure controller.requiresCleanup controller.phase model.displayIsOn")
  Q_PROPERTY(QString actionKey READ actionKey NOTIFY actionKeyChanged)
  Q_CLASSINFO("reads:actionKey",
              "controller.failure controller.requiresCleanup controller.phase model.displayIsOn")
  Q_PROPERTY(bool offersQuit READ offersQuit NOTIFY offersQuitChanged)
  Q_CLASSINFO("reads:offersQuit",
              "controller.failure controller.requiresCleanup controller.phase model.displayIsOn")
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_CLASSINFO("reads:busy", "controller.isBusy")
  Q_PROPERTY(bool offersRemoval READ offersRemoval NOTIFY offersRemovalChanged)
  // Removal can become possible without any other visible change (a recovery attempt failed).
  Q_CLASSINFO("reads:offersRemoval", "controller.canRemoveOwnedDisplay")
  Q_PROPERTY(QString removalKey READ removalKey NOTIFY removalKeyChanged)
  Q_CLASSINFO("reads:removalKey", "model.quitFailed")

 public:
  explicit FailurePanelState(QObject* parent = nullptr);

  AppModel* model() const { return binding_.model(); }
  void setModel(AppModel* model);

  // The controller's failure; else a restore that is owed (cleanup pending, or a restore running after
  // the display went off); else a retry.
  DisplayFailure shownFailure() const;
  // What the controller says went wrong (which names a failed removal as such), else the reason of the
  // shown failure.
  QString reasonKey() const;
  QString guidanceKey() const;
  QString actionKey() const;
  bool offersQuit() const;
  bool busy() const;
  bool offersRemoval() const;
  QString removalKey() const;

  Q_INVOKABLE void restore();
  Q_INVOKABLE void quit();
  // Removes the application's own display; after a refused quit, a successful removal quits.
  Q_INVOKABLE void removeOwnedDisplay();

 signals:
  void modelChanged();
  void reasonKeyChanged();
  void guidanceKeyChanged();
  void actionKeyChanged();
  void offersQuitChanged();
  void busyChanged();
  void offersRemovalChanged();
  void removalKeyChanged();

 private:
  ModelBinding binding_{*this};
};

}  // namespace korvanite
