// Catalogs of iPad models built for a test: the geometries and models it names, nothing read from the
// product's data.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Product/ProductCatalog.h"

namespace korvanite::testsupport {

// A geometry at 264 ppi.
inline IPadGeometry catalogGeometry(std::string id, std::uint32_t nativeWidth, std::uint32_t nativeHeight) {
  IPadGeometry geometry;
  geometry.id = std::move(id);
  geometry.nativeWidth = nativeWidth;
  geometry.nativeHeight = nativeHeight;
  geometry.ppi = 264;
  return geometry;
}

// names: locale code -> display name.
inline IPadModel catalogModel(std::string id, std::string geometryID,
                              std::map<std::string, std::string> names, std::string generation = {},
                              bool legacyOnly = false) {
  IPadModel model;
  model.id = std::move(id);
  model.geometryID = std::move(geometryID);
  model.names = std::move(names);
  model.generation = std::move(generation);
  model.legacyOnly = legacyOnly;
  return model;
}

// The catalog of the product "Korvanite" with these geometries and models, in this order.
inline ProductCatalog testCatalog(std::vector<IPadGeometry> geometries, std::vector<IPadModel> models) {
  ProductCatalog catalog;
  catalog.metadata.publicName = "Korvanite";
  catalog.geometries = std::move(geometries);
  catalog.models = std::move(models);
  return catalog;
}

}  // namespace korvanite::testsupport
