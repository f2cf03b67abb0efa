/*
 * Checks how CrashAfterCommitHook::writeMarker writes its marker file. It must replace an existing
 * file's content rather than add to it, and create a new file that only its owner can read and
 * write. It must never write through a symbolic or hard link to another file, and it must refuse a
 * folder that others can read. Each test works in its own TemporaryFolder, which is removed when
 * the test ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Sources/Tandrel/CrashAfterCommitHook.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

TEST(CrashAfterCommitHook, MarkerReplacesContentAndIsPrivate) {
  testsupport::TemporaryFolder folder;
  const auto marker = folder.write("marker", "an older and much longer content");
  ASSERT_TRUE(CrashAfterCommitHook::writeMarker(marker.c_str()));
  // 9 bytes is the marker's own length, far below the 32 bytes of the old content, so the file was
  // truncated rather than overwritten in part.
  EXPECT_EQ(std::filesystem::file_size(marker), 9u);

  const auto fresh = folder / "fresh";
  ASSERT_TRUE(CrashAfterCommitHook::writeMarker(fresh.c_str()));
  struct stat status {};
  ASSERT_EQ(::stat(fresh.c_str(), &status), 0);
  // Only the permission bits are compared.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(CrashAfterCommitHook, NeverWritesThroughALink) {
  testsupport::TemporaryFolder folder;
  const auto victim = folder.write("victim", "keep me");
  std::filesystem::create_symlink(victim, folder / "link");
  std::filesystem::create_hard_link(victim, folder / "hard");
  EXPECT_TRUE(CrashAfterCommitHook::writeMarker((folder / "link").c_str()));
  EXPECT_TRUE(CrashAfterCommitHook::writeMarker((folder / "hard").c_str()));
  // The victim keeps its 7 bytes of "keep me" after writes through both the symbolic link and the
  // hard link.
  EXPECT_EQ(std::filesystem::file_size(victim), 7u);
  // The name "link" is no longer a symbolic link after the write.
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "link"));
}

TEST(CrashAfterCommitHook, AFolderOpenToOthersIsRefused) {
  testsupport::TemporaryFolder folder;
  const auto open = folder.makeFolder("open");
  // Owner rights plus group read and search leave the folder open to its group, which writeMarker
  // refuses.
  std::filesystem::permissions(open, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
  EXPECT_FALSE(CrashAfterCommitHook::writeMarker((open / "marker").c_str()));
  // A refusal also leaves no marker behind.
  EXPECT_FALSE(std::filesystem::exists(open / "marker"));
}

}  // namespace
}  // namespace korvanite
