/*
 * AppModel ties the display controller, its lifecycle, the preferences, the update service,
 * telemetry and remote-connection observation together for the menu and the windows. The
 * constructor builds these parts in dependency order: app preferences, telemetry, display
 * preferences, the controller (whose events feed telemetry), the lifecycle, then the update
 * coordinator and service; the destructor takes them down in reverse. Controller signals are
 * folded into presentationChanged and displayStateChanged and can schedule a deferred look for a
 * problem to present. Remote observation is a coroutine loop that polls a monitor on a serial
 * queue, hands each snapshot to RemoteActivationPolicy, and drops out once its run has ended or
 * the generation counter has moved on.
 */
#include "Sources/Korvanite/App/AppModel.h"

#include <QCoro/QCoroTimer>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <exception>
#include <utility>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Log/Logger.h"
#include "Sources/AppServices/Diagnostics/DiagnosticsExporter.h"
#include "Sources/AppServices/Updates/PreviewUpdateService.h"
#include "Sources/DisplayCore/Control/QueueJob.h"
#include "Sources/DisplayCore/Model/DisplayConfiguration.h"
#include "Sources/DisplayCore/Model/DisplayConfigurationError.h"
#include "Sources/DisplayCore/Model/RawValue.h"

namespace korvanite {

namespace {

// Turns Qt's ordered list of system UI languages into std::string; it is the default source for
// preferredLanguages_ when Parts supplies none, and resolvedLocale matches this list against
// supportedLocales_.
std::vector<std::string> systemPreferredLanguages() {
  std::vector<std::string> result;
  for (const auto& language : QLocale::system().uiLanguages()) {
    result.push_back(language.toStdString());
  }
  return result;
}

// The pause between two polls on the monotonic clock; a stop ends it on the next turn of the loop. The
// stop is only ever requested on the main thread, where the timer lives.
QCoro::Task<void> waitUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop) {
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  timer.start(duration);
  // The callback is declared after the timer, so it is destroyed first and can never restart a
  // timer that is already gone; if a stop was requested before this line, std::stop_callback runs
  // it at once and the wait ends almost immediately.
  const std::stop_callback onStop(stop, [&timer] { timer.start(0); });
  co_await timer;
}

}  // namespace

