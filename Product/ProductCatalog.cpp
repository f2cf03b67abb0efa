/*
 * Decodes the product's data files from a bundle's Data folder into a ProductCatalog and answers
 * lookups on it. Each record type reads its keys through ObjectReader in fromJson and writes the
 * same keys through ObjectWriter in toJson. load reads product.json into the metadata, then
 * ipads.json, whose geometries and models arrays are moved into the catalog; a file the bundle
 * lacks throws ProductResourceError. Lookups scan the lists in order and hand back pointers into
 * the catalog, or null when nothing matches.
 */
#include "Product/ProductCatalog.h"

#include <algorithm>

#include "Platform/Bundle/Bundle.h"
#include "Product/ProductCopy.h"
#include "Product/ProductResourceError.h"
#include "Product/ProductResources.h"

namespace korvanite {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

namespace {

// The two arrays of "Data/ipads.json".
struct IPadCatalogFile {
  std::vector<IPadGeometry> geometries;
  std::vector<IPadModel> models;

  // Braced initialisation evaluates its elements left to right, so geometries is decoded before
  // models; the element order must match the member order.
  static IPadCatalogFile fromJson(const Json& value, const std::string& path) {
    const ObjectReader reader(value, path);
    return {reader.required<std::vector<IPadGeometry>>("geometries"),
            reader.required<std::vector<IPadModel>>("models")};
  }
  Json toJson() const { return ObjectWriter().set("geometries", geometries).set("models", models).take(); }
};

// Reads one data file of the "Data" folder; a file the bundle lacks is missing(name).
template <class T>
T loadDataFile(const platform::Bundle& bundle, const std::string& name) {
  // Resources are found by name and extension in the Data folder: "ipads" means Data/ipads.json.
  const auto file = bundle.pathForResource(name, "json", "Data");
  if (!file) {
    throw ProductResourceError::missing(name);
  }
  // Reading and decoding errors are not caught here; they pass on to the caller of load.
  return platform::json::decodeText<T>(platform::readFileContents(*file));
}

}  // namespace

SourceVerification SourceVerification::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  return {reader.required<URL>("sourceURL"), reader.required<std::string>("checkedAt")};
}

Json SourceVerification::toJson() const {
  return ObjectWriter().set("sourceURL", sourceURL).set("checkedAt", checkedAt).take();
}

IPadGeometry IPadGeometry::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  // Each braced list follows its struct's member order; reordering a member would give it another
  // key's value wherever the types agree.
  return {reader.required<std::string>("id"), reader.required<std::uint32_t>("nativeWidth"),
          reader.required<std::uint32_t>("nativeHeight"), reader.required<double>("ppi"),
          reader.required<std::vector<SourceVerification>>("sources")};
}

Json IPadGeometry::toJson() const {
  return ObjectWriter()
      .set("id", id)
      .set("nativeWidth", nativeWidth)
      .set("nativeHeight", nativeHeight)
      .set("ppi", ppi)
      .set("sources", sources)
      .take();
}

IPadModel IPadModel::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  return {reader.required<std::string>("id"),
          reader.required<std::string>("geometryID"),
          reader.required<std::map<std::string, std::string>>("names"),
          reader.required<std::string>("generation"),
          reader.required<bool>("legacyOnly"),
          reader.required<std::vector<SourceVerification>>("sources")};
}

Json IPadModel::toJson() const {
  return ObjectWriter()
      .set("id", id)
      .set("geometryID", geometryID)
      .set("names", names)
      .set("generation", generation)
      .set("legacyOnly", legacyOnly)
      .set("sources", sources)
      .take();
}

ProductMetadata ProductMetadata::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  ProductMetadata metadata;
  metadata.schemaVersion = reader.required<std::int64_t>("schemaVersion");
  metadata.publicName = reader.required<std::string>("publicName");
  metadata.bundleID = reader.required<std::string>("bundleID");
  metadata.locales = reader.required<std::vector<std::string>>("locales");
  metadata.supportURL = reader.optional<URL>("supportURL");
  metadata.helpURL = reader.optional<URL>("helpURL");
  metadata.identifyIPadURL = reader.required<URL>("identifyIPadURL");
  metadata.privacyURLs = reader.optional<std::map<std::string, URL>>("privacyURLs");
  return metadata;
}

Json ProductMetadata::toJson() const {
  return ObjectWriter()
      .set("schemaVersion", schemaVersion)
      .set("publicName", publicName)
      .set("bundleID", bundleID)
      .set("locales", locales)
      .setOptional("supportURL", supportURL)
      .setOptional("helpURL", helpURL)
      .set("identifyIPadURL", identifyIPadURL)
      .setOptional("privacyURLs", privacyURLs)
      .take();
}

std::optional<URL> ProductMetadata::privacyURL(const std::string& locale) const {
  if (!privacyURLs) {
    return std::nullopt;
  }
  // The map keeps its codes in ascending text order, which is the tie-break of the resolution.
  std::vector<std::string> codes;
  codes.reserve(privacyURLs->size());
  for (const auto& [code, url] : *privacyURLs) {
    codes.push_back(code);
  }
  // The locale goes in as a one-element preference list. The resolved code is looked up again
  // rather than taken to be a key, and a miss falls back on "en", then on nothing.
  const std::string resolved = ProductCopy::resolveLocale({locale}, codes);
  if (const auto found = privacyURLs->find(resolved); found != privacyURLs->end()) {
    return found->second;
  }
  if (const auto english = privacyURLs->find("en"); english != privacyURLs->end()) {
    return english->second;
  }
  return std::nullopt;
}

const IPadModel* ProductCatalog::model(std::string_view id) const {
  const auto found =
      std::find_if(models.begin(), models.end(), [&](const IPadModel& model) { return model.id == id; });
  // The pointer points into models and stays good only while this catalog and its models vector
  // are left unchanged.
  return found == models.end() ? nullptr : &*found;
}

const IPadGeometry* ProductCatalog::geometryOfModel(std::string_view modelID) const {
  const IPadModel* found = model(modelID);
  if (!found) {
    return nullptr;
  }
  // A model whose geometryID names no geometry gives null, just as an unknown model does.
  const auto geometry = std::find_if(geometries.begin(), geometries.end(), [&](const IPadGeometry& entry) {
    return entry.id == found->geometryID;
  });
  return geometry == geometries.end() ? nullptr : &*geometry;
}

double ProductCatalog::aspectRatio(const std::optional<std::string>& modelID) const {
  const IPadGeometry* geometry = modelID ? geometryOfModel(*modelID) : nullptr;
  // A side of 0 would divide by zero or give a ratio of 0, so such a panel falls back like a
  // missing one.
  if (!geometry || geometry->nativeWidth == 0 || geometry->nativeHeight == 0) {
    return defaultAspectRatio;
  }
  // For a 2732 × 2048 panel this gives 1.333984375.
  return static_cast<double>(geometry->nativeWidth) / static_cast<double>(geometry->nativeHeight);
}

ProductCatalog ProductCatalog::load() {
  return load(productResources());
}

ProductCatalog ProductCatalog::load(const platform::Bundle& bundle) {
  ProductCatalog catalog;
  // product.json is read before ipads.json; if it throws, the iPad file is never read and no
  // partial catalog is returned.
  catalog.metadata = loadDataFile<ProductMetadata>(bundle, "product");
  auto ipads = loadDataFile<IPadCatalogFile>(bundle, "ipads");
  // The decoded arrays are moved into the catalog rather than copied.
  catalog.geometries = std::move(ipads.geometries);
  catalog.models = std::move(ipads.models);
  return catalog;
}

}  // namespace korvanite
