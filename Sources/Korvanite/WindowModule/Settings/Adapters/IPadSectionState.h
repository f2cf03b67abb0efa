// What the iPad section of the settings shows, read from the application model: the display controls
// (switch or restore button, status line, notices) and the page below them (model menu, size ruler,
// preview, setup button). Its actions call the model and the display controller; it decides nothing
// about the display. Each property notifies through its own signal, only when its value changed.
//
// The one state of its own is selectionChangeFailed ("own.choice"), which lives as long as the page: it
// belongs to a model or size choice made here. A choice counts as failed only when the controller began an
// operation for it and that operation ended with an error message, so an older message left by some
// earlier operation, or a choice the controller ignored, never shows as a new failure.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <cstdint>
#include <optional>

#include "Sources/DisplayCore/Model/DisplaySelection.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/ModelBinding.h"

namespace korvanite {

class AppModel;

class IPadSectionState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)

  // The display controls.
  Q_PROPERTY(bool displayIsOn READ displayIsOn NOTIFY displayIsOnChanged)
  Q_CLASSINFO("reads:displayIsOn", "model.displayIsOn")
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_CLASSINFO("reads:busy", "controller.isBusy")
  Q_PROPERTY(bool showsRecoveryButton READ showsRecoveryButton NOTIFY showsRecoveryButtonChanged)
  Q_CLASSINFO("reads:showsRecoveryButton", "controller.requiresCleanup controller.phase model.displayIsOn")
  Q_PROPERTY(QString recoveryTitle READ recoveryTitle NOTIFY recoveryTitleChanged)
  Q_CLASSINFO("reads:recoveryTitle", "controller.failure model.copy")
  Q_PROPERTY(bool switchEnabled READ switchEnabled NOTIFY switchEnabledChanged)
  Q_CLASSINFO("reads:switchEnabled", "model.blockReason")
  Q_PROPERTY(int statusTint READ statusTint NOTIFY statusTintChanged)
  Q_CLASSINFO("reads:statusTint", "model.statusTint")
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
  Q_CLASSINFO("reads:statusText", "controller.phase controller.isBusy controller.failure model.copy")
  Q_PROPERTY(bool showsEscapeNotice READ showsEscapeNotice NOTIFY showsEscapeNoticeChanged)
  Q_CLASSINFO("reads:showsEscapeNotice", "model.displayIsOn controller.requiresCleanup")
  Q_PROPERTY(bool controlReleased READ controlReleased NOTIFY controlReleasedChanged)
  Q_CLASSINFO("reads:controlReleased", "model.displayControlReleased")
  Q_PROPERTY(QString blockMessage READ blockMessage NOTIFY blockMessageChanged)
  Q_CLASSINFO("reads:blockMessage", "model.displayBlockMessage")

  // The page.
  Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY hasSelectionChanged)
  Q_CLASSINFO("reads:hasSelection", "controller.selectedSelection")
  Q_PROPERTY(QString selectedModelID READ selectedModelID NOTIFY selectedModelIDChanged)
  Q_CLASSINFO("reads:selectedModelID", "controller.selectedSelection")
  Q_PROPERTY(QString selectedModelName READ selectedModelName NOTIFY selectedModelNameChanged)
  Q_CLASSINFO("reads:selectedModelName", "controller.selectedSelection model.copy")
  Q_PROPERTY(QString selectedSize READ selectedSize NOTIFY selectedSizeChanged)
  Q_CLASSINFO("reads:selectedSize", "controller.selectedSelection")
  Q_PROPERTY(QVariantList modelEntries READ modelEntries NOTIFY modelEntriesChanged)
  Q_CLASSINFO("reads:modelEntries", "controller.selectedSelection model.copy")
  Q_PROPERTY(QStringList sizes READ sizes CONSTANT)
  // The label of every size, and the "width × height" caption of every size that gives the chosen model
  // a mode; keyed by the size's raw value.
  Q_PROPERTY(QVariantMap sizeLabels READ sizeLabels NOTIFY sizeLabelsChanged)
  Q_CLASSINFO("reads:sizeLabels", "model.copy")
  Q_PROPERTY(QVariantMap sizeCaptions READ sizeCaptions NOTIFY sizeCaptionsChanged)
  Q_CLASSINFO("reads:sizeCaptions", "controller.selectedSelection")
  Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY aspectRatioChanged)
  Q_CLASSINFO("reads:aspectRatio", "controller.selectedSelection")
  Q_PROPERTY(double previewScale READ previewScale NOTIFY previewScaleChanged)
  Q_CLASSINFO("reads:previewScale", "controller.selectedSelection")
  Q_PROPERTY(bool choicesEnabled READ choicesEnabled NOTIFY choicesEnabledChanged)
  Q_CLASSINFO("reads:choicesEnabled",
              "controller.isBusy controller.requiresCleanup controller.maintenanceInhibited")
  Q_PROPERTY(bool showsLegacyNotice READ showsLegacyNotice NOTIFY showsLegacyNoticeChanged)
  Q_CLASSINFO("reads:showsLegacyNotice", "controller.selectedSelection")
  Q_PROPERTY(QString setupButtonTitle READ setupButtonTitle NOTIFY setupButtonTitleChanged)
  Q_CLASSINFO("reads:setupButtonTitle", "controller.selectedSelection model.copy")
  Q_PROPERTY(bool setupButtonProminent READ setupButtonProminent NOTIFY setupButtonProminentChanged)
  Q_CLASSINFO("reads:setupButtonProminent", "controller.selectedSelection")
  Q_PROPERTY(bool setupButtonEnabled READ setupButtonEnabled NOTIFY setupButtonEnabledChanged)
  Q_CLASSINFO("reads:setupButtonEnabled",
              "controller.selectedSelection controller.isBusy controller.phase controller.requiresCleanup "
              "controller.maintenanceInhibited")
  Q_PROPERTY(bool showsSetupLocked READ showsSetupLocked NOTIFY showsSetupLockedChanged)
  Q_CLASSINFO("reads:showsSetupLocked", "controller.isBusy controller.phase")
  Q_PROPERTY(bool selectionChangeFailed READ selectionChangeFailed NOTIFY selectionChangeFailedChanged)
  Q_CLASSINFO("reads:selectionChangeFailed",
              "controller.operationGeneration controller.isBusy controller.errorMessage own.choice")

 public:
  explicit IPadSectionState(QObject* parent = nullptr);

  QObject* model() const;
  void setModel(QObject* model);

  bool displayIsOn() const;
  bool busy() const;
  bool showsRecoveryButton() const;
  QString recoveryTitle() const;
  bool switchEnabled() const;
  int statusTint() const;
  QString statusText() const;
  bool showsEscapeNotice() const;
  bool controlReleased() const;
  QString blockMessage() const;

  bool hasSelection() const;
  QString selectedModelID() const;
  QString selectedModelName() const;
  QString selectedSize() const;
  QVariantList modelEntries() const;
  QStringList sizes() const;
  QVariantMap sizeLabels() const;
  QVariantMap sizeCaptions() const;
  double aspectRatio() const;
  double previewScale() const;
  bool choicesEnabled() const;
  bool showsLegacyNotice() const;
  QString setupButtonTitle() const;
  // Without a chosen model the setup is the way forward, so its button stands out.
  bool setupButtonProminent() const { return !hasSelection(); }
  bool setupButtonEnabled() const;
  bool showsSetupLocked() const;
  bool selectionChangeFailed() const { return selectionChangeFailed_; }

  // "width × height" of the mode the size gives the chosen model, or undefined when there is none.
  Q_INVOKABLE QVariant sizeCaption(const QString& size) const;

  // The switch: asks the model; the switch keeps showing displayIsOn.
  Q_INVOKABLE void setDisplayEnabled(bool enabled);
  // The restore or retry button.
  Q_INVOKABLE void restore();
  // A model menu entry: the model with its remembered size; nothing for an id the controller does not
  // know (the "no selection" entry among them).
  Q_INVOKABLE void chooseModel(const QString& modelID);
  // A ruler position for the chosen model.
  Q_INVOKABLE void chooseSize(const QString& size);
  Q_INVOKABLE void openSetup();

 signals:
  void modelChanged();
  void displayIsOnChanged();
  void busyChanged();
  void showsRecoveryButtonChanged();
  void recoveryTitleChanged();
  void switchEnabledChanged();
  void statusTintChanged();
  void statusTextChanged();
  void showsEscapeNoticeChanged();
  void controlReleasedChanged();
  void blockMessageChanged();
  void hasSelectionChanged();
  void selectedModelIDChanged();
  void selectedModelNameChanged();
  void selectedSizeChanged();
  void modelEntriesChanged();
  void sizeLabelsChanged();
  void sizeCaptionsChanged();
  void aspectRatioChanged();
  void previewScaleChanged();
  void choicesEnabledChanged();
  void showsLegacyNoticeChanged();
  void setupButtonTitleChanged();
  void setupButtonProminentChanged();
  void setupButtonEnabledChanged();
  void showsSetupLockedChanged();
  void selectionChangeFailedChanged();

 private:
  void select(const DisplaySelection& selection);
  // Decides, once the controller's run for the last choice made here has ended, whether it failed.
  void judgeSelection();
  AppModel* appModel() const;
  // The interface text of a key, and the label of a size (a DisplaySize raw value).
  QString text(const QString& key) const;
  QString sizeLabel(const QString& size) const;

  ModelBinding binding_{*this};
  bool selectionChangeFailed_ = false;
  // The operation generation of the controller's run for the last choice made here, while it runs.
  std::optional<std::int64_t> pendingSelection_;
};

}  // namespace korvanite