// In UI preview the pending-recovery and install-hint flags are forced off whatever Parts says.
// copy_ starts as English because the language preference can only be read once appPreferences_
// exists; it is rebuilt for the resolved locale further down.
AppModel::AppModel(Parts parts, QObject* parent)
    : QObject(parent),
      isUIPreview_(parts.isUIPreview),
      environment_(parts.environment),
      defaults_(*parts.defaults),
      previewBackend_(std::move(parts.previewBackend)),
      loginItemService_(std::move(parts.loginItemService)),
      loginIsSimulated_(parts.loginIsSimulated),
      recoveryWasPendingAtLaunch_(!parts.isUIPreview && parts.recoveryWasPendingAtLaunch),
      needsInstallHint_(!parts.isUIPreview && parts.needsInstallHint),
      catalog_(std::move(parts.catalog)),
      supportLinks_(catalog_.metadata.helpURL, catalog_.metadata.supportURL, parts.supportEmail),
      preferredLanguages_(parts.preferredLanguages ? std::move(parts.preferredLanguages)
                                                   : std::function(systemPreferredLanguages)),
      makeCopy_(parts.makeCopy ? std::move(parts.makeCopy)
                               : [](const std::string& locale) { return ProductCopy(locale); }),
      supportedLocales_(parts.supportedLocales ? std::move(*parts.supportedLocales)
                                               : ProductCopy::supportedLocales()),
      copy_(makeCopy_("en")) {
  appPreferences_ = std::make_unique<AppPreferences>(defaults_, supportedLocales_);
  // The suppression flag is read once, at construction; startApplication later combines it with
  // recoveryWasPendingAtLaunch_.
  automaticActivationSuppressedAtLaunch_ = appPreferences_->consumeAutomaticActivationSuppression();
  buildTelemetry(parts);
  preferences_ = std::make_shared<DisplayPreferences>(defaults_, catalog_);
  // The event callback forwards every DisplayEvent to telemetry_, which is why buildTelemetry has
  // to run before the controller is made.
  controller_ = std::make_unique<DisplayController>(
      parts.backend, defaults_, preferences_, catalog_, std::move(parts.debounce),
      [this](const DisplayEvent& event) { telemetry_->record(event); });
  lifecycle_ = std::make_unique<AppLifecycle>(*controller_, *preferences_);

  language_ = appPreferences_->language();
  appearance_ = appPreferences_->appearance();
  autoActivateOnLaunch_ = appPreferences_->autoActivateOnLaunch();
  autoActivateOnRemoteConnection_ = appPreferences_->autoActivateOnRemoteConnection();
  const std::string storedSection = appPreferences_->settingsSection();
  // A stored string that names no SettingsSection falls back to ipad, and the check below then
  // writes "ipad" back, so the stored value is valid from here on.
  settingsSection_ = fromRawValue<SettingsSection>(storedSection).value_or(SettingsSection::ipad);
  if (storedSection != rawValue(settingsSection_)) {
    appPreferences_->setSettingsSection(std::string(rawValue(settingsSection_)));
  }
  copy_ = makeCopy_(resolvedLocale());
  loginItem_ = std::make_unique<LoginItemController>(loginItemService_);
  setupComplete_ = preferences_->isOnboardingComplete();
  // Seeded so that the first controller signal emits displayStateChanged only if the on state
  // really differs from the state at construction.
  lastDisplayIsOn_ = displayIsOn();

  // Everything the status menu and the windows derive from the controller arrives as one signal.
  const auto controllerChanged = [this] {
    if (displayIsOn() != lastDisplayIsOn_) {
      lastDisplayIsOn_ = displayIsOn();
      emit displayStateChanged();
    }
    emit presentationChanged();
    if (observingProblems_) {
      scheduleProblemLook();
    }
  };
  for (const auto signal :
       {&DisplayController::operationGenerationChanged, &DisplayController::selectedSelectionChanged,
        &DisplayController::statusChanged, &DisplayController::failureChanged,
        &DisplayController::errorMessageChanged, &DisplayController::phaseChanged,
        &DisplayController::isBusyChanged, &DisplayController::maintenanceInhibitedChanged,
        &DisplayController::requiresCleanupChanged}) {
    connect(controller_.get(), signal, this, controllerChanged);
  }
  // copyChanged and quitFailedChanged are forwarded as well, so a view needs only
  // presentationChanged for its texts and its quit-failure state.
  for (const auto signal : {&AppModel::copyChanged, &AppModel::quitFailedChanged}) {
    connect(this, signal, this, &AppModel::presentationChanged);
  }

  // Remote observation.
  remoteMonitorPlatform_ = std::move(parts.remoteMonitorPlatform);
  // Parts may inject the pause and the clock; otherwise the pause is waitUnlessStopped and the
  // clock is RemoteActivationPolicy's clock.
  remotePollWait_ = parts.remotePollWait ? std::move(parts.remotePollWait) : waitUnlessStopped;
  remoteClock_ =
      parts.remoteClock ? std::move(parts.remoteClock) : [] { return RemoteActivationPolicy::Clock::now(); };

  // Updates: the coordinator after the lifecycle, the service right after it.
  updateCoordinator_ = std::make_unique<UpdateCoordinator>(*lifecycle_, appPreferences_.get());
  // In UI preview the real UpdateService, with its updater factory and channel sources, is never
  // constructed.
  if (isUIPreview_) {
    updateService_ = std::make_unique<PreviewUpdateService>();
  } else {
    updateService_ = std::make_unique<UpdateService>(
        *updateCoordinator_, parts.updateInfo, std::move(parts.updaterFactory), parts.updateChannelSources);
  }
  updateSettings_ = std::make_unique<UpdateSettingsAdapter>(*updateService_);
  // Diagnostics.
  shortVersion_ = std::move(parts.shortVersion);
  bundleVersion_ = std::move(parts.bundleVersion);
}

