/*
 * Checks the built application folder against the sources and the build settings. The product
 * resource bundle copied into the application, and the one beside the tests, must hold exactly the
 * relative paths of the source bundle. The build metadata file must decode and agree with the
 * configured environment, version and build number. The Info.plist must carry the expected
 * identity strings. filesBelow and plistString turn the folder and the property list into values
 * the tests can compare.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Bundle/Bundle.h"
#include "Product/BuildMetadata.h"

namespace korvanite {
namespace {

namespace fs = std::filesystem;
using platform::Bundle;

// Relative paths of every entry, folders included, so two trees compare equal only when their
// layouts match, wherever each tree sits.
std::set<std::string> filesBelow(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    files.insert(fs::relative(entry.path(), folder).string());
  }
  return files;
}

TEST(BuiltApplicationFolder, CarriesTheProductBundleAsInTheSources) {
  const fs::path source = fs::path(KRV_SOURCE_DIR) / "Product/Resources/Korvanite_ProductCore.bundle";
  const auto expected = filesBelow(source);
  // Guards against an empty or misplaced source bundle, which would let both equality checks below
  // pass with two empty sets.
  EXPECT_TRUE(expected.contains("Data/ipads.json"));
  EXPECT_EQ(filesBelow(fs::path(KRV_APP_DIR) / "Contents/Resources/Korvanite_ProductCore.bundle"), expected);
  EXPECT_EQ(filesBelow(fs::path(KRV_BUILD_DIR) / "Tests/Korvanite_ProductCore.bundle"), expected);
}

TEST(BuiltApplicationFolder, BuildMetadataDescribesThisBuild) {
  const auto application = Bundle::open(KRV_APP_DIR);
  ASSERT_TRUE(application);
  const auto metadata = BuildMetadata::load(*application);
  ASSERT_TRUE(metadata) << "BuildMetadata.json is missing or does not decode";
  EXPECT_EQ(metadata->environment.rawValue(), KRV_BUILD_ENVIRONMENT);
  // A preview build must use the dev channel; after that, whatever the environment, the channel
  // must exist and report the same environment as the metadata.
  if (metadata->environment == ReleaseEnvironment::preview) {
    EXPECT_EQ(metadata->updateChannel, UpdateChannel::dev);
  }
  ASSERT_TRUE(metadata->updateChannel);
  EXPECT_EQ(metadata->updateChannel->environment(), metadata->environment);
  EXPECT_EQ(metadata->version, KRV_PROJECT_VERSION);
  EXPECT_EQ(metadata->build, KRV_BUILD_NUMBER);
  EXPECT_FALSE(metadata->minimumSystemVersion.empty());
  EXPECT_FALSE(metadata->verifiedSystems.empty());
  EXPECT_FALSE(metadata->architecture.empty());
  EXPECT_TRUE(metadata->supportEmail);
  EXPECT_FALSE(metadata->legalApproved);
}

// The string value that follows a key in the property list, or nothing.
std::optional<std::string> plistString(const std::string& plist, const std::string& key) {
  const std::string keyElement = "<key>" + key + "</key>";
  const auto keyAt = plist.find(keyElement);
  if (keyAt == std::string::npos) {
    return std::nullopt;
  }
  // The search for the string tags starts after the key, so a string earlier in the file can never
  // be taken.
  const auto open = plist.find("<string>", keyAt + keyElement.size());
  const auto close = plist.find("</string>", open);
  // The value counts only when the first non-blank character after the key element is the opening
  // string tag; a key followed by another element, such as a boolean, gives nothing rather than a
  // later string.
  if (open == std::string::npos || close == std::string::npos ||
      plist.find_first_not_of(" \t\n", keyAt + keyElement.size()) != open) {
    return std::nullopt;
  }
  // 8 is the length of the opening string tag, so the slice spans from the end of that tag to the
  // start of the closing one.
  return plist.substr(open + 8, close - open - 8);
}

TEST(BuiltApplicationFolder, InfoPlistNamesTheApplication) {
  const std::string plist = platform::readFileContents(fs::path(KRV_APP_DIR) / "Contents/Info.plist");
  EXPECT_EQ(plist.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
  EXPECT_EQ(plistString(plist, "CFBundleIdentifier"), std::string(platform::applicationIdentifier()));
  EXPECT_EQ(plistString(plist, "CFBundleName"), "Korvanite");
  EXPECT_EQ(plistString(plist, "CFBundleExecutable"), "Korvanite");
  EXPECT_EQ(plistString(plist, "CFBundleShortVersionString"), KRV_PROJECT_VERSION);
  EXPECT_EQ(plistString(plist, "CFBundleVersion"), KRV_BUILD_NUMBER);
  EXPECT_EQ(plistString(plist, "KorvaniteBuildEnvironment"), KRV_BUILD_ENVIRONMENT);
}

}  // namespace
}  // namespace korvanite
