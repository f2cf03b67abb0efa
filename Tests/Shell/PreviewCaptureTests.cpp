// Writing preview pictures beside the application folder: only in the interface preview, each in a
// folder of its own, and never through a "captures" link.
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Foundation/SafeFileError.h"
#include "Sources/Korvanite/WindowModule/App/PreviewCapture.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder holding an empty "Korvanite.app"; captures are expected
// in a "captures" folder beside that bundle.
class PreviewCaptureTest : public ::testing::Test {
 protected:
  PreviewCaptureTest() { fs::create_directories(bundle()); }
  fs::path bundle() const { return folder / "Korvanite.app"; }
  testsupport::TemporaryFolder folder;
};

TEST_F(PreviewCaptureTest, OutsideThePreviewNothingIsWritten) {
  // The false argument means the write happens outside the interface preview, so it returns no
  // path and creates no "captures" folder.
  EXPECT_FALSE(PreviewCapture::write("png", bundle(), false));
  EXPECT_FALSE(fs::exists(folder / "captures"));
}

TEST_F(PreviewCaptureTest, EachCaptureGetsAFolderOfItsOwn) {
  const auto first = PreviewCapture::write("first", bundle(), true);
  const auto second = PreviewCapture::write("second", bundle(), true);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->parent_path(), second->parent_path());
  EXPECT_EQ(first->parent_path().parent_path(), folder / "captures");
  // The file name is fixed whatever the written content, so only the per-capture folder tells two
  // captures apart.
  EXPECT_EQ(first->filename(), "client.png");
  EXPECT_EQ(korvanite::testing::readFile(*second), "second");
  // Masking with perms::all drops the special bits; owner_all alone means group and others get no
  // access.
  EXPECT_EQ(fs::status(folder / "captures").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(PreviewCaptureTest, ACapturesLinkToElsewhereFailsAndWritesNothing) {
  fs::create_directories(folder / "elsewhere");
  // "captures" is made a link to another folder before the write, which must throw and put nothing
  // there.
  fs::create_directory_symlink(folder / "elsewhere", folder / "captures");
  EXPECT_THROW(PreviewCapture::write("png", bundle(), true), platform::SafeFileError);
  EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
}

}  // namespace
}  // namespace korvanite