AppModel::~AppModel() {
  // The running observation ends first: its loop and display action in flight must not touch the model.
  // A poll still running gives its result back (to be dropped) before the model is gone.
  stopRemoteObservation();
  if (remoteQueue_) {
    // The empty task works as a barrier because the queue is serial: sync returns only after every
    // task queued before it, including a running poll, has finished.
    remoteQueue_->sync([] {});
  }
  // Updates: the update service and its coordinator refer to the lifecycle; they go before it.
  updateSettings_.reset();
  updateService_.reset();
  updateCoordinator_.reset();
  // The lifecycle refers to the controller and the preferences; it goes first.
  lifecycle_.reset();
  controller_.reset();
}

std::string AppModel::resolvedLocale() const {
  // preferredLanguages_ is called on every resolution, so a later refreshLocale picks up a change
  // in the system languages.
  return language_.resolvedLocale(preferredLanguages_(), supportedLocales_);
}

void AppModel::setLanguage(const AppLanguage& language) {
  const bool changed = language != language_;
  language_ = language;
  appPreferences_->setLanguage(language);
  if (changed) {
    emit languageChanged();
  }
  // refreshLocale runs even when the choice is unchanged; it rebuilds the copy and emits
  // copyChanged only if the resolved locale differs.
  refreshLocale();
}

void AppModel::setAppearance(AppAppearance appearance) {
  const bool changed = appearance != appearance_;
  appearance_ = appearance;
  appPreferences_->setAppearance(appearance);
  if (changed) {
    emit appearanceChanged();
  }
}

void AppModel::setAutoActivateOnLaunch(bool enabled) {
  const bool changed = enabled != autoActivateOnLaunch_;
  autoActivateOnLaunch_ = enabled;
  appPreferences_->setAutoActivateOnLaunch(enabled);
  if (changed) {
    emit autoActivateOnLaunchChanged();
  }
  // The two automatic activations exclude each other. With remote activation on, enabling this one
  // calls setAutoActivateOnRemoteConnection(false), which finds enabled false and stops, so the
  // recursion is one level deep.
  if (enabled && autoActivateOnRemoteConnection_) {
    setAutoActivateOnRemoteConnection(false);
  }
}

void AppModel::setAutoActivateOnRemoteConnection(bool enabled) {
  const bool changed = enabled != autoActivateOnRemoteConnection_;
  autoActivateOnRemoteConnection_ = enabled;
  appPreferences_->setAutoActivateOnRemoteConnection(enabled);
  if (changed) {
    emit autoActivateOnRemoteConnectionChanged();
  }
  if (enabled && autoActivateOnLaunch_) {
    setAutoActivateOnLaunch(false);
  }
  // Only a real change restarts observation, and only once the lifecycle has started; before that,
  // startApplication starts it. When remote activation is turned off, the restart ends the current
  // run and returns before starting a new one.
  if (changed && lifecycle_->hasStarted()) {
    restartRemoteObservation(false, false);
  }
}

void AppModel::setSettingsSection(SettingsSection section) {
  const bool changed = section != settingsSection_;
  settingsSection_ = section;
  appPreferences_->setSettingsSection(std::string(rawValue(section)));
  if (changed) {
    emit settingsSectionChanged();
  }
}

void AppModel::setPreviewPage(const std::string& page) {
  if (page != previewPage_) {
    previewPage_ = page;
    emit previewPageChanged();
  }
}

void AppModel::setSetupError(bool value) {
  if (value != setupError_) {
    setupError_ = value;
    emit setupErrorChanged();
  }
}

void AppModel::setQuitFailed(bool value) {
  if (value != quitFailed_) {
    quitFailed_ = value;
    emit quitFailedChanged();
  }
}

void AppModel::setSetupComplete(bool value) {
  if (value != setupComplete_) {
    setupComplete_ = value;
    emit setupCompleteChanged();
  }
}

