/*
 * Mirrors the display controller for the device section: the on/off switch, recovery, status line,
 * model and size choices, preview geometry and the setup button, all read from the application
 * model on each call. The model property is typed QObject and cast to AppModel, so any other
 * object leaves the section detached. Choosing a model or size goes through select, which compares
 * the controller's operation generation before and after to learn whether an operation started. If
 * one is still running, its generation is kept in pendingSelection_, and judgeSelection settles
 * the outcome later through hooks the binding runs for the controller's generation, busy and error
 * sources.
 */
#include "Sources/Korvanite/WindowModule/Settings/Adapters/IPadSectionState.h"

#include <QCoro/QCoroTask>

#include "Sources/AppServices/Status/DisplayControlStatus.h"
#include "Sources/AppServices/Tasks/DetachedTask.h"
#include "Sources/DisplayCore/Model/RawValue.h"
#include "Sources/Korvanite/Program/Model/AppModel.h"
#include "Sources/Korvanite/WindowModule/Design/Types/PreviewScale.h"

namespace korvanite {

namespace {

QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Maps each size to its label key; a value outside the enum gets the larger-controls label.
std::string_view sizeLabelKey(DisplaySize size) {
  switch (size) {
    case DisplaySize::native:
      return "size.largerControls";
    case DisplaySize::roomy:
      return "size.moreSpace";
    case DisplaySize::dense:
      return "size.lotsOfSpace";
    case DisplaySize::maximum:
      return "size.maximumSpace";
  }
  return "size.largerControls";
}

}  // namespace

IPadSectionState::IPadSectionState(QObject* parent) : QObject(parent) {
  // What judging a choice reads.
  for (const auto* source :
       {"controller.operationGeneration", "controller.isBusy", "controller.errorMessage"}) {
    // Each of these sources first settles any pending choice, so its outcome is decided whenever
    // the page reads controller state.
    binding_.beforeReading(source, [this] { judgeSelection(); });
  }
  binding_.remember();
}

AppModel* IPadSectionState::appModel() const {
  return binding_.model();
}

QObject* IPadSectionState::model() const {
  return binding_.model();
}

void IPadSectionState::setModel(QObject* model) {
  // An object that is not an AppModel attaches as null.
  if (!binding_.attach(qobject_cast<AppModel*>(model))) {
    return;
  }
  // A pending generation belongs to the previous model's controller and means nothing for the new
  // one.
  pendingSelection_.reset();
  selectionChangeFailed_ = false;
  emit modelChanged();
  binding_.refresh();
}

// Example: select records generation 7 while the controller is busy; if the generation later reads
// 8, another operation replaced it and the choice is dropped unjudged; if it is still 7 and no
// longer busy, the choice failed exactly when an error message is present.
void IPadSectionState::judgeSelection() {
  if (const auto* app = appModel(); app && pendingSelection_) {
    const auto& controller = app->controller();
    if (controller.operationGeneration() != *pendingSelection_) {
      // A later operation took over; its outcome is not this choice's.
      pendingSelection_.reset();
    } else if (!controller.isBusy()) {
      selectionChangeFailed_ = controller.errorMessage().has_value();
      pendingSelection_.reset();
    }
  }
}

QString IPadSectionState::text(const QString& key) const {
  const auto* app = appModel();
  return app ? app->text(key) : QString();
}

bool IPadSectionState::displayIsOn() const {
  const auto* app = appModel();
  return app && app->displayIsOn();
}

bool IPadSectionState::busy() const {
  const auto* app = appModel();
  return app && app->controller().isBusy();
}

bool IPadSectionState::showsRecoveryButton() const {
  const auto* app = appModel();
  if (!app) {
    return false;
  }
  const auto& controller = app->controller();
  // Same condition the failure panel uses to require restoration.
  return controller.requiresCleanup() ||
         (controller.phase() == DisplayPhase::restoring && !app->displayIsOn());
}

QString IPadSectionState::recoveryTitle() const {
  const auto* app = appModel();
  if (!app) {
    return {};
  }
  const auto& failure = app->controller().failure();
  // The failure's own action title, or the plain restore title when there is no failure.
  return qText(app->copy().text(failure ? failure->actionKey() : "action.restore"));
}

bool IPadSectionState::switchEnabled() const {
  const auto* app = appModel();
  // The switch is usable only while the model reports no block reason.
  return app && !app->blockReason();
}

int IPadSectionState::statusTint() const {
  const auto* app = appModel();
  // Passed to QML as the enum's integer value; no model reads as off.
  return static_cast<int>(app ? app->statusTint() : StatusTint::off);
}

QString IPadSectionState::statusText() const {
  const auto* app = appModel();
  if (!app) {
    return {};
  }
  const auto& controller = app->controller();
  const auto& failure = controller.failure();
  // The disposition is passed only when a failure exists, so the status key can tell failed states
  // from ordinary phases.
  const auto key = DisplayControlStatus::key(controller.phase(), controller.isBusy(),
                                             failure ? std::optional(failure->disposition) : std::nullopt);
  return qText(app->copy().text(std::string(key)));
}

bool IPadSectionState::showsEscapeNotice() const {
  const auto* app = appModel();
  // The notice is hidden while cleanup is pending, where the recovery button takes its place.
  return app && app->displayIsOn() && !app->controller().requiresCleanup();
}

bool IPadSectionState::controlReleased() const {
  const auto* app = appModel();
  return app && app->displayControlReleased();
}

QString IPadSectionState::blockMessage() const {
  const auto* app = appModel();
  const auto message = app ? app->displayBlockMessage() : std::nullopt;
  return message ? qText(*message) : QString();
}

bool IPadSectionState::hasSelection() const {
  const auto* app = appModel();
  return app && app->controller().selectedSelection().has_value();
}

QString IPadSectionState::selectedModelID() const {
  const auto* app = appModel();
  const auto& selection = app ? app->controller().selectedSelection() : std::nullopt;
  return selection ? qText(selection->modelID) : QString();
}

QString IPadSectionState::selectedModelName() const {
  const auto* app = appModel();
  if (!app) {
    return {};
  }
  const auto& selection = app->controller().selectedSelection();
  // With no selection the model name is asked for with no ID, and whatever the model returns for
  // that is shown.
  return qText(app->modelName(selection ? std::optional(selection->modelID) : std::nullopt));
}

QString IPadSectionState::selectedSize() const {
  const auto* app = appModel();
  const auto& selection = app ? app->controller().selectedSelection() : std::nullopt;
  return selection ? qText(rawValue(selection->size)) : QString();
}

QVariantList IPadSectionState::modelEntries() const {
  QVariantList entries;
  const auto* app = appModel();
  if (!app) {
    return entries;
  }
  const auto& selection = app->controller().selectedSelection();
  // Without a selection a placeholder entry with an empty ID leads the list, so the chooser has a
  // current item to show.
  if (!selection) {
    entries.append(QVariantMap{{"id", QString()}, {"name", app->text("settings.noSelection")}});
  }
  for (const auto& model : app->catalog().models) {
    // Models no longer offered stay out, except the one already chosen.
    if (model.legacyOnly && !(selection && selection->modelID == model.id)) {
      continue;
    }
    entries.append(QVariantMap{{"id", qText(model.id)}, {"name", qText(app->modelName(model.id))}});
  }
  return entries;
}

QStringList IPadSectionState::sizes() const {
  QStringList result;
  // Sizes are listed in allCases order as raw values, which also serve as keys in sizeLabels and
  // sizeCaptions.
  for (const auto size : allCases<DisplaySize>()) {
    result.append(qText(rawValue(size)));
  }
  return result;
}

QVariantMap IPadSectionState::sizeLabels() const {
  QVariantMap labels;
  for (const auto& size : sizes()) {
    labels.insert(size, sizeLabel(size));
  }
  return labels;
}

QVariantMap IPadSectionState::sizeCaptions() const {
  QVariantMap captions;
  for (const auto& size : sizes()) {
    // Sizes without a mode for the selected model are left out rather than mapped to an empty
    // caption.
    if (const auto caption = sizeCaption(size); caption.isValid()) {
      captions.insert(size, caption);
    }
  }
  return captions;
}

double IPadSectionState::aspectRatio() const {
  const auto* app = appModel();
  if (!app) {
    // The catalog's default ratio stands in when no model is attached.
    return ProductCatalog::defaultAspectRatio;
  }
  const auto& selection = app->controller().selectedSelection();
  return app->catalog().aspectRatio(selection ? std::optional(selection->modelID) : std::nullopt);
}

double IPadSectionState::previewScale() const {
  const auto* app = appModel();
  const auto& selection = app ? app->controller().selectedSelection() : std::nullopt;
  // With no selection the preview uses the native size's scale.
  return korvanite::previewScale(selection ? selection->size : DisplaySize::native);
}

bool IPadSectionState::choicesEnabled() const {
  const auto* app = appModel();
  if (!app) {
    return false;
  }
  const auto& controller = app->controller();
  // Choices are locked while an operation runs, while cleanup is pending, or while maintenance is
  // inhibited.
  return !controller.isBusy() && !controller.requiresCleanup() && !controller.maintenanceInhibited();
}

bool IPadSectionState::showsLegacyNotice() const {
  const auto* app = appModel();
  const auto& selection = app ? app->controller().selectedSelection() : std::nullopt;
  if (!selection) {
    return false;
  }
  const IPadModel* model = app->catalog().model(selection->modelID);
  return model && model->legacyOnly;
}

QString IPadSectionState::setupButtonTitle() const {
  return text(hasSelection() ? "settings.openSetupAgain" : "settings.openSetup");
}

bool IPadSectionState::setupButtonEnabled() const {
  const auto* app = appModel();
  if (!app) {
    return false;
  }
  const auto& controller = app->controller();
  if (hasSelection()) {
    // Reopening setup for an existing selection needs an idle controller in the inactive phase; a
    // first setup follows the same rules as the choices.
    return !controller.isBusy() && controller.phase() == DisplayPhase::inactive;
  }
  return choicesEnabled();
}

bool IPadSectionState::showsSetupLocked() const {
  const auto* app = appModel();
  // Set while busy or while the display is in any phase other than inactive.
  return app && (app->controller().isBusy() || app->controller().phase() != DisplayPhase::inactive);
}

QString IPadSectionState::sizeLabel(const QString& size) const {
  const auto parsed = fromRawValue<DisplaySize>(size.toStdString());
  // A string that does not parse as a size yields an empty label.
  return parsed ? text(qText(sizeLabelKey(*parsed))) : QString();
}

QVariant IPadSectionState::sizeCaption(const QString& size) const {
  const auto* app = appModel();
  const auto parsed = fromRawValue<DisplaySize>(size.toStdString());
  const auto& selection = app ? app->controller().selectedSelection() : std::nullopt;
  if (!parsed || !selection) {
    return {};
  }
  const auto mode = app->mode(selection->modelID, *parsed);
  if (!mode) {
    return {};
  }
  // A mode of 2048 by 1536 gives "2048 × 1536".
  return QString::number(mode->width()) + QStringLiteral(" × ") + QString::number(mode->height());
}

void IPadSectionState::setDisplayEnabled(bool enabled) {
  if (auto* app = appModel()) {
    // The operation is started without awaiting it; the refresh below runs right away.
    runDetached(app->setDisplayEnabled(enabled));
  }
  // The switch keeps showing the model's state, also when the model refused at once.
  binding_.refresh();
}

void IPadSectionState::restore() {
  if (auto* app = appModel()) {
    runDetached(app->restoreFromMenu());
  }
}

void IPadSectionState::chooseModel(const QString& modelID) {
  const auto* app = appModel();
  if (!app) {
    return;
  }
  // An ID the controller does not recognise yields no selection, and nothing is selected.
  const auto selection = app->controller().selection(modelID.toStdString());
  if (!selection) {
    return;
  }
  select(*selection);
}

void IPadSectionState::chooseSize(const QString& size) {
  const auto* app = appModel();
  const auto parsed = fromRawValue<DisplaySize>(size.toStdString());
  const auto& current = app ? app->controller().selectedSelection() : std::nullopt;
  if (!parsed || !current) {
    return;
  }
  // Keeps the selected model and changes only its size; without a current selection the choice is
  // ignored.
  select(DisplaySelection{current->modelID, *parsed});
}

void IPadSectionState::openSetup() {
  if (const auto* app = appModel()) {
    app->showSetup();
  }
}

void IPadSectionState::select(const DisplaySelection& selection) {
  // Callers have already checked that a model is attached.
  auto* app = appModel();
  selectionChangeFailed_ = false;
  pendingSelection_.reset();
  auto& controller = app->controller();
  // Comparing the generation before and after the call is how a started operation is told apart
  // from an ignored choice.
  const auto before = controller.operationGeneration();
  // The controller begins an operation at once or ignores the choice.
  runDetached(controller.select(selection));
  // Still running: the outcome is left to judgeSelection via the recorded generation.
  if (controller.operationGeneration() != before && controller.isBusy()) {
    pendingSelection_ = controller.operationGeneration();
  } else if (controller.operationGeneration() != before) {
    // Finished without waiting: judged now.
    selectionChangeFailed_ = controller.errorMessage().has_value();
  }
  // Signals the page-owned source so properties that depend on the choice are refreshed even when
  // the controller ignored it.
  binding_.changed("own.choice");
}

}  // namespace korvanite
