// The application's single model: it owns every service of the running application (the display
// controller and its lifecycle, the settings, the login item, the interface texts, remote observation and
// the diagnostics) and is the observable state the status menu and the windows read and change. Its actions
// switch the display for the user, restore it after a failure, complete the setup, quit, and present each
// display problem once by opening the settings on the iPad page. Main thread only.
//
// Observable properties notify only when their value changes, except the interface texts, which notify
// on every replacement. The persisted settings write through to the application preferences on every
// set. The two window openers are no-ops until the application installs its own.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Desktop/DesktopOpener.h"
#include "Product/ProductCatalog.h"
#include "Product/ProductCopy.h"
#include "Product/ReleaseEnvironment.h"
#include "Sources/AppServices/Analytics/TelemetryClient.h"
#include "Sources/AppServices/Analytics/TelemetryConfiguration.h"
#include "Sources/AppServices/Analytics/TelemetryService.h"
#include "Sources/AppServices/Lifecycle/AppLifecycle.h"
#include "Sources/AppServices/LoginItem/LoginItemController.h"
#include "Sources/AppServices/LoginItem/LoginItemManaging.h"
#include "Sources/AppServices/Preferences/AppAppearance.h"
#include "Sources/AppServices/Preferences/AppLanguage.h"
#include "Sources/AppServices/Preferences/AppPreferences.h"
#include "Sources/AppServices/Preview/FakeBackend.h"
#include "Sources/AppServices/Status/DisplayActivationBlockReason.h"
#include "Sources/AppServices/Status/DisplayProblemPresentation.h"
#include "Sources/AppServices/Support/SupportLinks.h"
#include "Sources/AppServices/Updates/AppUpdateServicing.h"
#include "Sources/AppServices/Updates/UpdateCoordinator.h"
#include "Sources/AppServices/Updates/UpdateService.h"
#include "Sources/AppServices/Updates/UpdateSettingsAdapter.h"
#include "Sources/DisplayCore/Control/DisplayController.h"
#include "Sources/DisplayCore/Control/DisplayPreferences.h"
#include "Sources/Korvanite/Program/Model/DiagnosticsExport.h"
#include "Sources/Korvanite/Program/Model/InterfaceTranslation.h"
#include "Sources/Korvanite/Program/Model/RemoteObservation.h"
#include "Sources/Korvanite/Program/Model/SettingsSection.h"
#include "Sources/Korvanite/Program/Model/StatusTint.h"