bool AppModel::displayIsOn() const {
  // The display counts as on whenever the controller reports a status, whatever its phase;
  // diagnosticsSnapshot additionally requires the active phase.
  return controller_->status().has_value();
}

bool AppModel::displayControlReleased() const {
  // Released means idle and inactive after a configurationChanged failure that allows a retry;
  // statusTint shows this as off rather than as a problem, and applyRemoteSnapshot does not
  // activate while released.
  return controller_->phase() == DisplayPhase::inactive && !controller_->isBusy() &&
         controller_->failure() == DisplayFailure{DisplayFailureReason::configurationChanged,
                                                  DisplayFailureDisposition::retryAllowed};
}

std::optional<DisplayActivationBlockReason> AppModel::blockReason() const {
  return DisplayActivationBlock::evaluate(
      controller_->isBusy(), displayIsOn(), controller_->requiresCleanup(),
      controller_->selectedSelection().has_value(), controller_->maintenanceInhibited());
}

std::optional<std::string> AppModel::displayBlockMessage() const {
  const auto reason = blockReason();
  // Only maintenance and a missing profile have menu text; every other block reason, or none,
  // gives no message.
  if (reason == DisplayActivationBlockReason::maintenance) {
    return copy_.text("menu.blockedMaintenance");
  }
  if (reason == DisplayActivationBlockReason::missingProfile) {
    return copy_.text("menu.blockedProfile");
  }
  return std::nullopt;
}

std::string AppModel::languageName(const std::string& code) const {
  // German and English are named through the product copy in the current locale; any other code
  // uses its own native name, and a code QLocale cannot place, or one without a native name, is
  // returned unchanged.
  if (code == "de" || code == "en") {
    return copy_.text("language." + code);
  }
  const QLocale locale(QString::fromStdString(code));
  // QLocale falls back to "C" for a code it does not know.
  if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) {
    return code;
  }
  const auto name = locale.nativeLanguageName();
  return name.isEmpty() ? code : name.toStdString();
}

std::string AppModel::modelName(const std::optional<std::string>& id) const {
  // The model's name is looked up in the current copy locale, then in "en", then the raw id is
  // used; no id, or an id missing from the catalog, gives the "no selection" text.
  if (id) {
    for (const auto& model : catalog_.models) {
      if (model.id != *id) {
        continue;
      }
      if (const auto name = model.names.find(copy_.locale()); name != model.names.end()) {
        return name->second;
      }
      if (const auto name = model.names.find("en"); name != model.names.end()) {
        return name->second;
      }
      return model.id;
    }
  }
  return copy_.text("settings.noSelection");
}

QString AppModel::text(const QString& key) const {
  return QString::fromStdString(copy_.text(key.toStdString()));
}

QString AppModel::colorSchemeText() const {
  switch (appearance_) {
    case AppAppearance::dark:
      return "dark";
    case AppAppearance::light:
      return "light";
    case AppAppearance::system:
      break;
  }
  // The system appearance yields an empty string, which leaves the colour scheme to the view.
  return {};
}

void AppModel::refreshLocale() {
  const auto locale = resolvedLocale();
  if (locale == copy_.locale()) {
    return;
  }
  copy_ = makeCopy_(locale);
  emit copyChanged();
}

void AppModel::setWindowOpeners(std::function<void()> showSetup, std::function<void()> showSettings) {
  showSetup_ = std::move(showSetup);
  showSettings_ = std::move(showSettings);
}

QCoro::Task<void> AppModel::startApplication() {
  co_await lifecycle_->start();
  // The same suppression that can hold back activation at launch is handed to remote observation,
  // so a launch after a pending recovery or a consumed suppression flag starts with a policy built
  // to hold activation back.
  const bool suppress = recoveryWasPendingAtLaunch_ || automaticActivationSuppressedAtLaunch_;
  const bool enabled = autoActivateOnLaunch_ && !blockReason();
  co_await lifecycle_->activateOnStartupIfEligible(enabled, suppress);
  restartRemoteObservation(suppress, false);
}

