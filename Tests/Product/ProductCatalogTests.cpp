/*
 * Exercises ProductCatalog, which loads product.json and ipads.json from a resource bundle into
 * metadata, geometries and models. The CatalogBundle fixture writes JSON into a temporary bundle,
 * so each test can change one value and check whether loading succeeds or which error it throws.
 * The record tests check that each decoded type writes itself back in key order and decodes again
 * to an equal value. The lookup test builds a catalog in memory and traces how geometryOfModel,
 * model and aspectRatio resolve ids. The shipped tests load the real bundle, check its content,
 * and check that the built copies equal it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Bundle/Bundle.h"
#include "Product/ProductCatalog.h"
#include "Product/ProductResourceError.h"
#include "Tests/Product/ShippedBundle.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Tests/Support/TestCatalog.h"

namespace korvanite {
namespace {

using platform::Bundle;
using platform::json::DecodingError;
using platform::json::Json;

// Adjacent string literals join the build directory macro and the relative part into one constant
// path.
const char* const kAppBundleCopy = KRV_APP_DIR "/Contents/Resources/Korvanite_ProductCore.bundle";

// A product.json that loads, with every required key and every optional address present, so tests
// can remove or null one key at a time.
Json validProduct() {
  return Json::parse(R"({
    "schemaVersion": 1, "publicName": "Korvanite", "bundleID": "io.example.Korvanite",
    "locales": ["de", "en"], "supportURL": "https://example.com/support", "helpURL": "https://example.com/help",
    "identifyIPadURL": "https://example.com/identify",
    "privacyURLs": {"de": "https://example.com/de/privacy", "en": "https://example.com/en/privacy"}})");
}

// Two geometries and two models. g11 has a fractional ppi and no sources, and m11 has empty names
// and legacyOnly true, so the loader is shown to accept these edge values.
Json validIPads() {
  return Json::parse(R"({
    "geometries": [
      {"id": "g13", "nativeWidth": 2752, "nativeHeight": 2064, "ppi": 264,
       "sources": [{"sourceURL": "https://example.com/13", "checkedAt": "2026-01-01"}]},
      {"id": "g11", "nativeWidth": 2420, "nativeHeight": 1668, "ppi": 264.5, "sources": []}],
    "models": [
      {"id": "m13", "geometryID": "g13", "names": {"de": "Dreizehn", "en": "Thirteen"}, "generation": "M4",
       "legacyOnly": false, "sources": [{"sourceURL": "https://example.com/13", "checkedAt": "2026-01-01"}]},
      {"id": "m11", "geometryID": "g11", "names": {}, "generation": "M4", "legacyOnly": true, "sources": []}]})");
}

// A product resource bundle in a temporary folder, written from JSON values the test may change.
class CatalogBundle : public ::testing::Test {
 protected:
  // Both files are rewritten on each call, so a test can load, rewrite and load again in the same
  // folder.
  void write(const Json& product, const Json& ipads) {
    folder_.write("Product.bundle/Data/product.json", product.dump());
    folder_.write("Product.bundle/Data/ipads.json", ipads.dump());
  }
  // Each call opens the bundle afresh and reads both files again, so a change written between two
  // loads is seen by the second.
  ProductCatalog load() const { return ProductCatalog::load(*Bundle::open(folder_ / "Product.bundle")); }

  testsupport::TemporaryFolder folder_;
};

TEST_F(CatalogBundle, LoadsBothFilesInFileOrder) {
  write(validProduct(), validIPads());
  const ProductCatalog catalog = load();

  EXPECT_EQ(catalog.metadata.schemaVersion, 1);
  EXPECT_EQ(catalog.metadata.publicName, "Korvanite");
  EXPECT_EQ(catalog.metadata.locales, (std::vector<std::string>{"de", "en"}));
  ASSERT_TRUE(catalog.metadata.helpURL);
  EXPECT_EQ(catalog.metadata.helpURL->text(), "https://example.com/help");
  // Arrays keep file order: index 0 is the first entry written by validIPads.
  ASSERT_EQ(catalog.geometries.size(), 2u);
  EXPECT_EQ(catalog.geometries[0].id, "g13");
  EXPECT_EQ(catalog.geometries[0].nativeWidth, 2752u);
  // 264.5 comes back unchanged, so ppi is held as a floating value and is not rounded.
  EXPECT_EQ(catalog.geometries[1].ppi, 264.5);
  ASSERT_EQ(catalog.models.size(), 2u);
  EXPECT_EQ(catalog.models[0].names.at("de"), "Dreizehn");
  EXPECT_EQ(catalog.models[0].sources[0].checkedAt, "2026-01-01");
  EXPECT_TRUE(catalog.models[1].legacyOnly);
  EXPECT_TRUE(catalog.models[1].names.empty());
}

// product.json is looked for first, so its absence is reported whether ipads.json is present or
// not; ipads.json is named only once product.json exists.
TEST_F(CatalogBundle, MissingFilesAreNamedAndTheSecondIsNotLookedAtWithoutTheFirst) {
  folder_.write("Product.bundle/Data/ipads.json", validIPads().dump());
  try {
    load();
    FAIL() << "a bundle without product.json loaded";
  } catch (const ProductResourceError& error) {
    EXPECT_EQ(error, ProductResourceError::missing("product"));
  }

  // Without either file the error still names the first.
  std::filesystem::remove(folder_ / "Product.bundle/Data/ipads.json");
  try {
    load();
    FAIL() << "an empty bundle loaded";
  } catch (const ProductResourceError& error) {
    // Only the name is compared here; the first and third cases compare whole errors.
    EXPECT_EQ(error.name(), "product");
  }

  folder_.write("Product.bundle/Data/product.json", validProduct().dump());
  try {
    load();
    FAIL() << "a bundle without ipads.json loaded";
  } catch (const ProductResourceError& error) {
    EXPECT_EQ(error, ProductResourceError::missing("ipads"));
  }
}

TEST_F(CatalogBundle, UnreadableAndMalformedFilesFailWithTheirError) {
  write(validProduct(), validIPads());
  folder_.write("Product.bundle/Data/ipads.json", R"({"geometries": [], "models": [)");
  // Truncated JSON surfaces as DecodingError, not as a missing file.
  EXPECT_THROW(load(), DecodingError);

  // A folder where the file should be cannot be read.
  std::filesystem::remove(folder_ / "Product.bundle/Data/ipads.json");
  // Something with the file's name exists, so it is not reported as missing; reading it fails with
  // system_error instead.
  folder_.makeFolder("Product.bundle/Data/ipads.json");
  EXPECT_THROW(load(), std::system_error);

  // An empty product.json is present but unreadable as JSON, so it fails with DecodingError rather
  // than being reported as missing.
  folder_.write("Product.bundle/Data/product.json", "");
  EXPECT_THROW(load(), DecodingError);
}

TEST_F(CatalogBundle, EmptyArraysGiveAnEmptyCatalog) {
  // Empty arrays are valid; only a missing or null key makes the load fail.
  write(validProduct(), Json::parse(R"({"geometries": [], "models": []})"));
  const ProductCatalog catalog = load();
  EXPECT_TRUE(catalog.geometries.empty());
  EXPECT_TRUE(catalog.models.empty());
}

TEST_F(CatalogBundle, UnknownKeysAreIgnoredEverywhere) {
  Json product = validProduct();
  // Unknown keys are added at the top level of both files and inside a geometry, a source and a
  // model.
  product["futureField"] = {{"nested", true}};
  Json ipads = validIPads();
  ipads["comment"] = "ignored";
  ipads["geometries"][0]["refreshRates"] = Json::array({60, 120});
  ipads["geometries"][0]["sources"][0]["note"] = 1;
  ipads["models"][0]["colour"] = "silver";
  // The plain catalog is loaded first from unchanged files, and the extended files then overwrite
  // them in the same folder.
  write(validProduct(), validIPads());
  const ProductCatalog plain = load();
  write(product, ipads);
  const ProductCatalog extended = load();
  // Equal records show that the extra keys leave no trace in the decoded values.
  EXPECT_EQ(extended.metadata, plain.metadata);
  EXPECT_EQ(extended.geometries, plain.geometries);
  EXPECT_EQ(extended.models, plain.models);
}

TEST_F(CatalogBundle, OptionalMetadataFieldsMayBeNullOrMissing) {
  // Each optional key is tried both as JSON null and as absent. Both must decode to an empty
  // optional and be left out when written back, not written as null.
  for (const char* key : {"supportURL", "helpURL", "privacyURLs"}) {
    for (const bool asNull : {true, false}) {
      Json product = validProduct();
      if (asNull) {
        product[key] = nullptr;
      } else {
        product.erase(key);
      }
      write(product, validIPads());
      const ProductMetadata metadata = load().metadata;
      SCOPED_TRACE(std::string(key) + (asNull ? " null" : " missing"));
      if (std::string(key) == "supportURL") {
        EXPECT_FALSE(metadata.supportURL);
      } else if (std::string(key) == "helpURL") {
        EXPECT_FALSE(metadata.helpURL);
      } else {
        EXPECT_FALSE(metadata.privacyURLs);
      }
      EXPECT_FALSE(metadata.toJson().contains(key));
    }
  }
}

// Each case changes one value of a valid file; the whole load must fail.
struct BrokenValue {
  const char* description;
  const char* file;  // "product" or "ipads"
  // Path of the value to change inside the chosen file.
  Json::json_pointer pointer;
  Json value;  // a discarded value removes the key
};

TEST_F(CatalogBundle, AnyMissingRequiredKeyOrWrongValueFailsTheWholeLoad) {
  // A discarded Json never comes from parsed input, so it serves as the sign to erase the key
  // rather than set it.
  const Json remove = Json(Json::value_t::discarded);
  // The cases cover missing keys, null where a value is required, wrong JSON types, -1 and 2^32
  // (one past the largest 32-bit unsigned value), fractions where whole numbers are needed, and
  // text the URL fields reject.
  const std::vector<BrokenValue> cases = {
      {"schemaVersion missing", "product", Json::json_pointer("/schemaVersion"), remove},
      {"publicName null", "product", Json::json_pointer("/publicName"), nullptr},
      {"bundleID missing", "product", Json::json_pointer("/bundleID"), remove},
      {"locales null", "product", Json::json_pointer("/locales"), nullptr},
      {"identifyIPadURL missing", "product", Json::json_pointer("/identifyIPadURL"), remove},
      {"identifyIPadURL null", "product", Json::json_pointer("/identifyIPadURL"), nullptr},
      {"schemaVersion fractional", "product", Json::json_pointer("/schemaVersion"), 1.5},
      {"schemaVersion text", "product", Json::json_pointer("/schemaVersion"), "1"},
      {"locales not an array", "product", Json::json_pointer("/locales"), "de"},
      {"locale not a text", "product", Json::json_pointer("/locales/0"), 7},
      {"helpURL not a URL", "product", Json::json_pointer("/helpURL"), "not a url"},
      {"privacy URL not a URL", "product", Json::json_pointer("/privacyURLs/de"), "/relative"},
      {"privacyURLs an array", "product", Json::json_pointer("/privacyURLs"), Json::array()},
      {"geometries missing", "ipads", Json::json_pointer("/geometries"), remove},
      {"models null", "ipads", Json::json_pointer("/models"), nullptr},
      {"geometry id missing", "ipads", Json::json_pointer("/geometries/1/id"), remove},
      {"nativeWidth -1", "ipads", Json::json_pointer("/geometries/0/nativeWidth"), -1},
      {"nativeWidth 2^32", "ipads", Json::json_pointer("/geometries/0/nativeWidth"), 4294967296LL},
      {"nativeWidth 2752.5", "ipads", Json::json_pointer("/geometries/0/nativeWidth"), 2752.5},
      {"nativeWidth text", "ipads", Json::json_pointer("/geometries/0/nativeWidth"), "2752"},
      {"nativeHeight boolean", "ipads", Json::json_pointer("/geometries/0/nativeHeight"), true},
      {"nativeHeight null", "ipads", Json::json_pointer("/geometries/0/nativeHeight"), nullptr},
      {"ppi text", "ipads", Json::json_pointer("/geometries/0/ppi"), "264"},
      {"ppi boolean", "ipads", Json::json_pointer("/geometries/0/ppi"), false},
      {"sources missing", "ipads", Json::json_pointer("/geometries/1/sources"), remove},
      {"source URL not a URL", "ipads", Json::json_pointer("/geometries/0/sources/0/sourceURL"), "example"},
      {"checkedAt a number", "ipads", Json::json_pointer("/geometries/0/sources/0/checkedAt"), 20260101},
      {"geometryID missing", "ipads", Json::json_pointer("/models/0/geometryID"), remove},
      {"names an array", "ipads", Json::json_pointer("/models/0/names"), Json::array({"x"})},
      {"name not a text", "ipads", Json::json_pointer("/models/0/names/de"), 1},
      {"generation null", "ipads", Json::json_pointer("/models/1/generation"), nullptr},
      {"legacyOnly a text", "ipads", Json::json_pointer("/models/0/legacyOnly"), "false"},
      {"legacyOnly a number", "ipads", Json::json_pointer("/models/0/legacyOnly"), 0},
      {"model sources null", "ipads", Json::json_pointer("/models/0/sources"), nullptr},
      {"model not an object", "ipads", Json::json_pointer("/models/1"), "m11"},
  };
  for (const auto& broken : cases) {
    SCOPED_TRACE(broken.description);
    Json product = validProduct();
    Json ipads = validIPads();
    // Only the file the case names is changed; the other stays valid, so the one change is the
    // only possible cause of the failure.
    Json& target = std::string(broken.file) == "product" ? product : ipads;
    if (broken.value.is_discarded()) {
      // Removal goes through the parent: for /geometries/1/id, key id is erased from the object at
      // /geometries/1.
      target.at(broken.pointer.parent_pointer()).erase(broken.pointer.back());
    } else {
      // Assigning through the pointer replaces the value; for /models/1 it replaces the whole
      // model with a string.
      target[broken.pointer] = broken.value;
    }
    write(product, ipads);
    // Every case must throw a decoding error, never return a partial catalog.
    EXPECT_THROW(load(), DecodingError);
  }
}

// A key that differs only in case counts as missing, so a required key is absent.
TEST_F(CatalogBundle, KeysAreMatchedWithTheirCase) {
  Json product = validProduct();
  product["PublicName"] = product["publicName"];
  product.erase("publicName");
  write(product, validIPads());
  EXPECT_THROW(load(), DecodingError);
}

TEST_F(CatalogBundle, UnsignedFieldsTakeTheirWholeRange) {
  // 0 and 4294967295 are the two ends of the 32-bit unsigned range. 2752.0 shows that a whole
  // number written with a fraction part is accepted, unlike 2752.5 in the broken cases.
  for (const Json& width : {Json(0), Json(4294967295LL), Json(2752.0)}) {
    SCOPED_TRACE(width.dump());
    Json ipads = validIPads();
    ipads["geometries"][0]["nativeWidth"] = width;
    ipads["geometries"][0]["nativeHeight"] = width;
    write(validProduct(), ipads);
    const IPadGeometry geometry = load().geometries[0];
    // Comparing with get<double>() lets one expected value cover both the integer and the floating
    // form.
    EXPECT_EQ(geometry.nativeWidth, width.get<double>());
    EXPECT_EQ(geometry.nativeHeight, width.get<double>());
  }
}

TEST(CatalogRecords, WriteBackInTheirOwnFormAndOrder) {
  // "$" is the root prefix that decoding errors extend into a path, as the path test below shows.
  const ProductMetadata metadata = ProductMetadata::fromJson(validProduct(), "$");
  const Json written = metadata.toJson();
  std::vector<std::string> keys;
  for (const auto& item : written.items()) {
    keys.push_back(item.key());
  }
  // The written object must list its keys in this order, which is not alphabetical, so the order
  // toJson inserts them in is kept.
  EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "publicName", "bundleID", "locales",
                                            "supportURL", "helpURL", "identifyIPadURL", "privacyURLs"}));
  EXPECT_EQ(ProductMetadata::fromJson(written, "$"), metadata);

  const Json ipads = validIPads();
  for (const auto& geometryJson : ipads["geometries"]) {
    const auto geometry = IPadGeometry::fromJson(geometryJson, "$");
    // Geometries and models must write back exactly the input JSON, and a geometry must decode
    // from its own output to an equal value.
    EXPECT_EQ(geometry.toJson(), geometryJson);
    EXPECT_EQ(IPadGeometry::fromJson(geometry.toJson(), "$"), geometry);
  }
  for (const auto& modelJson : ipads["models"]) {
    const auto model = IPadModel::fromJson(modelJson, "$");
    EXPECT_EQ(model.toJson(), modelJson);
  }
}

TEST(CatalogRecords, DecodingErrorsNameWhereTheFaultIs) {
  Json ipads = validIPads();
  ipads["geometries"][1]["nativeWidth"] = -1;
  try {
    // Decoding the array alone with a given prefix, the index and key of the faulty element are
    // appended to that prefix in the error path.
    platform::json::decode<std::vector<IPadGeometry>>(ipads["geometries"], "$.geometries");
    FAIL() << "a negative width decoded";
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.path(), "$.geometries[1].nativeWidth");
  }
}

// --- Looking up a model's panel ------------------------------------------------------------------

TEST(CatalogLookup, FindsAModelsPanelAndItsAspectRatioOrTheDefaultShape) {
  using testsupport::catalogGeometry;
  using testsupport::catalogModel;
  // The geometries include one panel with zero height, one with zero width and g-twin listed
  // twice. The models include one that points at an unlisted geometry and pro listed twice with
  // different geometries.
  const ProductCatalog catalog = testsupport::testCatalog(
      {catalogGeometry("g-pro", 2752, 2064), catalogGeometry("g-air", 2360, 1640),
       catalogGeometry("g-flat", 2752, 0), catalogGeometry("g-thin", 0, 2064),
       catalogGeometry("g-twin", 2420, 1668), catalogGeometry("g-twin", 2732, 2048)},
      {catalogModel("pro", "g-pro", {}), catalogModel("air", "g-air", {}), catalogModel("flat", "g-flat", {}),
       catalogModel("thin", "g-thin", {}), catalogModel("lost", "g-none", {}),
       catalogModel("twin", "g-twin", {}), catalogModel("pro", "g-air", {})});
  struct Case {
    const char* name;
    std::optional<std::string> modelID;
    std::optional<std::uint32_t> panelWidth;  // of the geometry found; none for none
    double aspectRatio;
  };
  // The fallback ratio for every case where no usable panel is found; it is checked below to be
  // 4:3.
  const double square = ProductCatalog::defaultAspectRatio;
  // Traces: pro finds g-pro, so 2752 / 2064 ≈ 1.333. flat still finds g-flat, but its height is 0,
  // so the ratio falls back to the default instead of dividing by zero. thin has width 0 and falls
  // back too. twin takes the first g-twin, so 2420 / 1668 ≈ 1.451.
  const std::vector<Case> cases = {
      {"a model with its panel", "pro", 2752, 2752.0 / 2064.0},
      {"another model", "air", 2360, 2360.0 / 1640.0},
      {"a panel without height", "flat", 2752, square},
      {"a panel without width", "thin", 0, square},
      {"a model whose geometry is not listed", "lost", std::nullopt, square},
      {"a model the catalog does not have", "mini", std::nullopt, square},
      {"ids are matched with their case", "PRO", std::nullopt, square},
      {"a geometry listed twice: the first", "twin", 2420, 2420.0 / 1668.0},
      {"no model", std::nullopt, std::nullopt, square},
  };
  EXPECT_DOUBLE_EQ(square, 4.0 / 3.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // geometryOfModel needs an id, so the case without a model checks only aspectRatio, which
    // accepts an empty optional.
    if (c.modelID) {
      const IPadGeometry* geometry = catalog.geometryOfModel(*c.modelID);
      EXPECT_EQ(geometry ? std::optional(geometry->nativeWidth) : std::nullopt, c.panelWidth);
    }
    EXPECT_DOUBLE_EQ(catalog.aspectRatio(c.modelID), c.aspectRatio);
  }
  // A model listed twice: the first entry, with its geometry.
  ASSERT_NE(catalog.model("pro"), nullptr);
  // Pointer identity with the first element shows that model returns the first match, pointing
  // into the catalog's own models vector.
  EXPECT_EQ(catalog.model("pro"), &catalog.models.front());
  EXPECT_EQ(catalog.model("mini"), nullptr);
}

// --- The catalog that ships with the product ------------------------------------------------------

TEST(ShippedCatalog, LoadsWithUniqueIdsAndResolvableGeometries) {
  // These checks enforce rules the loader does not: unique ids, geometry references that resolve,
  // landscape figures, nonzero sizes and listed sources.
  const ProductCatalog catalog = ProductCatalog::load(*Bundle::open(kShippedBundle));
  ASSERT_FALSE(catalog.geometries.empty());
  ASSERT_FALSE(catalog.models.empty());

  std::set<std::string> geometryIDs;
  for (const auto& geometry : catalog.geometries) {
    SCOPED_TRACE(geometry.id);
    EXPECT_TRUE(geometryIDs.insert(geometry.id).second) << "duplicate geometry id";
    EXPECT_GE(geometry.nativeWidth, geometry.nativeHeight) << "figures must be in landscape";
    EXPECT_GT(geometry.nativeHeight, 0u);
    EXPECT_GT(geometry.ppi, 0);
    EXPECT_FALSE(geometry.sources.empty());
  }
  std::set<std::string> modelIDs;
  for (const auto& model : catalog.models) {
    SCOPED_TRACE(model.id);
    EXPECT_TRUE(modelIDs.insert(model.id).second) << "duplicate model id";
    EXPECT_TRUE(geometryIDs.contains(model.geometryID))
        << "geometry " << model.geometryID << " is not listed";
    // Each model needs a non-empty name in every locale the metadata lists.
    for (const auto& locale : catalog.metadata.locales) {
      ASSERT_TRUE(model.names.contains(locale)) << "no name in " << locale;
      EXPECT_FALSE(model.names.at(locale).empty());
    }
    EXPECT_FALSE(model.generation.empty());
    ASSERT_FALSE(model.sources.empty());
    for (const auto& source : model.sources) {
      EXPECT_EQ(source.sourceURL.scheme(), "https");
      EXPECT_EQ(source.checkedAt, "2026-12-14");
    }
  }
}

TEST(ShippedCatalog, PanelFiguresOfTheCurrentLineUp) {
  const ProductCatalog catalog = ProductCatalog::load(*Bundle::open(kShippedBundle));
  struct Panel {
    const char* model;
    std::uint32_t width;
    std::uint32_t height;
    double ppi;
  };
  for (const Panel& panel :
       {Panel{"ipad-pro-13-m4", 2752, 2064, 264}, Panel{"ipad-pro-11-m4", 2420, 1668, 264},
        Panel{"ipad-air-13-m3", 2732, 2048, 264}, Panel{"ipad-air-11-m3", 2360, 1640, 264},
        Panel{"ipad-a16", 2360, 1640, 264}, Panel{"ipad-mini-a17-pro", 2266, 1488, 326},
        Panel{"ipad-pro-13-legacy", 2732, 2048, 264}}) {
    SCOPED_TRACE(panel.model);
    // Lookups go through the model id, so a wrong geometryID in the shipped data shows up here as
    // wrong figures.
    const IPadGeometry* geometry = catalog.geometryOfModel(panel.model);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->nativeWidth, panel.width);
    EXPECT_EQ(geometry->nativeHeight, panel.height);
    EXPECT_EQ(geometry->ppi, panel.ppi);
  }
}

TEST(ShippedCatalog, KeepsTheLegacyModelOutOfTheCurrentList) {
  const ProductCatalog catalog = ProductCatalog::load(*Bundle::open(kShippedBundle));
  for (const auto& model : catalog.models) {
    // Only the legacy Pro is flagged legacyOnly. It is still loaded and found by id, so the flag
    // marks the model but does not filter it out.
    EXPECT_EQ(model.legacyOnly, model.id == "ipad-pro-13-legacy") << model.id;
  }
  ASSERT_NE(catalog.model("ipad-pro-13-legacy"), nullptr);
}

TEST(ShippedCatalog, MetadataNamesTheApplicationAndItsPages) {
  const ProductMetadata metadata = ProductCatalog::load(*Bundle::open(kShippedBundle)).metadata;
  EXPECT_EQ(metadata.schemaVersion, 1);
  EXPECT_EQ(metadata.publicName, "Korvanite");
  // The catalog's bundle id must equal the identity the platform layer reports for the
  // application.
  EXPECT_EQ(metadata.bundleID, platform::applicationIdentifier());
  EXPECT_EQ(metadata.locales, (std::vector<std::string>{"de", "en"}));
  EXPECT_EQ(metadata.identifyIPadURL.scheme(), "https");
  ASSERT_TRUE(metadata.supportURL && metadata.helpURL);
  EXPECT_EQ(metadata.supportURL->scheme(), "https");
  EXPECT_EQ(metadata.helpURL->scheme(), "https");
  ASSERT_TRUE(metadata.privacyURLs);
  EXPECT_TRUE(metadata.privacyURLs->contains("de"));
  EXPECT_TRUE(metadata.privacyURLs->contains("en"));
}

TEST(ShippedCatalog, TheBuiltCopiesEqualTheSources) {
  const ProductCatalog source = ProductCatalog::load(*Bundle::open(kShippedBundle));
  // The copy inside the built application must decode to the same records as the source bundle.
  const ProductCatalog inApplication = ProductCatalog::load(*Bundle::open(kAppBundleCopy));
  EXPECT_EQ(inApplication.metadata, source.metadata);
  EXPECT_EQ(inApplication.models, source.models);
  EXPECT_EQ(inApplication.geometries, source.geometries);

  // This test program finds its product data on its own, beside the folder of the test programs.
  const ProductCatalog ofProcess = ProductCatalog::load();
  EXPECT_EQ(ofProcess.metadata, source.metadata);
  EXPECT_EQ(ofProcess.models, source.models);
}

}  // namespace
}  // namespace korvanite
