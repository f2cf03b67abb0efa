/*
 * Tests the release data types: the three update channels and two release environments, with their
 * exact text forms and JSON coding. It covers the per-channel feed and key maps read from
 * Data/update-channels.json in a bundle, and the keys in the shipped bundle. It also covers
 * BuildMetadata decoding, writing back in fixed key order and loading from an application bundle.
 * Last comes ReleaseManifest, which is the build metadata plus an optional download. Helpers build
 * full JSON objects that each test then breaks one field at a time, expecting DecodingError.
 */
#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "Platform/Bundle/Bundle.h"
#include "Product/BuildMetadata.h"
#include "Product/ProductResourceError.h"
#include "Product/ReleaseManifest.h"
#include "Product/UpdateChannel.h"
#include "Tests/Product/ShippedBundle.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

using platform::Bundle;
using platform::json::DecodingError;
using platform::json::Json;

// Cases are ordered stable, beta, dev. Stable and beta both map to the production environment, and
// dev maps to preview.
TEST(UpdateChannel, CasesTextsAndEnvironments) {
  ASSERT_EQ(UpdateChannel::allCases.size(), 3u);
  EXPECT_EQ(UpdateChannel::allCases[0], UpdateChannel::stable);
  EXPECT_EQ(UpdateChannel::allCases[1], UpdateChannel::beta);
  EXPECT_EQ(UpdateChannel::allCases[2], UpdateChannel::dev);

  struct Row {
    UpdateChannel channel;
    const char* text;
    ReleaseEnvironment environment;
  };
  for (const Row& row : {Row{UpdateChannel::stable, "stable", ReleaseEnvironment::production},
                         Row{UpdateChannel::beta, "beta", ReleaseEnvironment::production},
                         Row{UpdateChannel::dev, "dev", ReleaseEnvironment::preview}}) {
    EXPECT_EQ(row.channel.rawValue(), row.text);
    EXPECT_EQ(row.channel.environment(), row.environment);
    EXPECT_EQ(UpdateChannel::fromRawValue(row.text), row.channel);
    EXPECT_EQ(platform::json::decode<UpdateChannel>(Json(row.text)), row.channel);
    EXPECT_EQ(platform::json::encode(row.channel), Json(row.text));
  }
  // Text must match exactly: other case, unknown names, empty text and a leading space are all
  // rejected. fromRawValue gives an empty optional for them, and JSON decoding throws
  // DecodingError.
  for (const char* text : {"Beta", "STABLE", "nightly", "", " dev"}) {
    EXPECT_FALSE(UpdateChannel::fromRawValue(text)) << text;
    EXPECT_THROW(platform::json::decode<UpdateChannel>(Json(text)), DecodingError) << text;
  }
}

TEST(ReleaseEnvironment, CasesAndTexts) {
  EXPECT_EQ(ReleaseEnvironment::allCases[0], ReleaseEnvironment::preview);
  EXPECT_EQ(ReleaseEnvironment::allCases[1], ReleaseEnvironment::production);
  EXPECT_EQ(ReleaseEnvironment(ReleaseEnvironment::preview).rawValue(), "preview");
  EXPECT_EQ(ReleaseEnvironment(ReleaseEnvironment::production).rawValue(), "production");
  EXPECT_EQ(ReleaseEnvironment::fromRawValue("production"), ReleaseEnvironment::production);
  EXPECT_FALSE(ReleaseEnvironment::fromRawValue("Production"));
  // A JSON number is not a valid environment.
  EXPECT_THROW(platform::json::decode<ReleaseEnvironment>(Json(1)), DecodingError);
}

// Each constant is one object member without braces, so tests join them with commas into the
// channels object they need.
const char* const kStable =
    R"("stable": {"appcastURL": "https://example.com/stable.xml", "updatePublicKey": "S"})";
const char* const kBeta = R"("beta": {"appcastURL": "https://example.com/beta.xml", "updatePublicKey": "B"})";
const char* const kDev = R"("dev": {"appcastURL": "https://example.com/dev.xml", "updatePublicKey": "D"})";

class ChannelFile : public ::testing::Test {
 protected:
  // Writes the file that feedURLs and publicKeys read, under Data in Product.bundle.
  void write(const std::string& contents) {
    folder_.write("Product.bundle/Data/update-channels.json", contents);
  }
  // Creates the bundle folder first, so a bundle opens even when no file was written, as the
  // missing-file test needs.
  Bundle bundle() const {
    folder_.makeFolder("Product.bundle");
    return *Bundle::open(folder_ / "Product.bundle");
  }