QCoro::Task<void> AppModel::setDisplayEnabled(bool enabled) {
  // The manual intent is recorded before any early return, so the policy learns the choice even
  // when activation is refused because of a block, pending cleanup or a display that is already
  // on.
  remoteActivationPolicy_.manualIntent(enabled);
  if (enabled) {
    if (blockReason() || controller_->requiresCleanup() || displayIsOn()) {
      co_return;
    }
    setSettingsSection(SettingsSection::ipad);
    showSettings_();
    co_await lifecycle_->setDisplayEnabled(true);
  } else {
    co_await lifecycle_->setDisplayEnabled(false);
  }
  // The quit-failure flag is cleared only once no cleanup remains; otherwise the failed state
  // stays visible.
  if (!controller_->requiresCleanup()) {
    setQuitFailed(false);
  }
  presentDisplayProblemIfNeeded();
}

QCoro::Task<void> AppModel::restoreFromMenu() {
  // Restoring counts as a manual switch-off for the remote policy, recorded even when the
  // controller is busy and nothing else happens.
  remoteActivationPolicy_.manualIntent(false);
  if (controller_->isBusy()) {
    co_return;
  }
  co_await controller_->recover();
  if (!controller_->requiresCleanup()) {
    setQuitFailed(false);
  }
  presentDisplayProblemIfNeeded();
}

QCoro::Task<bool> AppModel::finishSetup(DisplaySelection selection) {
  // Any std::exception from the lifecycle marks the setup as failed and returns false; on success
  // the setup is marked complete and an earlier error is cleared.
  try {
    co_await lifecycle_->finishSetup(selection);
  } catch (const std::exception&) {
    setSetupError(true);
    co_return false;
  }
  setSetupComplete(true);
  setSetupError(false);
  co_return true;
}

void AppModel::requestQuit() {
  // Queued: a quit asked for from an open menu runs once the menu has closed.
  QMetaObject::invokeMethod(
      this, [this] { requestQuit_(); }, Qt::QueuedConnection);
}

void AppModel::openRelevantSettings() {
  const auto reason = blockReason();
  if (reason == DisplayActivationBlockReason::maintenance ||
      reason == DisplayActivationBlockReason::missingProfile) {
    setSettingsSection(SettingsSection::ipad);
  }
  showSettings_();
}

void AppModel::presentDisplayProblemIfNeeded() {
  // consume gets the operation generation with the phase, busy state, failure and message, and
  // returns true when there is a problem to present; the settings then open on the ipad section.
  if (displayProblemPresentation_.consume(controller_->operationGeneration(), controller_->phase(),
                                          controller_->isBusy(), controller_->failure(),
                                          controller_->errorMessage())) {
    setSettingsSection(SettingsSection::ipad);
    showSettings_();
  }
}

void AppModel::observeDisplayProblems() {
  observingProblems_ = true;
  presentDisplayProblemIfNeeded();
}

void AppModel::stopObservingDisplayProblems() {
  observingProblems_ = false;
}

void AppModel::scheduleProblemLook() {
  // Many controller signals within one turn of the event loop lead to a single look once they have
  // settled. The flag is cleared before the look, so a signal raised during it can schedule
  // another.
  if (problemLookScheduled_) {
    return;
  }
  problemLookScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    problemLookScheduled_ = false;
    if (observingProblems_) {
      presentDisplayProblemIfNeeded();
    }
  });
}

void AppModel::reopenApplication() {
  // Pending or running display work opens the ipad settings; otherwise a finished setup opens the
  // settings and an unfinished one opens the setup window.
  if (displayIsOn() || controller_->isBusy() || controller_->requiresCleanup()) {
    setSettingsSection(SettingsSection::ipad);
    showSettings_();
  } else if (setupComplete_) {
    showSettings_();
  } else {
    showSetup_();
  }
}

void AppModel::stopRemoteObservation() {
  // Bumping the generation first makes any applyRemoteSnapshot still on its way for the old run
  // fail its generation check; the exchange leaves no task behind, so a second stop ends nothing
  // further.
  ++remoteObservationGeneration_;
  if (const auto run = std::exchange(remoteActivationTask_, nullptr)) {
    run->end();
  }
}

