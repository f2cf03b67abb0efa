/*
 * Answers whether the application folder sits on a read-only volume, either by asking the volume's
 * mount flags or through an injected test.
 */
#include "Sources/AppServices/Launch/InstallationLocationService.h"

#include "Platform/Foundation/VolumeAttributes.h"

namespace korvanite {

InstallationLocationService::InstallationLocationService()
    : isReadOnly_([](const std::filesystem::path& bundle) { return platform::volumeIsReadOnly(bundle); }) {}

InstallationLocationService::InstallationLocationService(ReadOnlyTest isReadOnly)
    : isReadOnly_(std::move(isReadOnly)) {}

bool InstallationLocationService::needsInstallHint(const std::filesystem::path& bundle) const {
  // An empty injected test is reported as metadataUnavailable instead of being called.
  if (!isReadOnly_) {
    throw LocationError(LocationError::Case::metadataUnavailable);
  }
  return isReadOnly_(bundle);
}

}  // namespace korvanite
