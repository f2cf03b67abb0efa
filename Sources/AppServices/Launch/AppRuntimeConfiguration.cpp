/*
 * Derives this run's environment, settings suite and storage name from the arguments, and decides
 * whether the real login item applies. Only the exact text "production" selects production. Any
 * other value, or none, gives preview.
 */
#include "Sources/AppServices/Launch/AppRuntimeConfiguration.h"

#include <algorithm>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/CodeSigning/CodeSignature.h"

namespace korvanite {

AppRuntimeConfiguration::AppRuntimeConfiguration(const std::vector<std::string>& arguments,
                                                 const std::optional<std::string>& buildEnvironment,
                                                 const std::string& previewID) {
  const std::string identifier(platform::applicationIdentifier());
  // Checked first, so even a production build started with the preview argument runs as a preview.
  if (std::find(arguments.begin(), arguments.end(), previewArgument) != arguments.end()) {
    // A fresh suite at every launch: an interface preview never sees settings of an earlier run.
    environment_ = ReleaseEnvironment::preview;
    isUIPreview_ = true;
    preferencesSuiteName_ = identifier + ".ui-preview." + previewID;
    storageIdentity_ = identifier + ".preview";
  } else if (buildEnvironment == "production") {
    environment_ = ReleaseEnvironment::production;
    // Production leaves the suite name unset.
    storageIdentity_ = identifier;
  } else {
    environment_ = ReleaseEnvironment::preview;
    preferencesSuiteName_ = identifier + ".preview";
    storageIdentity_ = identifier + ".preview";
  }
}

std::optional<std::filesystem::path> AppRuntimeConfiguration::recoveryDirectory(
    const std::filesystem::path& applicationSupport) const {
  // Otherwise, for example, a non-production run gets
  // "<applicationSupport>/<identifier>.preview/Recovery".
  if (isUIPreview_) {
    return std::nullopt;
  }
  return applicationSupport / storageIdentity_ / "Recovery";
}

bool AppRuntimeConfiguration::isCodeSignatureValid(const std::filesystem::path& bundle) {
  return platform::CodeSignature::isValid(bundle);
}

bool AppRuntimeConfiguration::usesRealLoginItem(const std::optional<std::string>& bundleIdentifier,
                                                const std::filesystem::path& bundle,
                                                const SignatureTest& isSignatureValid) const {
  if (isUIPreview_) {
    return false;
  }
  if (environment_ == ReleaseEnvironment::production) {
    return true;
  }
  // Outside production, all three must hold: the identifier is the application identifier plus
  // ".dev", the folder is the development install path, and the signature test passes.
  const std::string developmentIdentifier = std::string(platform::applicationIdentifier()) + ".dev";
  if (bundleIdentifier != developmentIdentifier) {
    return false;
  }
  // Normalising also maps forms such as "/opt/./Korvanite Dev.app" onto the install path.
  std::filesystem::path standardized = bundle.lexically_normal();
  if (!standardized.has_filename()) {
    standardized = standardized.parent_path();  // "/opt/Korvanite Dev.app/" names the same folder
  }
  if (standardized != std::filesystem::path(developmentInstallPath)) {
    return false;
  }
  // An empty test counts as an invalid signature instead of being called.
  return isSignatureValid && isSignatureValid(bundle);
}

}  // namespace korvanite
