#include "Sources/Korvanite/Program/Model/AppComposition.h"

#include <QProcessEnvironment>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Bundle/Bundle.h"
#include "Platform/Bundle/InfoPlist.h"
#include "Platform/Desktop/XdgDesktopOpener.h"
#include "Platform/Foundation/PrivateFolder.h"
#include "Platform/Foundation/StandardDirectories.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/LoginItem/AutostartEntry.h"
#include "Platform/Updates/Engine/ApplicationUpdater.h"
#include "Platform/Updates/Engine/ModuleUpdateArchiveTools.h"
#include "Product/BuildMetadata.h"
#include "Product/UpdateChannel.h"
#include "Sources/AppServices/Analytics/TelemetryConfiguration.h"
#include "Sources/AppServices/Analytics/TelemetryUploadClient.h"
#include "Sources/AppServices/Launch/AppRuntimeConfiguration.h"
#include "Sources/AppServices/Launch/InstallationLocationService.h"
#include "Sources/AppServices/LoginItem/LoginItemService.h"
#include "Sources/AppServices/LoginItem/PreviewLoginItemService.h"
#include "Sources/DisplayCore/Control/NativeDisplayBackend.h"

namespace korvanite {

namespace {

// Whether a journal was left behind: a session that did not end cleanly. Any doubt reads as no.
bool journalPresent(const std::filesystem::path& recoveryDirectory) {
  try {
    const auto folder = platform::PrivateFolder::openExisting(recoveryDirectory, {});
    return folder && folder->contains("recovery.json");
  } catch (const std::exception&) {
    return false;
  }
}

// The Info.plist of the application folder, read once for every part that needs it. Nothing without
// a folder or when the file cannot be read.
std::optional<platform::InfoPlist> readInfoPlist(const std::optional<platform::Bundle>& bundle) {
  if (!bundle) {
    return std::nullopt;
  }
  try {
    return platform::InfoPlist::read(bundle->path());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> infoPlistString(const std::optional<platform::InfoPlist>& plist,
                                           const std::string& key) {
  return plist ? plist->string(key) : std::nullopt;
}

std::map<std::string, std::string> processEnvironment() {
  std::map<std::string, std::string> result;
  const auto environment = QProcessEnvironment::systemEnvironment();
  for (const auto& name : environment.keys()) {
    result[name.toStdString()] = environment.value(name).toStdString();
  }
  return result;
}

}  // namespace

AppModel::Parts AppComposition::parts(const std::vector<std::string>& arguments,
                                      std::shared_ptr<AppModel*> runningModel,
                                      UpdateWindowsMaker updateWindows,
                                      std::function<void()> terminationPrepared) {
  const auto bundle = platform::Bundle::main();
  const auto plist = readInfoPlist(bundle);
  // Without a readable Info.plist the run is a preview build.
  const AppRuntimeConfiguration configuration(arguments, infoPlistString(plist, "KorvaniteBuildEnvironment"),
                                              platform::UUID::random().text());

  AppModel::Parts parts;
  parts.isUIPreview = configuration.isUIPreview();
  parts.environment = configuration.environment();
  parts.catalog = ProductCatalog::load();
  // The one desktop every link and folder goes to, the interface preview's included.
  parts.desktop = std::make_shared<platform::XdgDesktopOpener>();

  if (configuration.isUIPreview()) {
    // A new suite at every launch: its settings live in memory, so two previews never meet.
    static const auto previewDefaults = platform::UserDefaults::inMemory();
    parts.defaults = previewDefaults.get();
    parts.previewBackend = std::make_shared<FakeBackend>();
    parts.backend = parts.previewBackend;
    parts.loginItemService = std::make_shared<PreviewLoginItemService>();
    parts.loginIsSimulated = true;
    parts.recoveryWasPendingAtLaunch = false;
  } else {
    parts.defaults = configuration.preferencesSuiteName()
                         ? &platform::UserDefaults::suite(*configuration.preferencesSuiteName())
                         : &platform::UserDefaults::standard();
    const auto support = platform::applicationSupportDirectory();
    if (!support) {
      throw std::runtime_error("Neither XDG_DATA_HOME nor a home folder is known.");
    }
    const auto recovery = configuration.recoveryDirectory(*support).value();
    parts.recoveryWasPendingAtLaunch = journalPresent(recovery);
    NativeDisplayBackend::Hooks hooks;
    hooks.terminationPrepared = std::move(terminationPrepared);
    parts.backend = std::make_shared<NativeDisplayBackend>(std::nullopt, false, recovery, std::move(hooks));
    const std::filesystem::path bundlePath = bundle ? bundle->path() : std::filesystem::path();
    if (configuration.usesRealLoginItem(std::string(platform::applicationIdentifier()), bundlePath)) {
      parts.loginItemService = std::make_shared<LoginItemService>(
          platform::AutostartEntry::forRunningProgram(parts.catalog.metadata.publicName), parts.desktop);
      parts.loginIsSimulated = false;
    } else {
      parts.loginItemService = std::make_shared<PreviewLoginItemService>();
      parts.loginIsSimulated = true;
    }
    try {
      parts.needsInstallHint = bundle && InstallationLocationService().needsInstallHint(bundle->path());
    } catch (const std::exception&) {
      parts.needsInstallHint = false;
    }
  }
  if (bundle) {
    if (const auto metadata = BuildMetadata::load(*bundle)) {
      parts.supportEmail = metadata->supportEmail;
    }
  }
  // Remote observation: this system's detection sources, for the user the application runs as.
  parts.remoteObservation.monitorPlatform = RemoteMonitorPlatform::live;
  // Updates: the update configuration of the Info.plist. A missing or unreadable one leaves it empty,
  // and the update service then stays unavailable.
  if (bundle && !configuration.isUIPreview()) {
    if (plist) {
      parts.updateInfo = *plist;
    }
    // The engine of this application; it relaunches with the same arguments after the normal quit.
    if (runningModel) {
      platform::ApplicationUpdaterOptions options{.application = *bundle,
                                                  .arguments = {},
                                                  .quitApplication = {},
                                                  .transport = {},
                                                  .channels = {},
                                                  .windows = std::move(updateWindows)};
      options.info = plist;
      // Signature check and unpacking from the application folder's module, loaded only to install.
      options.archiveTools = std::make_shared<platform::ModuleUpdateArchiveTools>(
          bundle->builtInPlugInsPath() / platform::updateArchiveModuleFileName);
      if (!arguments.empty()) {
        options.arguments.assign(arguments.begin() + 1, arguments.end());
      }
      options.quitApplication = [runningModel] {
        if (*runningModel) {
          (*runningModel)->requestQuit();
        }
      };
      // The product's channels, read anew for every engine.
      options.channels = [] {
        platform::UpdateChannelTable table;
        for (const auto& [channel, url] : UpdateChannel::feedURLs()) {
          table.feeds.emplace(std::string(channel.rawValue()), url.text());
        }
        for (const auto& [channel, key] : UpdateChannel::publicKeys()) {
          table.keys.emplace(std::string(channel.rawValue()), key);
        }
        return table;
      };
      parts.updaterFactory = platform::makeApplicationUpdaterFactory(std::move(options));
    }
  }
  // Diagnostics: version and build as the Info.plist states them; a missing or unreadable one gives none.
  parts.shortVersion = infoPlistString(plist, "CFBundleShortVersionString");
  parts.bundleVersion = infoPlistString(plist, "CFBundleVersion");
  // Usage analytics.
  parts.telemetryConfiguration = TelemetryConfiguration::make(
      infoPlistString(plist, "KorvaniteAnalyticsAppID"), configuration, false, processEnvironment());
  platform::AnalyticsHost host;
  host.defaults = parts.defaults;
  host.appVersion = infoPlistString(plist, "CFBundleShortVersionString").value_or("unknown");
  parts.telemetryClient = std::make_shared<TelemetryUploadClient>(
      platform::UrlSessionConfiguration::ephemeral(), std::move(host));
  return parts;
}

}  // namespace korvanite
