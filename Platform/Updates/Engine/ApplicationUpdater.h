// The engine for the running application: reads what it needs from the application's Info.plist and
// the product data, keeps its settings in the defaults suite the Info.plist names, shows its windows
// in QML, and quits through the application's own quit path before the relaunch.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Bundle/InfoPlist.h"
#include "Platform/Updates/Archive/UpdateArchiveTools.h"
#include "Platform/Updates/Engine/SoftwareUpdater.h"
#include "Platform/Updates/Engine/UpdateTransport.h"
#include "Platform/Updates/Engine/UpdateWindows.h"

namespace korvanite::platform {

// The update channels the product offers, by channel name: each one's feed address and the Base64 text
// of its signature key.
struct UpdateChannelTable {
  std::map<std::string, std::string> feeds;
  std::map<std::string, std::string> keys;
};

struct ApplicationUpdaterOptions {
  // The running application's bundle (Bundle::main()).
  Bundle application;
  // The application's arguments without the program, given again to the relaunched application.
  std::vector<std::string> arguments;
  // The application's normal quit path; the relaunch follows once the process has ended.
  std::function<void()> quitApplication;
  // The network settings: the system's trusted authorities unless a test gives its own.
  TransportSettings transport;
  // Reads the product's update channels; asked anew for every engine. One that throws leaves every
  // channel out, and only the Info.plist's own feed and key remain usable. None: no channels.
  std::function<UpdateChannelTable()> channels = {};
  // Makes the engine's windows when the engine is created; they read their texts from the application's
  // translations. Without it the engine misses a part and cannot start.
  std::function<std::unique_ptr<UpdateWindows>()> windows = {};
  // The signature check and the unpacking of a downloaded update. Without them the engine misses a part
  // and cannot start.
  std::shared_ptr<const UpdateArchiveTools> archiveTools = {};
  // The application's Info.plist when the caller has read it already; otherwise the engine reads it
  // from the bundle when it is created.
  std::optional<InfoPlist> info = {};
};

// A factory that creates the engine, not started, for the delegate it is given. Creating fails with
// UpdaterError when the application's Info.plist cannot be read.
SoftwareUpdaterFactory makeApplicationUpdaterFactory(ApplicationUpdaterOptions options);

}  // namespace korvanite::platform