void AppModel::restartRemoteObservation(bool suppressUntilDisconnect, bool preservingPolicy) {
  stopRemoteObservation();
  // A request to hold activation back always starts from a new policy, even when preserving was asked.
  if (!preservingPolicy || suppressUntilDisconnect) {
    remoteActivationPolicy_ = RemoteActivationPolicy(suppressUntilDisconnect);
  }
  // The snapshot is reset on every restart, even when observation does not start again, so no
  // stale connection state stays shown.
  setRemoteConnectionSnapshot(RemoteConnectionSnapshot::unknown());
  if (!autoActivateOnRemoteConnection_ || !lifecycle_->hasStarted() || isUIPreview_ ||
      remoteObservationSuspended_ || !remoteMonitorPlatform_) {
    return;
  }
  auto platform = remoteMonitorPlatform_();
  // The platform factory may produce nothing, in which case no run starts and the snapshot stays
  // unknown.
  if (!platform) {
    return;
  }
  if (!remoteQueue_) {
    // The queue is made once and reused by every later run; the destructor's sync relies on it
    // being this one serial queue.
    remoteQueue_ =
        std::make_shared<platform::SerialQueue>(std::string(platform::applicationIdentifier()) + ".remote");
  }
  remoteActivationTask_ = std::make_shared<RemoteObservationRun>(
      remoteObservationGeneration_, std::make_shared<RemoteConnectionMonitor>(std::move(*platform)),
      remoteQueue_);
  // The returned task is not awaited: the loop runs on its own and keeps the run alive through its
  // own shared_ptr after remoteActivationTask_ has been cleared.
  pollRemoteConnections(remoteActivationTask_);
}

// Remote observation.

// Runs until its run ends. The poll runs on the worker queue; everything else here on the main thread.
// Once the run has ended nothing of the model is touched: the model may be gone by then. Each awaited
// task is a named local: g++ 12 destroys temporaries of a co_await expression twice when they own
// memory, so nothing that owns memory is made inside the expression itself.
QCoro::Task<void> AppModel::pollRemoteConnections(std::shared_ptr<RemoteObservationRun> run) {
  // A const view of the same run, handed to applyRemoteSnapshot so that it can check the run's end
  // and generation.
  const std::shared_ptr<const RemoteObservationRun> current = run;
  while (!run->ended()) {
    // Starting from unknown means a poll that throws still yields a snapshot, which is applied to
    // the policy as unknown.
    RemoteConnectionSnapshot snapshot = RemoteConnectionSnapshot::unknown();
    try {
      // The monitor and the stop token are captured by value, so the worker's task needs neither
      // the run nor the model.
      auto poll = onQueue(run->queue(), [monitor = run->monitor(), stop = run->stopToken()] {
        return monitor->snapshot(stop);
      });
      snapshot = co_await std::move(poll);
    } catch (const std::exception&) {
      // The monitor answers every failure with unknown parts; anything else it meets is unknown too.
    }
    // Each suspension can outlast the run, so the ended check follows every await before anything
    // of the model is used.
    if (run->ended()) {
      co_return;
    }
    auto handling = applyRemoteSnapshot(std::move(snapshot), current);
    co_await std::move(handling);
    if (run->ended()) {
      co_return;
    }
    // A pause that throws ends the loop rather than letting it poll again without a delay.
    try {
      auto pause = remotePollWait_(remotePollInterval, run->stopToken());
      co_await std::move(pause);
    } catch (const std::exception&) {
      co_return;
    }
  }
}

