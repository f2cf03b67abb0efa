// Whether usage analytics is possible in this process at all, and with which identifier: only with a
// valid analytics application identifier from the Info.plist, outside the interface preview and test
// runs, and when the environment does not ask for no tracking.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "Sources/AppServices/Launch/AppRuntimeConfiguration.h"

namespace korvanite {

struct TelemetryConfiguration {
  // A UUID in its text form, exactly as configured.
  std::string appID;
  // Signals are marked as test data.
  bool testMode = false;

  // Nothing when appID is absent or not a UUID, in the interface preview, or when one of the
  // switch-off variables is set: XCODE_RUNNING_FOR_PREVIEWS=1, XCTestConfigurationFilePath or
  // XCTestBundlePath (any value), KORVANITE_NO_ANALYTICS (any value), DO_NOT_TRACK=1. Test mode
  // holds for debug builds and whenever the release environment is not production.
  static std::optional<TelemetryConfiguration> make(
      const std::optional<std::string>& appID, const AppRuntimeConfiguration& runtime, bool isDebugBuild,
      const std::map<std::string, std::string>& processEnvironment);

  friend bool operator==(const TelemetryConfiguration&, const TelemetryConfiguration&) = default;
};

}  // namespace korvanite