  testsupport::TemporaryFolder folder_;
};

TEST_F(ChannelFile, MapsHoldExactlyTheChannelsWithAnEntry) {
  write(std::string("{") + kStable + "," + kBeta + "," + kDev + "}");
  const auto feeds = UpdateChannel::feedURLs(bundle());
  ASSERT_EQ(feeds.size(), 3u);
  EXPECT_EQ(feeds.at(UpdateChannel::dev).text(), "https://example.com/dev.xml");
  const auto keys = UpdateChannel::publicKeys(bundle());
  EXPECT_EQ(keys, (std::map<UpdateChannel, std::string>{
                      {UpdateChannel::stable, "S"}, {UpdateChannel::beta, "B"}, {UpdateChannel::dev, "D"}}));

  // Dropping dev's entry removes dev from both maps.
  write(std::string("{") + kStable + "," + kBeta + "}");
  EXPECT_FALSE(UpdateChannel::feedURLs(bundle()).contains(UpdateChannel::dev));
  EXPECT_EQ(UpdateChannel::publicKeys(bundle()).size(), 2u);

  // Nothing is cached: every call reads the file again.
  write("{}");
  EXPECT_TRUE(UpdateChannel::feedURLs(bundle()).empty());
  EXPECT_TRUE(UpdateChannel::publicKeys(bundle()).empty());
}

// nightly and Beta, which are unknown names (Beta only by case), add nothing to either map.
TEST_F(ChannelFile, EntriesOfUnknownChannelsAreIgnoredButMustBeComplete) {
  write(std::string("{") + kStable +
        R"(, "nightly": {"appcastURL": "https://example.com/n.xml", "updatePublicKey": "N"},
              "Beta": {"appcastURL": "https://example.com/B.xml", "updatePublicKey": "X"}})");
  EXPECT_EQ(UpdateChannel::feedURLs(bundle()).size(), 1u);
  EXPECT_EQ(UpdateChannel::publicKeys(bundle()).size(), 1u);

  // The nightly entry lacks updatePublicKey, so only publicKeys fails: unknown entries are still
  // checked for the field that the call reads.
  write(std::string("{") + kStable + R"(, "nightly": {"appcastURL": "https://example.com/n.xml"}})");
  EXPECT_EQ(UpdateChannel::feedURLs(bundle()).size(), 1u);
  EXPECT_THROW(UpdateChannel::publicKeys(bundle()), DecodingError);

  write(std::string("{") + kStable + R"(, "nightly": {"updatePublicKey": "N"}})");
  EXPECT_THROW(UpdateChannel::feedURLs(bundle()), DecodingError);
  EXPECT_EQ(UpdateChannel::publicKeys(bundle()).size(), 1u);
}

