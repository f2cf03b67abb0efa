// The engine for the running application: reads what it needs from the application's Info.plist and
// the product data, keeps its settings in the defaults suite the Info.plist names, shows its windows
// in QML, and quits through the application's own quit path before the relaunch.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Updates/SoftwareUpdater.h"
#include "Platform/Updates/UpdateTransport.h"

namespace korvanite::platform {

struct ApplicationUpdaterOptions {
  // The running application's bundle (Bundle::main()).
  Bundle application;
  // The interface text for a key, from the product copy of the current language.
  std::function<std::string(const std::string& key)> text;
  // The application's arguments without the program, given again to the relaunched application.
  std::vector<std::string> arguments;
  // The application's normal quit path; the relaunch follows once the process has ended.
  std::function<void()> quitApplication;
  // The network settings: the system's trusted authorities unless a test gives its own.
  TransportSettings transport;
};

// A factory that creates the engine, not started, for the delegate it is given. Creating fails with
// UpdaterError when the application's Info.plist cannot be read.
SoftwareUpdaterFactory makeApplicationUpdaterFactory(ApplicationUpdaterOptions options);

}  // namespace korvanite::platform