QCoro::Task<void> AppModel::applyRemoteSnapshot(RemoteConnectionSnapshot snapshot,
                                                std::shared_ptr<const RemoteObservationRun> run) {
  // Nothing happens for an ended or outdated run, while observation is suspended, or once remote
  // activation has been turned off.
  if (run->ended() || run->generation() != remoteObservationGeneration_ || remoteObservationSuspended_ ||
      !autoActivateOnRemoteConnection_) {
    co_return;
  }
  setRemoteConnectionSnapshot(snapshot);
  // canActivate asks whether activating is possible at all; actionsAllowed asks whether the
  // controller may act right now. The policy weighs both with the snapshot, the on state and the
  // clock.
  const bool canActivate = setupComplete_ && !blockReason() && !displayControlReleased();
  const bool actionsAllowed =
      !controller_->isBusy() && !controller_->requiresCleanup() && !controller_->maintenanceInhibited();
  const auto action =
      remoteActivationPolicy_.action(snapshot, displayIsOn(), canActivate, remoteClock_(), actionsAllowed);
  if (!action) {
    co_return;
  }
  // Both branches give a task that yields whether the switch succeeded.
  auto switching = *action == RemoteActivationPolicy::Action::activate ? lifecycle_->setDisplayEnabled(true)
                                                                       : controller_->stop();
  const bool succeeded = co_await std::move(switching);
  // An outcome that arrives after its run ended belongs to no policy and shows nothing.
  if (run->ended()) {
    co_return;
  }
  // The policy learns the outcome of its own action; a controller error opens the settings so that
  // it is seen.
  remoteActivationPolicy_.completed(*action, succeeded);
  if (controller_->errorMessage()) {
    showSettings_();
  }
}

void AppModel::setRemoteConnectionSnapshot(const RemoteConnectionSnapshot& snapshot) {
  if (snapshot != remoteConnectionSnapshot_) {
    remoteConnectionSnapshot_ = snapshot;
    emit remoteConnectionSnapshotChanged();
  }
}

// Diagnostics.

void AppModel::setDiagnosticMessageKey(const std::optional<std::string>& key) {
  if (key != diagnosticMessageKey_) {
    diagnosticMessageKey_ = key;
    emit diagnosticMessageKeyChanged();
  }
}

void AppModel::setExportingDiagnostics(bool value) {
  if (value != exportingDiagnostics_) {
    exportingDiagnostics_ = value;
    emit exportingDiagnosticsChanged();
  }
}

DiagnosticsSnapshot AppModel::diagnosticsSnapshot() const {
  const auto selection = controller_->selectedSelection();
  std::optional<DiagnosticErrorCode> error;
  // Pending cleanup takes precedence over an error message when the diagnostic error code is
  // chosen.
  if (controller_->requiresCleanup()) {
    error = DiagnosticErrorCode::restoreFailed;
  } else if (controller_->errorMessage()) {
    error = DiagnosticErrorCode::displayOperationFailed;
  }
  std::optional<std::string> size;
  if (selection) {
    size = std::string(rawValue(selection->size));
  }
  // Missing versions read "unknown"; the active flag needs both a status and the active phase.
  return DiagnosticsSnapshot(
      shortVersion_.value_or("unknown"), bundleVersion_.value_or("unknown"),
      selection ? std::optional(selection->modelID) : std::nullopt, size,
      controller_->status().has_value() && controller_->phase() == DisplayPhase::active, error, std::nullopt,
      [this] { return catalog_; });
}

void AppModel::exportDiagnostics() {
  // The flag goes up when the panel opens, so that a second click cannot open a second panel.
  if (exportingDiagnostics_) {
    return;
  }
  setExportingDiagnostics(true);
  const SavePanelRequest request{copy_.text("help.exportDiagnostics"),
                                 catalog_.metadata.publicName + "-diagnostics"};
  // The QPointer drops the callback if the model is gone before the panel answers. A cancelled
  // panel or an empty path sets no message and only lowers the flag.
  savePanel_(request, [model = QPointer<AppModel>(this)](std::optional<std::filesystem::path> folder) {
    if (!model) {
      return;
    }
    if (folder && !folder->empty()) {
      try {
        DiagnosticsExporter(model->diagnosticsSnapshot()).exportTo(*folder);
        model->setDiagnosticMessageKey("help.exported");
      } catch (const std::exception&) {
        model->setDiagnosticMessageKey("help.exportFailed");
      }
    }
    model->setExportingDiagnostics(false);
  });
}