// stable lacks its key, yet feeds still list both channels. publicKeys throws rather than
// returning beta alone.
TEST_F(ChannelFile, EachOperationRequiresOnlyItsOwnField) {
  write(std::string("{") + kBeta + R"(, "stable": {"appcastURL": "https://example.com/stable.xml"}})");
  EXPECT_EQ(UpdateChannel::feedURLs(bundle()).size(), 2u);
  EXPECT_THROW(UpdateChannel::publicKeys(bundle()), DecodingError);
}

TEST_F(ChannelFile, FailuresComeWholeNeverAsAPartialMap) {
  // Each of these fails the whole call: a bad URL, a null entry, a string entry, a numeric URL, a
  // top-level array and truncated text. The valid stable entry never comes back alone.
  for (const std::string& contents :
       {std::string("{") + kStable + R"(, "dev": {"appcastURL": "not a url", "updatePublicKey": "D"}})",
        std::string("{") + kStable + R"(, "dev": null})", std::string("{") + kStable + R"(, "dev": "x"})",
        std::string("{") + kStable + R"(, "dev": {"appcastURL": 1, "updatePublicKey": "D"}})",
        std::string("[]"), std::string("{") + kStable}) {
    SCOPED_TRACE(contents);
    write(contents);
    EXPECT_THROW(UpdateChannel::feedURLs(bundle()), DecodingError);
  }
  // A numeric key fails publicKeys the same way.
  write(std::string("{") + kStable + R"(, "dev": {"appcastURL": "https://x", "updatePublicKey": 4}})");
  EXPECT_THROW(UpdateChannel::publicKeys(bundle()), DecodingError);
}

TEST_F(ChannelFile, AMissingFileIsNamed) {
  // Unary plus turns both captureless lambdas into plain function pointers, so the braced list has
  // one element type.
  for (const auto& read : {+[](const Bundle& resources) { UpdateChannel::feedURLs(resources); },
                           +[](const Bundle& resources) { UpdateChannel::publicKeys(resources); }}) {
    try {
      read(bundle());
      FAIL() << "a bundle without update-channels.json was read";
    } catch (const ProductResourceError& error) {
      // A bundle without the file throws ProductResourceError naming update-channels, not a
      // decoding error.
      EXPECT_EQ(error, ProductResourceError::missing("update-channels"));
    }
  }
  // A folder in the file's place surfaces as std::system_error instead.
  folder_.makeFolder("Product.bundle/Data/update-channels.json");
  EXPECT_THROW(UpdateChannel::feedURLs(bundle()), std::system_error);
}

// The 32 bytes a Base64 text stands for, or nothing when it is not Base64 of that length.
std::optional<std::vector<unsigned char>> base64Bytes(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Only lengths made of whole four-character groups are accepted.
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::vector<unsigned char> bytes;
  unsigned buffer = 0;
  int bits = 0;
  std::size_t padding = 0;
  // Each character adds six bits to buffer, and once eight or more are pending the top eight are
  // emitted. A 44-character key with one '=' gives 43 × 6 = 258 bits: 32 bytes and 2 leftover
  // bits.
  for (const char character : text) {
    if (character == '=') {
      ++padding;
      continue;
    }
    const auto value = alphabet.find(character);
    // A character outside the alphabet, or a data character after '=', rejects the text.
    if (value == std::string::npos || padding > 0) {
      return std::nullopt;
    }
    // Bits shifted past the top of buffer are never read: at most 13 bits are pending after each
    // step, and the mask keeps eight.
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
    }
  }
  return bytes;
}

// Checks every channel in the shipped bundle: it needs an https feed and a 44-character Base64 key
// decoding to 32 bytes, the size of an Ed25519 public key. The set then checks that no two
// channels share a key.
TEST(ShippedChannels, EveryChannelHasAnHttpsFeedAndAnEd25519Key) {
  const Bundle resources = *Bundle::open(kShippedBundle);
  const auto feeds = UpdateChannel::feedURLs(resources);
  const auto keys = UpdateChannel::publicKeys(resources);
  std::set<std::string> distinct;
  for (const UpdateChannel channel : UpdateChannel::allCases) {
    SCOPED_TRACE(std::string(channel.rawValue()));
    ASSERT_TRUE(feeds.contains(channel));
    EXPECT_EQ(feeds.at(channel).scheme(), "https");
    ASSERT_TRUE(keys.contains(channel));
    EXPECT_EQ(keys.at(channel).size(), 44u);
    const auto bytes = base64Bytes(keys.at(channel));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 32u);
    distinct.insert(keys.at(channel));
  }
  EXPECT_EQ(distinct.size(), 3u) << "channels must not share a signing key";
}

// All eleven fields are filled; this key order is the order toJson must reproduce.
Json fullBuildMetadata() {
  return Json::parse(R"({
    "environment": "production", "updateChannel": "beta", "version": "1.2.0", "build": "42",
    "minimumSystemVersion": "Debian 12", "verifiedSystems": ["Debian 12", "Debian 13"], "architecture": "x86_64",
    "appcastURL": "https://example.com/beta.xml", "updatePublicKey": "S2V5", "supportEmail": "help@example.com",
    "legalApproved": true})");
}

// Lists keys in the Json object's own iteration order, which the order checks compare against.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) {
    keys.push_back(item.key());
  }
  return keys;
}

