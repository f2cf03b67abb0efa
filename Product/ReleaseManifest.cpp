/*
 * Encodes and decodes release manifests: BuildMetadata's own JSON code handles the build fields,
 * and the optional "download" object is read and written alongside them.
 */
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
  // A copy of the base part alone, so the download is left behind.
  return static_cast<const BuildMetadata&>(*this);
}

ReleaseManifest ReleaseManifest::fromJson(const Json& value, const std::string& path) {
  ReleaseManifest manifest;
  // The base part reads the same object, so "download" is left to the second reader.
  static_cast<BuildMetadata&>(manifest) = BuildMetadata::fromJson(value, path);
  manifest.download = ObjectReader(value, path).optional<ReleaseDownload>("download");
  return manifest;
}

Json ReleaseManifest::toJson() const {
  Json metadata = BuildMetadata::toJson();
  ObjectWriter writer;
  // The object is rebuilt key by key so that "download" follows "architecture"; metadata without
  // an "architecture" key gets no "download" written.
  for (auto& [key, element] : metadata.items()) {
    writer.setRaw(key, std::move(element));
    if (key == "architecture") {
      writer.setOptional("download", download);
    }
  }
  return writer.take();
}

}  // namespace korvanite
