#include "Product/ReleaseManifest.h"

namespace korvanite {

using platform::URL;
using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

ReleaseDownload ReleaseDownload::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  return {reader.required<URL>("url"), reader.required<std::string>("sha256"),
          reader.required<std::uint64_t>("bytes")};
}

Json ReleaseDownload::toJson() const {
  return ObjectWriter().set("url", url).set("sha256", sha256).set("bytes", bytes).take();
}

ReleaseManifest ReleaseManifest::decode(std::string_view bytes) {
  return platform::json::decodeText<ReleaseManifest>(bytes);
}

BuildMetadata ReleaseManifest::buildMetadata() const {
  BuildMetadata metadata;
  metadata.environment = environment;
  metadata.updateChannel = updateChannel;
  metadata.version = version;
  metadata.build = build;
  metadata.minimumSystemVersion = minimumSystemVersion;
  metadata.verifiedSystems = verifiedSystems;
  metadata.architecture = architecture;
  metadata.appcastURL = appcastURL;
  metadata.updatePublicKey = updatePublicKey;
  metadata.supportEmail = supportEmail;
  metadata.legalApproved = legalApproved;
  return metadata;
}

ReleaseManifest ReleaseManifest::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  ReleaseManifest manifest;
  manifest.environment = reader.required<ReleaseEnvironment>("environment");
  manifest.updateChannel = reader.optional<UpdateChannel>("updateChannel");
  manifest.version = reader.required<std::string>("version");
  manifest.build = reader.required<std::string>("build");
  manifest.minimumSystemVersion = reader.required<std::string>("minimumSystemVersion");
  manifest.verifiedSystems = reader.required<std::vector<std::string>>("verifiedSystems");
  manifest.architecture = reader.required<std::string>("architecture");
  manifest.download = reader.optional<ReleaseDownload>("download");
  manifest.appcastURL = reader.optional<URL>("appcastURL");
  manifest.updatePublicKey = reader.optional<std::string>("updatePublicKey");
  manifest.supportEmail = reader.optional<std::string>("supportEmail");
  manifest.legalApproved = reader.required<bool>("legalApproved");
  return manifest;
}

Json ReleaseManifest::toJson() const {
  return ObjectWriter()
      .set("environment", environment)
      .setOptional("updateChannel", updateChannel)
      .set("version", version)
      .set("build", build)
      .set("minimumSystemVersion", minimumSystemVersion)
      .set("verifiedSystems", verifiedSystems)
      .set("architecture", architecture)
      .setOptional("download", download)
      .setOptional("appcastURL", appcastURL)
      .setOptional("updatePublicKey", updatePublicKey)
      .setOptional("supportEmail", supportEmail)
      .set("legalApproved", legalApproved)
      .take();
}

}  // namespace korvanite