// Decoding and re-encoding gives an equal object, with keys in the declared field order.
TEST(BuildMetadata, DecodesAndWritesBackInTheSameForm) {
  const auto metadata = platform::json::decode<BuildMetadata>(fullBuildMetadata());
  EXPECT_EQ(metadata.environment, ReleaseEnvironment::production);
  EXPECT_EQ(metadata.updateChannel, UpdateChannel::beta);
  EXPECT_EQ(metadata.verifiedSystems, (std::vector<std::string>{"Debian 12", "Debian 13"}));
  EXPECT_TRUE(metadata.legalApproved);
  EXPECT_EQ(metadata.toJson(), fullBuildMetadata());
  EXPECT_EQ(keysOf(metadata.toJson()),
            (std::vector<std::string>{"environment", "updateChannel", "version", "build",
                                      "minimumSystemVersion", "verifiedSystems", "architecture", "appcastURL",
                                      "updatePublicKey", "supportEmail", "legalApproved"}));
}

// Each optional field, set to null or removed, still decodes. It is then left out of the written
// JSON rather than written as null.
TEST(BuildMetadata, OptionalFieldsMayBeNullOrMissing) {
  for (const char* key : {"updateChannel", "appcastURL", "updatePublicKey", "supportEmail"}) {
    for (const bool asNull : {true, false}) {
      SCOPED_TRACE(std::string(key) + (asNull ? " null" : " missing"));
      Json json = fullBuildMetadata();
      if (asNull) {
        json[key] = nullptr;
      } else {
        json.erase(key);
      }
      const auto metadata = platform::json::decode<BuildMetadata>(json);
      EXPECT_FALSE(metadata.toJson().contains(key));
    }
  }
}

// A required field of the wrong type, the wrong case or null fails. An optional field given a bad
// value (Beta, a non-URL, a number) fails too, rather than being dropped.
TEST(BuildMetadata, RequiredFieldsTypesAndCaseAreEnforced) {
  const std::vector<std::pair<const char*, Json>> broken = {
      {"updateChannel", "Beta"},
      {"environment", "Production"},
      {"environment", nullptr},
      {"version", 1},
      {"build", nullptr},
      {"minimumSystemVersion", Json::array()},
      {"verifiedSystems", "Debian 12"},
      {"verifiedSystems", nullptr},
      {"architecture", false},
      {"appcastURL", "no url"},
      {"supportEmail", 5},
      {"legalApproved", "false"},
      {"legalApproved", nullptr},
  };
  for (const auto& [key, value] : broken) {
    SCOPED_TRACE(std::string(key) + " = " + value.dump());
    Json json = fullBuildMetadata();
    json[key] = value;
    EXPECT_THROW(platform::json::decode<BuildMetadata>(json), DecodingError);
  }
  // Removing any one of the seven required fields fails.
  for (const char* key : {"environment", "version", "build", "minimumSystemVersion", "verifiedSystems",
                          "architecture", "legalApproved"}) {
    Json json = fullBuildMetadata();
    json.erase(key);
    EXPECT_THROW(platform::json::decode<BuildMetadata>(json), DecodingError) << key;
  }
}

// load reads Contents/Resources/BuildMetadata.json. An absent file, an incomplete object and text
// that is not JSON all give an empty result rather than an exception.
TEST(BuildMetadata, LoadsFromAnApplicationBundleOrIsAbsent) {
  testsupport::TemporaryFolder folder;
  folder.makeFolder("Korvanite.app/Contents/Resources");
  const Bundle application = *Bundle::open(folder / "Korvanite.app");
  EXPECT_FALSE(BuildMetadata::load(application));

  folder.write("Korvanite.app/Contents/Resources/BuildMetadata.json", fullBuildMetadata().dump());
  ASSERT_TRUE(BuildMetadata::load(application));
  EXPECT_EQ(BuildMetadata::load(application)->build, "42");

  folder.write("Korvanite.app/Contents/Resources/BuildMetadata.json", R"({"environment": "preview"})");
  EXPECT_FALSE(BuildMetadata::load(application));
  folder.write("Korvanite.app/Contents/Resources/BuildMetadata.json", "not json");
  EXPECT_FALSE(BuildMetadata::load(application));
}

