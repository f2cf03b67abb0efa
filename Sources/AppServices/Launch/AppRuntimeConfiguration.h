// How this run of the application is set up: whether it is an interface preview, which release
// environment applies, which settings suite it uses and under which name it keeps its private recovery
// files. Fixed at launch from the process arguments and the build environment of the Info.plist.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Product/ReleaseEnvironment.h"

namespace korvanite {

class AppRuntimeConfiguration {
 public:
  using SignatureTest = std::function<bool(const std::filesystem::path&)>;

  // The argument that starts the application as an interface preview with simulated services.
  static constexpr std::string_view previewArgument = "--preview-ui";
  // Where the signed development build must be installed to use the real login item.
  static constexpr std::string_view developmentInstallPath = "/opt/Korvanite Dev.app";

  // previewID: a fresh UUID in its standard text form, new at every launch.
  AppRuntimeConfiguration(const std::vector<std::string>& arguments,
                          const std::optional<std::string>& buildEnvironment, const std::string& previewID);

  ReleaseEnvironment environment() const { return environment_; }
  bool isUIPreview() const { return isUIPreview_; }
  const std::optional<std::string>& preferencesSuiteName() const { return preferencesSuiteName_; }
  const std::string& storageIdentity() const { return storageIdentity_; }

  // applicationSupport/<storageIdentity>/Recovery; nothing in an interface preview.
  std::optional<std::filesystem::path> recoveryDirectory(
      const std::filesystem::path& applicationSupport) const;

  // Whether the application folder carries a valid code signature; every failure reads as false.
  static bool isCodeSignatureValid(const std::filesystem::path& bundle);

  // Whether the desktop's real login item may be used rather than the in-memory one.
  bool usesRealLoginItem(
      const std::optional<std::string>& bundleIdentifier, const std::filesystem::path& bundle,
      const SignatureTest& isSignatureValid = &AppRuntimeConfiguration::isCodeSignatureValid) const;

 private:
  ReleaseEnvironment environment_ = ReleaseEnvironment::preview;
  bool isUIPreview_ = false;
  std::optional<std::string> preferencesSuiteName_;
  std::string storageIdentity_;
};

}  // namespace korvanite
