// One published release: the build metadata of the release and its downloadable archive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/URL.h"
#include "Platform/Json/StrictJson.h"
#include "Product/BuildMetadata.h"

namespace korvanite {

struct ReleaseDownload {
  platform::URL url;
  std::string sha256;  // the archive's digest as text; checked by whoever installs it
  std::uint64_t bytes = 0;

  static ReleaseDownload fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const;
  friend bool operator==(const ReleaseDownload&, const ReleaseDownload&) = default;
};

// The release's fields are those of the build metadata, with the download added; on the wire
// "download" stands right after "architecture".
struct ReleaseManifest : BuildMetadata {
  std::optional<ReleaseDownload> download;

  // Decodes a manifest from JSON text; decoding errors are passed on.
  static ReleaseManifest decode(std::string_view bytes);

  // Every field but the download.
  BuildMetadata buildMetadata() const;

  static ReleaseManifest fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const;
  friend bool operator==(const ReleaseManifest&, const ReleaseManifest&) = default;
};

}  // namespace korvanite
