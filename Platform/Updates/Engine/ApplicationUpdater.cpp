/*
 * Builds the factory for the application's engine. Each call reads the Info.plist (or uses the one
 * given) and fills UpdaterSetup from its bundle keys and the product's channels. It then picks the
 * defaults suite, gathers the services from the options and makes a StandardUpdater for the
 * delegate.
 */
#include "Platform/Updates/Engine/ApplicationUpdater.h"

#include <utility>

#include "Platform/Bundle/InfoPlist.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Updates/Engine/StandardUpdater.h"
#include "Platform/Updates/Engine/UpdaterInfoKeys.h"
#include "Platform/Updates/Install/RelaunchAfterExit.h"

namespace korvanite::platform {

namespace {

// The product data's channels; an unreadable table leaves them out, and only the Info.plist's own
// feed and key remain usable.
void readChannels(const std::function<UpdateChannelTable()>& channels, UpdaterSetup& setup) {
  // When no reader is given there are no channels, and the setup's maps stay empty.
  if (!channels) {
    return;
  }
  try {
    UpdateChannelTable table = channels();
    setup.channelFeeds = std::move(table.feeds);
    setup.channelKeys = std::move(table.keys);
  } catch (const std::exception& error) {
    // Only channels() can throw here, so clearing leaves both maps empty together. The failure is
    // logged and does not stop the engine from being created.
    setup.channelFeeds.clear();
    setup.channelKeys.clear();
    appLogger("SoftwareUpdate").error(std::string("updateChannelsUnreadable reason=") + error.what());
  }
}

UserDefaults& defaultsFor(const InfoPlist& info) {
  // The suite named under updaterinfo::defaultsDomain is used when present. A missing key, or a
  // suite that throws DefaultsError, falls back to the standard defaults.
  if (const std::optional<std::string> domain = info.string(updaterinfo::defaultsDomain)) {
    try {
      return UserDefaults::suite(*domain);
    } catch (const DefaultsError& error) {
      appLogger("SoftwareUpdate").error(std::string("updateDefaultsUnavailable reason=") + error.what());
    }
  }
  return UserDefaults::standard();
}

}  // namespace

SoftwareUpdaterFactory makeApplicationUpdaterFactory(ApplicationUpdaterOptions options) {
  // The options are moved into the factory once and read again for every engine it makes; the
  // Info.plist is read anew each time unless options.info holds one.
  return [options = std::move(options)](UpdaterDelegate& delegate) -> std::unique_ptr<SoftwareUpdater> {
    InfoPlist info;
    try {
      info = options.info ? *options.info : InfoPlist::read(options.application.path());
    } catch (const InfoPlistError& error) {
      // InfoPlistError is rethrown as UpdaterError, the failure documented for creating the
      // engine.
      throw UpdaterError(error.what());
    }
    UpdaterSetup setup;
    setup.applicationFolder = options.application.path();
    setup.applicationIdentifier = info.string("CFBundleIdentifier").value_or("");
    setup.runningBuild = info.string("CFBundleVersion").value_or("");
    // Without a short version string, the build number serves as the version. A missing
    // identifier, build or executable becomes an empty string.
    setup.runningVersion = info.string("CFBundleShortVersionString").value_or(setup.runningBuild);
    setup.executableName = info.string("CFBundleExecutable").value_or("");
    setup.infoFeedAddress = info.string(updaterinfo::feedAddress);
    setup.infoPublicKey = info.string(updaterinfo::publicKey);
    setup.builtInChannel = info.string("KorvaniteUpdateChannel");
    setup.arguments = options.arguments;
    readChannels(options.channels, setup);

    UpdaterServices services;
    services.defaults = &defaultsFor(info);
    services.clock = UpdateClock::system();
    // Without a windows maker, services.windows stays null.
    services.windows = options.windows ? options.windows() : nullptr;
    services.transport = options.transport;
    services.quitApplication = options.quitApplication;
    services.relaunchAfterExit = relaunchAfterExit;
    services.archiveTools = options.archiveTools;
    return std::make_unique<StandardUpdater>(delegate, std::move(setup), std::move(services));
  };
}

}  // namespace korvanite::platform
