// The application model: its construction from the parts, the persisted settings, the plain observable
// state, the interface texts and usage analytics. The display actions are in AppModelDisplay.cpp.
#include "Sources/Korvanite/Program/Model/AppModel.h"

#include <QLocale>
#include <utility>

#include "Platform/Log/Logger.h"
#include "Sources/AppServices/Updates/PreviewUpdateService.h"
#include "Sources/DisplayCore/Model/RawValue.h"

namespace korvanite {

namespace {

// Keeps the system's order of interface languages; used as preferredLanguages_ when the parts give
// none.
std::vector<std::string> systemPreferredLanguages() {
  std::vector<std::string> result;
  for (const auto& language : QLocale::system().uiLanguages()) {
    result.push_back(language.toStdString());
  }
  return result;
}

// A model built without a desktop: nothing leaves the application.
class ClosedDesktop : public platform::DesktopOpener {
 protected:
  // Every address and folder reports false at once, so callers of the model's desktop() always get
  // an answer.
  void launchAddress(const platform::URL&, Reported reported) override { reported(false); }
  void launchFolder(const std::filesystem::path&, Reported reported) override { reported(false); }
};

}  // namespace

// Members are built in declaration order, so copy_ is built last among these and resolvedLocale()
// can read language_, preferredLanguages_ and supportedLocales_. The preview forces
// recoveryWasPendingAtLaunch_ and needsInstallHint_ to false whatever the parts say.
AppModel::AppModel(Parts parts, QObject* parent)
    : QObject(parent),
      isUIPreview_(parts.isUIPreview),
      environment_(parts.environment),
      defaults_(*parts.defaults),
      previewBackend_(std::move(parts.previewBackend)),
      loginItemService_(std::move(parts.loginItemService)),
      desktop_(parts.desktop ? std::move(parts.desktop) : std::make_shared<ClosedDesktop>()),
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
      shortVersion_(std::move(parts.shortVersion)),
      bundleVersion_(std::move(parts.bundleVersion)),
      appPreferences_(std::make_unique<AppPreferences>(defaults_, supportedLocales_)),
      language_(appPreferences_->language()),
      // The texts are read once, in the language the settings and the system choose.
      copy_(makeCopy_(resolvedLocale())) {
  // Read once here; later calls go through automaticActivationSuppressedAtLaunch().
  automaticActivationSuppressedAtLaunch_ = appPreferences_->consumeAutomaticActivationSuppression();
  // Telemetry comes before the controller because the controller's event callback below records
  // into telemetry_.
  buildTelemetry(parts);
  preferences_ = std::make_shared<DisplayPreferences>(defaults_, catalog_);
  controller_ = std::make_unique<DisplayController>(
      parts.backend, defaults_, preferences_, catalog_, std::move(parts.debounce),
      [this](const DisplayEvent& event) { telemetry_->record(event); });
  // The lifecycle holds references to the controller and preferences, so both must already exist.
  lifecycle_ = std::make_unique<AppLifecycle>(*controller_, *preferences_);

  appearance_ = appPreferences_->appearance();
  autoActivateOnLaunch_ = appPreferences_->autoActivateOnLaunch();
  autoActivateOnRemoteConnection_ = appPreferences_->autoActivateOnRemoteConnection();
  const std::string storedSection = appPreferences_->settingsSection();
  // An unknown or empty stored section falls back to ipad. The corrected raw value is then written
  // back, and that write can throw DefaultsError out of the constructor.
  settingsSection_ = fromRawValue<SettingsSection>(storedSection).value_or(SettingsSection::ipad);
  if (storedSection != rawValue(settingsSection_)) {
    appPreferences_->setSettingsSection(std::string(rawValue(settingsSection_)));
  }
  // Built after copy_ so that the application's translations start with the texts just read.
  translation_ = std::make_unique<InterfaceTranslation>(copy_);
  loginItem_ = std::make_unique<LoginItemController>(loginItemService_);
  setupComplete_ = preferences_->isOnboardingComplete();
  // Seeded here so that the first statusChanged emits displayStateChanged only when on/off really
  // flips.
  lastDisplayIsOn_ = displayIsOn();

  // statusChanged also fires for status changes that leave on/off as it was; the comparison drops
  // those.
  connect(controller_.get(), &DisplayController::statusChanged, this, [this] {
    if (displayIsOn() != lastDisplayIsOn_) {
      lastDisplayIsOn_ = displayIsOn();
      emit displayStateChanged();
    }
  });
  // What a settled problem is told by; see presentDisplayProblemIfNeeded.
  for (const auto signal : {&DisplayController::operationGenerationChanged, &DisplayController::phaseChanged,
                            &DisplayController::isBusyChanged, &DisplayController::failureChanged,
                            &DisplayController::errorMessageChanged}) {
    // All five signals funnel into one scheduled look, and only while observeDisplayProblems is in
    // force.
    connect(controller_.get(), signal, this, [this] {
      if (observingProblems_) {
        scheduleProblemLook();
      }
    });
  }

  // The conditions read the model's state at each call rather than a snapshot. The observation is
  // reset first in the destructor, so they never run against a half-destroyed model.
  remoteObservation_ = std::make_unique<RemoteObservation>(
      std::move(parts.remoteObservation), isUIPreview_, *controller_, *lifecycle_,
      RemoteObservation::Conditions{
          .switchedOn = [this] { return autoActivateOnRemoteConnection_; },
          .displayIsOn = [this] { return displayIsOn(); },
          .canActivate = [this] { return setupComplete_ && !blockReason() && !displayControlReleased(); },
          .showProblem = [this] { showSettings_(); }});

  // Updates: the coordinator after the lifecycle, the service right after it.
  updateCoordinator_ = std::make_unique<UpdateCoordinator>(*lifecycle_, appPreferences_.get());
  // The preview ignores parts.updateInfo, updaterFactory and updateChannelSources.
  if (isUIPreview_) {
    updateService_ = std::make_unique<PreviewUpdateService>();
  } else {
    updateService_ = std::make_unique<UpdateService>(
        *updateCoordinator_, parts.updateInfo, std::move(parts.updaterFactory), parts.updateChannelSources);
  }
  updateSettings_ = std::make_unique<UpdateSettingsAdapter>(*updateService_);
  diagnostics_ =
      std::make_unique<DiagnosticsExport>(*controller_, catalog_, copy_, shortVersion_, bundleVersion_);
}

// Explicit resets run before the implicit member destruction. The controller therefore goes while
// telemetry_ still exists, since its event callback records there.
AppModel::~AppModel() {
  // The running observation ends first: its loop and display action in flight must not touch the model.
  remoteObservation_.reset();
  diagnostics_.reset();
  // Updates: the update service and its coordinator refer to the lifecycle; they go before it.
  updateSettings_.reset();
  updateService_.reset();
  updateCoordinator_.reset();
  // The lifecycle refers to the controller and the preferences; it goes first.
  lifecycle_.reset();
  controller_.reset();
}

// Asks preferredLanguages_ anew on every call, so a refresh sees a changed system language.
std::string AppModel::resolvedLocale() const {
  return language_.resolvedLocale(preferredLanguages_(), supportedLocales_);
}

// Writes through even when unchanged. languageChanged follows the choice, but copyChanged follows
// only the resolved locale. For example, switching from system to explicit "en" while the system
// already resolves to "en" emits languageChanged and no copyChanged.
void AppModel::setLanguage(const AppLanguage& language) {
  const bool changed = language != language_;
  language_ = language;
  appPreferences_->setLanguage(language);
  if (changed) {
    emit languageChanged();
  }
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

// Launch and remote activation exclude each other. Turning this on while remote is on calls
// setAutoActivateOnRemoteConnection(false), which does not call back because it passes false.
void AppModel::setAutoActivateOnLaunch(bool enabled) {
  const bool changed = enabled != autoActivateOnLaunch_;
  autoActivateOnLaunch_ = enabled;
  appPreferences_->setAutoActivateOnLaunch(enabled);
  if (changed) {
    emit autoActivateOnLaunchChanged();
  }
  if (enabled && autoActivateOnRemoteConnection_) {
    setAutoActivateOnRemoteConnection(false);
  }
}

// Same mutual exclusion from the other side; the recursion ends after one step because the inner
// call gets false.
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
  // Only a real change restarts the observation, and only once the lifecycle has started.
  if (changed && lifecycle_->hasStarted()) {
    remoteObservation_->restart(false, false);
  }
}

// Stored as the section's raw value, the same form the constructor reads back.
void AppModel::setSettingsSection(SettingsSection section) {
  const bool changed = section != settingsSection_;
  settingsSection_ = section;
  appPreferences_->setSettingsSection(std::string(rawValue(section)));
  if (changed) {
    emit settingsSectionChanged();
  }
}

// Unlike the settings above, this and the next three setters are not persisted; they only notify
// on change.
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

// Other codes go through QLocale. "xx" maps to C and returns "xx"; a known language with an empty
// native name also returns the code.
std::string AppModel::languageName(const std::string& code) const {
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

QString AppModel::text(const QString& key) const {
  return QString::fromStdString(copy_.text(key.toStdString()));
}

// Any value other than dark or light leaves the switch and yields an empty string.
QString AppModel::colorSchemeText() const {
  switch (appearance_) {
    case AppAppearance::dark:
      return "dark";
    case AppAppearance::light:
      return "light";
    case AppAppearance::system:
      break;
  }
  return {};
}

// An unchanged resolved locale leaves copy_ and its translations untouched and emits nothing.
void AppModel::refreshLocale() {
  const auto locale = resolvedLocale();
  if (locale == copy_.locale()) {
    return;
  }
  copy_ = makeCopy_(locale);
  // The translations get the new texts before copyChanged, so windows that re-read on the signal
  // find them.
  translation_->setCopy(copy_);
  emit copyChanged();
}

// Replaces the no-op openers that the model starts with.
void AppModel::setWindowOpeners(std::function<void()> showSetup, std::function<void()> showSettings) {
  showSetup_ = std::move(showSetup);
  showSettings_ = std::move(showSettings);
}

// Usage analytics.

void AppModel::buildTelemetry(Parts& parts) {
  // Without a client the configuration is dropped, so the service gets none.
  auto configuration = parts.telemetryClient ? std::move(parts.telemetryConfiguration) : std::nullopt;
  telemetry_ = std::make_unique<TelemetryService>(defaults_, std::move(configuration), catalog_,
                                                  std::move(parts.telemetryClient));
  // Forwards the service's change as the notify signal of the sharesAnonymousUsageData property.
  connect(telemetry_.get(), &TelemetryService::isEnabledChanged, this,
          &AppModel::sharesAnonymousUsageDataChanged);
}

// A refused change leaves the stored choice as it was. Emitting the signal anyway makes a bound
// switch re-read it and flip back.
void AppModel::requestSharesAnonymousUsageData(bool enabled) {
  try {
    setSharesAnonymousUsageData(enabled);
  } catch (const platform::DefaultsError& error) {
    platform::appLogger("AppModel").error(std::string("usage data choice not stored: ") + error.what());
    emit sharesAnonymousUsageDataChanged();
  }
}

}  // namespace korvanite
