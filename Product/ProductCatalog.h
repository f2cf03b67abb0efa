// The iPad catalog and product metadata, read from the product resource bundle.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/URL.h"
#include "Platform/Json/StrictJson.h"

namespace korvanite {

namespace platform {
class Bundle;
}

using platform::URL;

// One published source a catalog entry was checked against.
struct SourceVerification {
  URL sourceURL;
  std::string checkedAt;  // kept as text, never parsed

  static SourceVerification fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const;
  friend bool operator==(const SourceVerification&, const SourceVerification&) = default;
};

// The physical display of one iPad panel, in landscape.
struct IPadGeometry {
  std::string id;
  std::uint32_t nativeWidth = 0;
  std::uint32_t nativeHeight = 0;
  double ppi = 0;
  std::vector<SourceVerification> sources;

  static IPadGeometry fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const;
  friend bool operator==(const IPadGeometry&, const IPadGeometry&) = default;
};

// One iPad model as the user picks it.
struct IPadModel {
  std::string id;
  std::string geometryID;
  std::map<std::string, std::string> names;  // locale code -> display name
  std::string generation;
  bool legacyOnly = false;
  std::vector<SourceVerification> sources;

  static IPadModel fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const;
  friend bool operator==(const IPadModel&, const IPadModel&) = default;
};

// The product's metadata, from "Data/product.json".
struct ProductMetadata {
  std::int64_t schemaVersion = 0;
  std::string publicName;
  std::string bundleID;
  std::vector<std::string> locales;
  std::optional<URL> supportURL;
  std::optional<URL> helpURL;
  URL identifyIPadURL;
  std::optional<std::map<std::string, URL>> privacyURLs;

  // The privacy-policy page for a locale code (resolved among the codes of privacyURLs, falling back
  // on "en"), or nothing.
  std::optional<URL> privacyURL(const std::string& locale) const;

  static ProductMetadata fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const;
  friend bool operator==(const ProductMetadata&, const ProductMetadata&) = default;
};

// The loaded catalog: an immutable value, copied freely. A model is found by its id and its panel by the
// model's geometryID, each the first match in list order; every reader looks them up here.
struct ProductCatalog {
  // The shape an iPad is drawn in while its panel is not known.
  static constexpr double defaultAspectRatio = 4.0 / 3.0;

  ProductMetadata metadata;
  std::vector<IPadGeometry> geometries;
  std::vector<IPadModel> models;

  // The model with this id; none when the catalog has no such model.
  const IPadModel* model(std::string_view id) const;
  // The panel of the model with this id; none when the catalog has no such model or not its geometry.
  const IPadGeometry* geometryOfModel(std::string_view modelID) const;
  // Width over height of the panel of the model with this id; defaultAspectRatio for no id, a model or
  // geometry the catalog does not have, or a panel with a side of 0.
  double aspectRatio(const std::optional<std::string>& modelID) const;

  // From the product resource bundle of this process (see productResources()).
  static ProductCatalog load();
  // From any bundle; throws ProductResourceError, a file-reading error or a decoding error.
  static ProductCatalog load(const platform::Bundle& bundle);
};

}  // namespace korvanite
