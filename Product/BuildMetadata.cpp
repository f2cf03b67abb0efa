/*
 * Reads the running build's metadata from the application bundle and converts it to and from JSON
 * field by field. load locates the resource, reads the whole file and decodes it through fromJson.
 * A missing resource, or any std::exception from reading or decoding, yields nothing instead of
 * stopping the build.
 */
#include "Product/BuildMetadata.h"

#include <exception>

#include "Platform/Bundle/Bundle.h"

namespace korvanite {

using platform::URL;
using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

std::optional<BuildMetadata> BuildMetadata::load(const platform::Bundle& applicationBundle) {
  const auto file = applicationBundle.pathForResource("BuildMetadata", "json");
  if (!file) {
    return std::nullopt;
  }
  try {
    return platform::json::decodeText<BuildMetadata>(platform::readFileContents(*file));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

BuildMetadata BuildMetadata::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  BuildMetadata metadata;
  // The four optional members are read with optional and every other key with required; the key
  // names are the ones toJson writes.
  metadata.environment = reader.required<ReleaseEnvironment>("environment");
  metadata.updateChannel = reader.optional<UpdateChannel>("updateChannel");
  metadata.version = reader.required<std::string>("version");
  metadata.build = reader.required<std::string>("build");
  metadata.minimumSystemVersion = reader.required<std::string>("minimumSystemVersion");
  metadata.verifiedSystems = reader.required<std::vector<std::string>>("verifiedSystems");
  metadata.architecture = reader.required<std::string>("architecture");
  metadata.appcastURL = reader.optional<URL>("appcastURL");
  metadata.updatePublicKey = reader.optional<std::string>("updatePublicKey");
  metadata.supportEmail = reader.optional<std::string>("supportEmail");
  metadata.legalApproved = reader.required<bool>("legalApproved");
  return metadata;
}

Json BuildMetadata::toJson() const {
  // setOptional pairs with the optional reads in fromJson, for the same four fields, so an absent
  // value writes no key.
  return ObjectWriter()
      .set("environment", environment)
      .setOptional("updateChannel", updateChannel)
      .set("version", version)
      .set("build", build)
      .set("minimumSystemVersion", minimumSystemVersion)
      .set("verifiedSystems", verifiedSystems)
      .set("architecture", architecture)
      .setOptional("appcastURL", appcastURL)
      .setOptional("updatePublicKey", updatePublicKey)
      .setOptional("supportEmail", supportEmail)
      .set("legalApproved", legalApproved)
      .take();
}

}  // namespace korvanite