// Both a failure to serialise the snapshot and a pasteboard that refuses the text show the
// export-failed message.
void AppModel::copyDiagnostics() {
  std::string text;
  try {
    text = diagnosticsSnapshot().json();
  } catch (const std::exception&) {
    setDiagnosticMessageKey("help.exportFailed");
    return;
  }
  setDiagnosticMessageKey(pasteboard_(text) ? "help.copied" : "help.exportFailed");
}

// iPad settings.

namespace {

// Linear search returning the first model with that id, or nullptr when none has it.
const IPadModel* catalogModel(const ProductCatalog& catalog, const std::string& id) {
  for (const auto& model : catalog.models) {
    if (model.id == id) {
      return &model;
    }
  }
  return nullptr;
}

const IPadGeometry* catalogGeometry(const ProductCatalog& catalog, const std::string& id) {
  for (const auto& geometry : catalog.geometries) {
    if (geometry.id == id) {
      return &geometry;
    }
  }
  return nullptr;
}

}  // namespace

double AppModel::aspectRatio(const std::optional<std::string>& modelID) const {
  constexpr double fallback = 4.0 / 3.0;
  const IPadModel* model = modelID ? catalogModel(catalog_, *modelID) : nullptr;
  const IPadGeometry* geometry = model ? catalogGeometry(catalog_, model->geometryID) : nullptr;
  // Example: a 2048 by 1536 geometry gives 1.333...; a missing model or geometry, or a zero side,
  // gives 4/3 and so never divides by zero.
  if (!geometry || geometry->nativeWidth == 0 || geometry->nativeHeight == 0) {
    return fallback;
  }
  return static_cast<double>(geometry->nativeWidth) / static_cast<double>(geometry->nativeHeight);
}

std::optional<DisplayMode> AppModel::mode(const std::string& modelID, DisplaySize size) const {
  // An unknown model or geometry gives no mode.
  const IPadModel* model = catalogModel(catalog_, modelID);
  const IPadGeometry* geometry = model ? catalogGeometry(catalog_, model->geometryID) : nullptr;
  if (!geometry) {
    return std::nullopt;
  }
  try {
    return DisplayConfiguration::make(*geometry, size, catalog_.metadata.publicName).selectedMode();
  } catch (const DisplayConfigurationError&) {
    // A geometry from which no valid modes follow has no caption; the page shows the sizes without.
    return std::nullopt;
  }
}

StatusTint AppModel::statusTint() const {
  const auto& controller = *controller_;
  // Released by a change from outside: nothing is wrong with the application's own display.
  if (displayControlReleased()) {
    return StatusTint::off;
  }
  if (controller.requiresCleanup() || controller.errorMessage()) {
    return StatusTint::problem;
  }
  if (controller.isBusy()) {
    return StatusTint::busy;
  }
  return displayIsOn() ? StatusTint::on : StatusTint::off;
}

// Usage analytics.

void AppModel::buildTelemetry(Parts& parts) {
  // The configuration is kept only when a telemetry client is given; without one the service gets
  // no configuration.
  auto configuration = parts.telemetryClient ? std::move(parts.telemetryConfiguration) : std::nullopt;
  telemetry_ = std::make_unique<TelemetryService>(defaults_, std::move(configuration), catalog_,
                                                  std::move(parts.telemetryClient));
  connect(telemetry_.get(), &TelemetryService::isEnabledChanged, this,
          &AppModel::sharesAnonymousUsageDataChanged);
}

void AppModel::requestSharesAnonymousUsageData(bool enabled) {
  try {
    // A DefaultsError is logged and the change signal is emitted anyway, so views read the value
    // again after a choice that was not stored; other exceptions propagate to the caller.
    setSharesAnonymousUsageData(enabled);
  } catch (const platform::DefaultsError& error) {
    platform::appLogger("AppModel").error(std::string("usage data choice not stored: ") + error.what());
    emit sharesAnonymousUsageDataChanged();
  }
}

}  // namespace korvanite
