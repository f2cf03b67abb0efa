/*
 * Decides whether analytics may run, from the configured identifier, the runtime configuration and
 * the process environment, and picks test mode when it may.
 */
#include "Sources/AppServices/Analytics/TelemetryConfiguration.h"

#include "Platform/Foundation/UUID.h"

namespace korvanite {

namespace {

bool switchedOff(const std::map<std::string, std::string>& environment) {
  const auto equals = [&](const std::string& name, const std::string& value) {
    const auto entry = environment.find(name);
    return entry != environment.end() && entry->second == value;
  };
  const auto contains = [&](const std::string& name) { return environment.contains(name); };
  // XCODE_RUNNING_FOR_PREVIEWS and DO_NOT_TRACK count only with the value "1", so
  // DO_NOT_TRACK=true switches nothing off; the other three count when present, even empty.
  return equals("XCODE_RUNNING_FOR_PREVIEWS", "1") || contains("XCTestConfigurationFilePath") ||
         contains("XCTestBundlePath") || contains("KORVANITE_NO_ANALYTICS") || equals("DO_NOT_TRACK", "1");
}

}  // namespace

std::optional<TelemetryConfiguration> TelemetryConfiguration::make(
    const std::optional<std::string>& appID, const AppRuntimeConfiguration& runtime, bool isDebugBuild,
    const std::map<std::string, std::string>& processEnvironment) {
  if (!appID || !platform::UUID::parse(*appID) || runtime.isUIPreview() || switchedOff(processEnvironment)) {
    return std::nullopt;
  }
  // Example: a release build whose environment is preview still sends in test mode.
  return TelemetryConfiguration{*appID,
                                isDebugBuild || runtime.environment() != ReleaseEnvironment::production};
}

}  // namespace korvanite