// Copies the metadata fields in order and inserts download right after architecture, which makes
// it the eighth key, index 7. Its size of 5000000000 needs more than 32 bits.
Json fullManifest() {
  Json json = fullBuildMetadata();
  Json ordered = Json::object();
  for (const auto& [key, value] : json.items()) {
    ordered[key] = value;
    if (key == "architecture") {
      ordered["download"] = Json::parse(
          R"({"url": "https://example.com/Korvanite-1.2.0.tar.xz", "sha256": "abc123", "bytes": 5000000000})");
    }
  }
  return ordered;
}

// The manifest decodes from text and keeps download in place when written. It also comes through a
// second round via platform::json::dump unchanged.
TEST(ReleaseManifest, DecodesWithItsDownloadAndWritesBackInOrder) {
  const ReleaseManifest manifest = ReleaseManifest::decode(fullManifest().dump());
  ASSERT_TRUE(manifest.download);
  EXPECT_EQ(manifest.download->url.text(), "https://example.com/Korvanite-1.2.0.tar.xz");
  EXPECT_EQ(manifest.download->sha256, "abc123");
  EXPECT_EQ(manifest.download->bytes, 5000000000ULL);
  EXPECT_EQ(manifest.toJson(), fullManifest());
  EXPECT_EQ(keysOf(manifest.toJson())[7], "download");
  EXPECT_EQ(ReleaseManifest::decode(platform::json::dump(manifest.toJson())), manifest);
}

// With or without a download, buildMetadata() equals decoding the same JSON with download removed.
TEST(ReleaseManifest, BuildMetadataIsEverythingButTheDownload) {
  for (const bool withDownload : {true, false}) {
    Json json = fullManifest();
    if (!withDownload) {
      json.erase("download");
    }
    const ReleaseManifest manifest = ReleaseManifest::decode(json.dump());
    EXPECT_EQ(manifest.download.has_value(), withDownload);
    Json withoutDownload = json;
    withoutDownload.erase("download");
    EXPECT_EQ(manifest.buildMetadata(), platform::json::decode<BuildMetadata>(withoutDownload));
  }
  // Nulls for the four optional metadata fields and for download give an absent channel and
  // download. The metadata then equals the full metadata without those keys.
  Json sparse = fullManifest();
  for (const char* key : {"updateChannel", "appcastURL", "updatePublicKey", "supportEmail", "download"}) {
    sparse[key] = nullptr;
  }
  const ReleaseManifest manifest = ReleaseManifest::decode(sparse.dump());
  EXPECT_FALSE(manifest.updateChannel);
  EXPECT_FALSE(manifest.download);
  Json expected = fullBuildMetadata();
  for (const char* key : {"updateChannel", "appcastURL", "updatePublicKey", "supportEmail"}) {
    expected.erase(key);
  }
  EXPECT_EQ(manifest.buildMetadata(), platform::json::decode<BuildMetadata>(expected));
}

// These decode: 2^32, the largest 64-bit value, zero, and 5e9 as a float with a whole value. These
// are rejected: a negative, a fraction, 1.8446744073709552e19 (2^64, one past the maximum), a
// string and null.
TEST(ReleaseManifest, DownloadSizesAreUnsigned64Bit) {
  struct Row {
    Json bytes;
    bool decodes;
  };
  for (const Row& row : {Row{4294967296LL, true}, Row{18446744073709551615ULL, true}, Row{0, true},
                         Row{5e9, true}, Row{-1, false}, Row{1.5, false}, Row{1.8446744073709552e19, false},
                         Row{"100", false}, Row{nullptr, false}}) {
    SCOPED_TRACE(row.bytes.dump());
    Json json = fullManifest();
    json["download"]["bytes"] = row.bytes;
    if (row.decodes) {
      EXPECT_EQ(ReleaseManifest::decode(json.dump()).download->bytes, row.bytes.get<std::uint64_t>());
    } else {
      EXPECT_THROW(ReleaseManifest::decode(json.dump()), DecodingError);
    }
  }
}

// url, sha256 and bytes are each required. A wrongly cased channel, unterminated JSON and empty
// text all raise DecodingError rather than another exception type.
TEST(ReleaseManifest, DownloadFieldsAreRequiredAndBadInputFails) {
  for (const char* key : {"url", "sha256", "bytes"}) {
    Json json = fullManifest();
    json["download"].erase(key);
    EXPECT_THROW(ReleaseManifest::decode(json.dump()), DecodingError) << key;
  }
  Json json = fullManifest();
  json["updateChannel"] = "Beta";
  EXPECT_THROW(ReleaseManifest::decode(json.dump()), DecodingError);
  EXPECT_THROW(ReleaseManifest::decode("{\"environment\": \"preview\""), DecodingError);
  EXPECT_THROW(ReleaseManifest::decode(""), DecodingError);
}

}  // namespace
}  // namespace korvanite