namespace korvanite {

class AppModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool displayIsOn READ displayIsOn NOTIFY displayStateChanged)
  Q_PROPERTY(bool quitFailed READ quitFailed NOTIFY quitFailedChanged)
  Q_PROPERTY(bool setupComplete READ setupComplete NOTIFY setupCompleteChanged)
  Q_PROPERTY(bool setupError READ setupError NOTIFY setupErrorChanged)
  Q_PROPERTY(QString previewPage READ previewPageText WRITE setPreviewPageText NOTIFY previewPageChanged)
  // For the windows' surface.
  Q_PROPERTY(QString publicName READ publicNameText CONSTANT)
  Q_PROPERTY(bool needsInstallHint READ needsInstallHint CONSTANT)
  Q_PROPERTY(QString locale READ localeText NOTIFY copyChanged)
  // "dark", "light", or empty to follow the desktop.
  Q_PROPERTY(QString colorScheme READ colorSchemeText NOTIFY appearanceChanged)
  Q_PROPERTY(QString settingsSection READ settingsSectionText NOTIFY settingsSectionChanged)
  // Updates: the update service as the general settings page binds to it (UpdateSettingsAdapter).
  Q_PROPERTY(QObject* updateService READ updatesObject CONSTANT)
  // The diagnostics export and copy of the help page (DiagnosticsExport).
  Q_PROPERTY(QObject* diagnostics READ diagnosticsObject CONSTANT)
  // Usage analytics: the user's opt-in (a refused change shows the stored choice again), and whether
  // analytics is configured at all.
  Q_PROPERTY(bool sharesAnonymousUsageData READ sharesAnonymousUsageData WRITE requestSharesAnonymousUsageData
                 NOTIFY sharesAnonymousUsageDataChanged)
  Q_PROPERTY(bool telemetryAvailable READ telemetryAvailable CONSTANT)

 public:
  // What the model is built from. The application builds the real parts from its arguments (see
  // AppComposition); tests hand in a scripted backend and a store in memory.
  struct Parts {
    bool isUIPreview = false;
    ReleaseEnvironment environment = ReleaseEnvironment::preview;
    // Outlives the model.
    platform::UserDefaults* defaults = nullptr;
    std::shared_ptr<DisplayBackend> backend;
    // The simulated backend of the interface preview (also in backend), nothing otherwise.
    std::shared_ptr<FakeBackend> previewBackend;
    std::shared_ptr<LoginItemManaging> loginItemService;
    bool loginIsSimulated = true;
    // The desktop's programs that open the links of the windows; without it nothing is opened and every
    // link reports that it did not open.
    std::shared_ptr<platform::DesktopOpener> desktop;
    bool recoveryWasPendingAtLaunch = false;
    ProductCatalog catalog;
    std::optional<std::string> supportEmail;
    bool needsInstallHint = false;
    // The controller's wait before it reconciles after a screen change; empty for its own.
    DisplayController::Debounce debounce;
    // The system's preferred interface languages, most preferred first; read again at every locale
    // refresh.
    std::function<std::vector<std::string>()> preferredLanguages;
    // The interface texts of a locale and the locales that have texts; the product's own when empty.
    std::function<ProductCopy(const std::string&)> makeCopy;
    std::optional<std::vector<std::string>> supportedLocales;
    // Remote observation: the system it reads and the pace of its polls.
    RemoteObservation::Parts remoteObservation;
    // Updates. The application's Info.plist with the update configuration (empty without one), the
    // engine's factory (empty: this build has no engine, and updates are unavailable), and where the
    // channel choice is kept and the channel table read (the engine's settings suite and the product's
    // table when empty). Unused in the interface preview.
    platform::InfoPlist updateInfo;
    platform::SoftwareUpdaterFactory updaterFactory;
    UpdateService::ChannelSources updateChannelSources;
    // The application's version and build from its Info.plist, when it has them.
    std::optional<std::string> shortVersion;
    std::optional<std::string> bundleVersion;
    // Usage analytics: the configuration (none when analytics must stay off) and the client that sends
    // the signals. Without a client analytics stays unavailable whatever the configuration says.
    std::optional<TelemetryConfiguration> telemetryConfiguration;
    std::shared_ptr<TelemetryClient> telemetryClient;
  };

  // Throws the settings store's DefaultsError when a stored setting has to be corrected and cannot be.
  explicit AppModel(Parts parts, QObject* parent = nullptr);
  ~AppModel() override;

  // Services.
  DisplayController& controller() const { return *controller_; }
  DisplayPreferences& preferences() const { return *preferences_; }
  AppLifecycle& lifecycle() const { return *lifecycle_; }
  AppPreferences& appPreferences() const { return *appPreferences_; }
  LoginItemController& loginItem() const { return *loginItem_; }
  platform::DesktopOpener& desktop() const { return *desktop_; }
  const ProductCatalog& catalog() const { return catalog_; }
  const SupportLinks& supportLinks() const { return supportLinks_; }
  FakeBackend* previewBackend() const { return previewBackend_.get(); }
  RemoteObservation& remoteObservation() const { return *remoteObservation_; }
  DiagnosticsExport& diagnostics() const { return *diagnostics_; }

  // Fixed at construction.
  bool isUIPreview() const { return isUIPreview_; }
  ReleaseEnvironment environment() const { return environment_; }
  bool needsInstallHint() const { return needsInstallHint_; }
  bool loginIsSimulated() const { return loginIsSimulated_; }
  bool recoveryWasPendingAtLaunch() const { return recoveryWasPendingAtLaunch_; }
  bool automaticActivationSuppressedAtLaunch() const { return automaticActivationSuppressedAtLaunch_; }
  // The application's version and build from its Info.plist, when it has them.
  const std::optional<std::string>& shortVersion() const { return shortVersion_; }
  const std::optional<std::string>& bundleVersion() const { return bundleVersion_; }
  // The interface languages offered, in the product's order.
  const std::vector<std::string>& supportedLocales() const { return supportedLocales_; }

  // Observable state.
  const AppLanguage& language() const { return language_; }
  AppAppearance appearance() const { return appearance_; }
  bool autoActivateOnLaunch() const { return autoActivateOnLaunch_; }
  bool autoActivateOnRemoteConnection() const { return autoActivateOnRemoteConnection_; }
  SettingsSection settingsSection() const { return settingsSection_; }
  const std::string& previewPage() const { return previewPage_; }
  bool setupError() const { return setupError_; }
  bool quitFailed() const { return quitFailed_; }
  bool setupComplete() const { return setupComplete_; }
  const ProductCopy& copy() const { return copy_; }

  // The persisted settings; each writes through on every set and throws the store's DefaultsError.
  void setLanguage(const AppLanguage& language);
  void setAppearance(AppAppearance appearance);
  void setAutoActivateOnLaunch(bool enabled);
  void setAutoActivateOnRemoteConnection(bool enabled);
  void setSettingsSection(SettingsSection section);
  // Plain observable state.
  void setPreviewPage(const std::string& page);
  void setSetupError(bool value);
  void setQuitFailed(bool value);
  void setSetupComplete(bool value);

  // Derived.
  // The controller reports a mirror status.
  bool displayIsOn() const;
  // The arrangement was changed outside the application and the controller let go.
  bool displayControlReleased() const;
  std::optional<DisplayActivationBlockReason> blockReason() const;
  // Why switching on is not possible now, for the menu row and the iPad page; nothing when busy or free.
  std::optional<std::string> displayBlockMessage() const;
  // The name of a language in the interface: the product's own texts for "de" and "en", else the
  // language's own name, else the code.
  std::string languageName(const std::string& code) const;
  // A catalog model's name in the interface language, else in English, else its id;
  // "settings.noSelection" for an unknown or missing id.
  std::string modelName(const std::optional<std::string>& id) const;

  // The interface text of a key, for texts computed in C++ that the windows show. The windows read their
  // own texts with qsTrId (InterfaceTranslation), so that they follow every change of the language.
  QString text(const QString& key) const;
  // The settings shortcut of every window.
  Q_INVOKABLE void openSettingsWindow() { showSettings_(); }

  // Re-resolves the interface language; replaces the texts, and the application's translations with
  // them, only when the locale changed.
  void refreshLocale();

  // The window openers the application installs once it has launched.
  void setWindowOpeners(std::function<void()> showSetup, std::function<void()> showSettings);
  void showSetup() const { showSetup_(); }
  void showSettings() const { showSettings_(); }
  // Asks the application to quit, on a later turn of the main loop (after an open menu has closed).
  void setQuitRequester(std::function<void()> requestQuit) { requestQuit_ = std::move(requestQuit); }

  // Actions.
  // Starts the lifecycle, then switches on at launch when the user asked for it and nothing holds it back.
  QCoro::Task<void> startApplication();
  // The user's switch. On: only when nothing blocks, no cleanup is pending and the display is off; the
  // settings open on the iPad page first so that progress and result show there.
  QCoro::Task<void> setDisplayEnabled(bool enabled);
  // The restore or retry of the menu, the iPad page and the failure panel; ignored while busy.
  QCoro::Task<void> restoreFromMenu();
  // True when the setup was completed; a failure sets setupError instead.
  QCoro::Task<bool> finishSetup(DisplaySelection selection);
  void requestQuit();
  // Opens the settings; on the iPad page when a missing profile or maintenance blocks switching on.
  void openRelevantSettings();
  // Opens the settings on the iPad page when the controller's settled problem has not been shown yet.
  void presentDisplayProblemIfNeeded();
  // From now on, presents every new settled problem on the next turn of the main loop after a change
  // of the controller's state (several changes collapse into one look); looks once at once.
  void observeDisplayProblems();
  void stopObservingDisplayProblems();
  // The user started the running application again.
  void reopenApplication();

  // Updates.
  UpdateCoordinator& updateCoordinator() const { return *updateCoordinator_; }
  // The engine's service, or the inert one of the interface preview.
  AppUpdateServicing& updateService() const { return *updateService_; }
  bool automaticallyChecksForUpdates() const { return updateService_->automaticallyChecksForUpdates(); }
  // iPad settings.
  // The mode that the display configuration of the model's geometry selects for the size; nothing for
  // an unknown model or geometry or one that yields no valid modes.
  std::optional<DisplayMode> mode(const std::string& modelID, DisplaySize size) const;
  // The colour of the status dot beside the display switch.
  StatusTint statusTint() const;
  // Usage analytics.
  TelemetryService& telemetry() const { return *telemetry_; }
  bool telemetryAvailable() const { return telemetry_->isAvailable(); }
  bool sharesAnonymousUsageData() const { return telemetry_->isEnabled(); }
  // Throws the store's DefaultsError when the choice cannot be stored; then nothing changes.
  void setSharesAnonymousUsageData(bool enabled) { telemetry_->setEnabled(enabled); }
  // The windows' switch: a choice that cannot be stored is logged and the switch shows the stored one.
  void requestSharesAnonymousUsageData(bool enabled);

 signals:
  void displayStateChanged();
  void languageChanged();
  void appearanceChanged();
  void autoActivateOnLaunchChanged();
  void autoActivateOnRemoteConnectionChanged();
  void settingsSectionChanged();
  void previewPageChanged();
  void setupErrorChanged();
  void quitFailedChanged();
  void setupCompleteChanged();
  void copyChanged();
  // Usage analytics.
  void sharesAnonymousUsageDataChanged();

 private:
  QString previewPageText() const { return QString::fromStdString(previewPage_); }
  QString publicNameText() const { return QString::fromStdString(catalog_.metadata.publicName); }
  QString localeText() const { return QString::fromStdString(copy_.locale()); }
  QString colorSchemeText() const;
  QString settingsSectionText() const {
    const auto text = rawValue(settingsSection_);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }
  void setPreviewPageText(const QString& page) { setPreviewPage(page.toStdString()); }
  std::string resolvedLocale() const;
  void scheduleProblemLook();

  bool isUIPreview_;
  ReleaseEnvironment environment_;
  platform::UserDefaults& defaults_;
  std::shared_ptr<FakeBackend> previewBackend_;
  std::shared_ptr<LoginItemManaging> loginItemService_;
  std::shared_ptr<platform::DesktopOpener> desktop_;
  bool loginIsSimulated_;
  bool recoveryWasPendingAtLaunch_;
  bool needsInstallHint_;
  ProductCatalog catalog_;
  SupportLinks supportLinks_;
  std::function<std::vector<std::string>()> preferredLanguages_;
  std::function<ProductCopy(const std::string&)> makeCopy_;
  std::vector<std::string> supportedLocales_;
  std::optional<std::string> shortVersion_;
  std::optional<std::string> bundleVersion_;

  std::unique_ptr<AppPreferences> appPreferences_;
  bool automaticActivationSuppressedAtLaunch_ = false;
  std::shared_ptr<DisplayPreferences> preferences_;
  std::unique_ptr<DisplayController> controller_;
  std::unique_ptr<AppLifecycle> lifecycle_;
  std::unique_ptr<LoginItemController> loginItem_;

  AppLanguage language_ = AppLanguage::system();
  AppAppearance appearance_ = AppAppearance::system;
  bool autoActivateOnLaunch_ = false;
  bool autoActivateOnRemoteConnection_ = false;
  SettingsSection settingsSection_ = SettingsSection::ipad;
  std::string previewPage_ = "setup";
  bool setupError_ = false;
  bool quitFailed_ = false;
  bool setupComplete_ = false;
  ProductCopy copy_;
  // The application's translations of copy_ while the model lives.
  std::unique_ptr<InterfaceTranslation> translation_;

  DisplayProblemPresentation displayProblemPresentation_;
  bool observingProblems_ = false;
  bool problemLookScheduled_ = false;
  bool lastDisplayIsOn_ = false;

  std::function<void()> showSetup_ = [] {};
  std::function<void()> showSettings_ = [] {};
  std::function<void()> requestQuit_ = [] {};

  // Ended before the lifecycle and the controller it uses.
  std::unique_ptr<RemoteObservation> remoteObservation_;
  // Updates.
  QObject* updatesObject() const { return updateSettings_.get(); }
  std::unique_ptr<UpdateCoordinator> updateCoordinator_;
  std::unique_ptr<AppUpdateServicing> updateService_;
  std::unique_ptr<UpdateSettingsAdapter> updateSettings_;
  // Diagnostics.
  QObject* diagnosticsObject() const { return diagnostics_.get(); }
  std::unique_ptr<DiagnosticsExport> diagnostics_;
  // Usage analytics.
  void buildTelemetry(Parts& parts);
  std::unique_ptr<TelemetryService> telemetry_;
};

}  // namespace korvanite
