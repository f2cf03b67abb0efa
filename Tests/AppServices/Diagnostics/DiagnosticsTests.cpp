// The diagnostics record (sanitising and its JSON form) and its export into a new private folder on a
// temporary folder: modes, exactly the two files, nothing that exists touched, no folder left behind
// after a failure.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/Foundation/SafeFileError.h"
#include "Sources/AppServices/Diagnostics/DiagnosticsExporter.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Tests/Support/TestCatalog.h"

namespace korvanite {
namespace {

// Returns a catalog that lists only the model "ipad-pro-13-m4", so that is the one model ID a
// snapshot keeps; "ipad-unknown" below is dropped because this catalog does not list it.
ProductCatalog catalog() {
  return testsupport::testCatalog({}, {testsupport::catalogModel("ipad-pro-13-m4", {}, {})});
}

// Leaves every optional field absent unless given and always passes true for the flag that the
// JSON below writes as "confirmedActive". It hands over the catalog function itself, not a
// catalog, so the snapshot decides when to call it.
DiagnosticsSnapshot snapshot(std::string version, std::string build, std::optional<std::string> modelID = {},
                             std::optional<std::string> size = {},
                             std::optional<DiagnosticErrorCode> error = {},
                             std::optional<std::string> details = {}) {
  return DiagnosticsSnapshot(version, build, modelID, size, true, error, details, catalog);
}

TEST(DiagnosticsSnapshotTest, EveryFieldIsSanitised) {
  struct Case {
    std::string version;
    std::string expectVersion;
    std::string build;
    std::string expectBuild;
  };
  const std::vector<Case> cases = {
      {"1.2.3", "1.2.3", "1234", "1234"},
      {"1.2", "unknown", "1.2.3", "1.2.3"},
      {"1.2.3-beta.1", "1.2.3-beta.1", "1.2.3.4", "unknown"},
      {"1.2.3 beta", "unknown", "12a", "unknown"},
      {"1.2.3\n\"x\":1", "unknown", "", "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + " / " + c.build);
    const auto record = snapshot(c.version, c.build);
    EXPECT_EQ(record.version(), c.expectVersion);
    EXPECT_EQ(record.build(), c.expectBuild);
  }
  EXPECT_EQ(snapshot("1.0.0", "1", "ipad-pro-13-m4").modelID(), "ipad-pro-13-m4");
  EXPECT_EQ(snapshot("1.0.0", "1", "ipad-unknown").modelID(), std::nullopt);
  EXPECT_EQ(snapshot("1.0.0", "1", {}, "dense").size(), "dense");
  // Sizes match case-sensitively, so "Dense" is dropped although "dense" is kept.
  EXPECT_EQ(snapshot("1.0.0", "1", {}, "Dense").size(), std::nullopt);
  // The catalog provider throws here. Construction still succeeds and only the model ID is lost.
  const DiagnosticsSnapshot withoutCatalog("1.0.0", "1", "ipad-pro-13-m4", {}, false, {}, {},
                                           []() -> ProductCatalog { throw std::runtime_error("no bundle"); });
  EXPECT_EQ(withoutCatalog.modelID(), std::nullopt) << "without a catalog nothing vouches for the model";
}

// The expected text fixes the format: keys in byte order, a two-space indent, a trailing newline,
// and no key at all (not null) for an absent field. The details argument would close the JSON
// string and add keys if it were written raw, yet the full form has no key for it.
TEST(DiagnosticsSnapshotTest, JsonHasSortedKeysAndLeavesAbsentFieldsOut) {
  EXPECT_EQ(snapshot("1.0.0", "7").json(),
            "{\n  \"build\": \"7\",\n  \"confirmedActive\": true,\n  \"version\": \"1.0.0\"\n}\n");
  const std::string full = snapshot("1.0.0", "7", "ipad-pro-13-m4", "roomy",
                                    DiagnosticErrorCode::restoreFailed, "\"}, \"evil\": {\"../../etc\": 1")
                               .json();
  EXPECT_EQ(full,
            "{\n  \"build\": \"7\",\n  \"confirmedActive\": true,\n  \"error\": \"restore_failed\",\n"
            "  \"modelID\": \"ipad-pro-13-m4\",\n  \"size\": \"roomy\",\n  \"version\": \"1.0.0\"\n}\n");
  EXPECT_EQ(full.find("evil"), std::string::npos) << "untrusted details never reach the record";
}

class DiagnosticsExportTest : public ::testing::Test {
 protected:
  DiagnosticsExporter exporter{
      snapshot("1.0.0", "7", "ipad-pro-13-m4", "dense", DiagnosticErrorCode::displayOperationFailed)};
  testsupport::TemporaryFolder folder;
  // Declared after folder because members initialise in declaration order. The path does not exist
  // until a test exports to it.
  std::filesystem::path target = folder / "Korvanite-diagnostics";

  // Returns the code value of a thrown std::system_error, or 0 when the action succeeds. Any other
  // exception escapes and fails the test. Comparing the result with EEXIST and the like relies on
  // the codes carrying errno values.
  static int errorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const std::system_error& error) {
      return error.code().value();
    }
    return 0;
  }
};

TEST_F(DiagnosticsExportTest, WritesExactlyTheTwoFilesIntoANewPrivateFolder) {
  exporter.exportTo(target);
  EXPECT_EQ(testing::permissionsOf(target), 0700u);
  EXPECT_EQ(testing::entriesOf(target), (std::vector<std::string>{"README.txt", "diagnostics.json"}));
  EXPECT_EQ(testing::permissionsOf(target / "diagnostics.json"), 0600u);
  EXPECT_EQ(testing::readFile(target / "diagnostics.json"), exporter.snapshot().json());
  const std::string readme = testing::readFile(target / "README.txt");
  EXPECT_EQ(std::count(readme.begin(), readme.end(), '\n'), 1);
  EXPECT_EQ(readme.back(), '\n');
}

// The second exporter has a different snapshot, so an unchanged diagnostics.json shows the
// existing folder was neither overwritten nor merged into.
TEST_F(DiagnosticsExportTest, ASecondExportToTheSamePlaceFailsAndTouchesNothing) {
  exporter.exportTo(target);
  const std::string first = testing::readFile(target / "diagnostics.json");
  const DiagnosticsExporter other(snapshot("2.0.0", "8"));
  EXPECT_EQ(errorOf([&] { other.exportTo(target); }), EEXIST);
  EXPECT_EQ(testing::readFile(target / "diagnostics.json"), first);
  EXPECT_EQ(testing::entriesOf(target).size(), 2u);
}

TEST_F(DiagnosticsExportTest, WhateverHasTheNameIsLeftAlone) {
  const auto elsewhere = folder.makeFolder("elsewhere");
  struct Case {
    std::string what;
    std::function<void()> plant;
  };
  const std::vector<Case> cases = {
      {"a link to a folder", [&] { std::filesystem::create_directory_symlink(elsewhere, target); }},
      {"a dangling link", [&] { std::filesystem::create_symlink(folder / "nowhere", target); }},
      {"a file", [&] { testing::writeFile(target, "mine"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's plant. On a link, remove_all removes the link itself, not what it
    // points to, so elsewhere stays empty for the next case.
    std::filesystem::remove_all(target);
    c.plant();
    EXPECT_EQ(errorOf([&] { exporter.exportTo(target); }), EEXIST);
    EXPECT_TRUE(testing::entriesOf(elsewhere).empty()) << "the link was followed";
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));
  }
  // The file case runs last, so its contents are checked after the loop.
  EXPECT_EQ(testing::readFile(target), "mine");
}

TEST_F(DiagnosticsExportTest, AMissingParentFailsWithoutCreatingIt) {
  // The parent "missing" does not exist, and the export reports ENOENT rather than creating
  // intermediate folders.
  EXPECT_EQ(errorOf([&] { exporter.exportTo(folder / "missing/export"); }), ENOENT);
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST_F(DiagnosticsExportTest, AFailureAfterTheFolderWasMadeLeavesNoFolderBehind) {
  // The flush after the second file (README.txt) fails.
  int flushes = 0;
  platform::PrivateFolder::Options failing;
  // Counts flushes across the whole export. Only the second one returns an I/O error, so the
  // failure comes after the folder already exists.
  failing.syncFolder = [&](int) {
    return ++flushes == 2 ? std::make_error_code(std::errc::io_error) : std::error_code();
  };
  const DiagnosticsExporter exporterThatFails(exporter.snapshot(), failing);
  EXPECT_EQ(errorOf([&] { exporterThatFails.exportTo(target); }), EIO);
  // The export removes what it made, leaving the temporary folder as empty as it was before.
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(testing::entriesOf(folder.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvanite
