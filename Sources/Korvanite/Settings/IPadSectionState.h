// What the iPad section of the settings shows, read from the application model: the display controls
// (switch or restore button, status line, notices) and the page below them (model menu, size ruler,
// preview, setup button). Its actions call the model and the display controller; it decides nothing
// about the display. Every property notifies through one signal, on every change of the model.
//
// The one state of its own is selectionChangeFailed, which lives as long as the page: it belongs to a
// model or size choice made here. A choice counts as failed only when the controller began an
// operation for it and that operation ended with an error message, so an older message left by some
// earlier operation, or a choice the controller ignored, never shows as a new failure.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <optional>

#include "Sources/DisplayCore/Model/DisplaySelection.h"

namespace korvanite {

class AppModel;

class IPadSectionState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
  // Grows with every change, so that a binding that reads it looks up its texts again.
  Q_PROPERTY(int revision READ revision NOTIFY changed)

  // The display controls.
  Q_PROPERTY(bool displayIsOn READ displayIsOn NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool showsRecoveryButton READ showsRecoveryButton NOTIFY changed)
  Q_PROPERTY(QString recoveryTitle READ recoveryTitle NOTIFY changed)
  Q_PROPERTY(bool switchEnabled READ switchEnabled NOTIFY changed)
  Q_PROPERTY(int statusTint READ statusTint NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(bool showsEscapeNotice READ showsEscapeNotice NOTIFY changed)
  Q_PROPERTY(bool controlReleased READ controlReleased NOTIFY changed)
  Q_PROPERTY(QString blockMessage READ blockMessage NOTIFY changed)

  // The page.
  Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
  Q_PROPERTY(QString selectedModelID READ selectedModelID NOTIFY changed)
  Q_PROPERTY(QString selectedModelName READ selectedModelName NOTIFY changed)
  Q_PROPERTY(QString selectedSize READ selectedSize NOTIFY changed)
  Q_PROPERTY(QVariantList modelEntries READ modelEntries NOTIFY changed)
  Q_PROPERTY(QStringList sizes READ sizes CONSTANT)
  Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY changed)
  Q_PROPERTY(double previewScale READ previewScale NOTIFY changed)
  Q_PROPERTY(bool choicesEnabled READ choicesEnabled NOTIFY changed)
  Q_PROPERTY(bool showsLegacyNotice READ showsLegacyNotice NOTIFY changed)
  Q_PROPERTY(QString setupButtonTitle READ setupButtonTitle NOTIFY changed)
  Q_PROPERTY(bool setupButtonProminent READ setupButtonProminent NOTIFY changed)
  Q_PROPERTY(bool setupButtonEnabled READ setupButtonEnabled NOTIFY changed)
  Q_PROPERTY(bool showsSetupLocked READ showsSetupLocked NOTIFY changed)
  Q_PROPERTY(bool selectionChangeFailed READ selectionChangeFailed NOTIFY changed)

 public:
  explicit IPadSectionState(QObject* parent = nullptr);

  QObject* model() const;
  void setModel(QObject* model);
  int revision() const { return revision_; }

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

  // The interface text of a key.
  Q_INVOKABLE QString text(const QString& key) const;
  // The label of a size (a DisplaySize raw value).
  Q_INVOKABLE QString sizeLabel(const QString& size) const;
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
  void changed();

 private:
  void select(const DisplaySelection& selection);
  void modelStateChanged();
  AppModel* appModel() const;

  QPointer<QObject> model_;
  QMetaObject::Connection presentation_;
  QMetaObject::Connection displayState_;
  int revision_ = 0;
  bool selectionChangeFailed_ = false;
  // The operation generation of the controller's run for the last choice made here, while it runs.
  std::optional<std::int64_t> pendingSelection_;
};

}  // namespace korvanite
