// Facts about the running build, shipped as the resource "BuildMetadata.json" of the application
// bundle (not of the product resource bundle).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/URL.h"
#include "Platform/Json/StrictJson.h"
#include "Product/ReleaseEnvironment.h"
#include "Product/UpdateChannel.h"

namespace korvanite {

namespace platform {
class Bundle;
}

struct BuildMetadata {
  ReleaseEnvironment environment = ReleaseEnvironment::preview;
  std::optional<UpdateChannel> updateChannel;
  std::string version;
  std::string build;
  std::string minimumSystemVersion;
  std::vector<std::string> verifiedSystems;
  std::string architecture;
  std::optional<platform::URL> appcastURL;
  std::optional<std::string> updatePublicKey;  // Base64 text
  std::optional<std::string> supportEmail;
  bool legalApproved = false;  // carried along; neither program acts on it

  // The build metadata among the resources of an application bundle; nothing when the resource is
  // missing, cannot be read or does not decode, because a build runs on without it.
  static std::optional<BuildMetadata> load(const platform::Bundle& applicationBundle);

  static BuildMetadata fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const;
  friend bool operator==(const BuildMetadata&, const BuildMetadata&) = default;
};

}  // namespace korvanite
