// The guarded read of a vendor's root-owned log file, on files the test lays out and swaps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "Sources/AppServices/Remote/Readers/VendorLogFile.h"
#include "Tests/AppServices/Remote/RemoteTestSupport.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

using testsupport::TemporaryFolder;

using testsupport::soon;

// The test runs as root, so root is the owner the log files must have.
class VendorLogFileTest : public ::testing::Test {
 protected:
  std::filesystem::path log(std::string_view text, mode_t mode = 0644) {
    const auto file = folder_.write("Logs/vendor.log", text);
    EXPECT_EQ(::chmod(file.c_str(), mode), 0);
    return file;
  }
  std::optional<std::string> read(const std::filesystem::path& file, bool allowWritable = false) {
    return VendorLogFile::read(file, 0, allowWritable, soon());
  }

  TemporaryFolder folder_;
};

TEST_F(VendorLogFileTest, WriteBitsAreRefusedUnlessAllowed) {
  const struct {
    mode_t mode;
    bool allowWritable;
    bool read;
  } cases[] = {{0644, false, true}, {0664, false, false}, {0646, false, false}, {0666, true, true}};
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.mode);
    const auto file = log("line\n", testCase.mode);
    EXPECT_EQ(read(file, testCase.allowWritable).has_value(), testCase.read);
  }
}

TEST_F(VendorLogFileTest, ReadsUpToTheLimitAndEmptyFiles) {
  EXPECT_EQ(read(log(std::string(8 * 1024 * 1024, 'a'))).value_or("").size(), 8U * 1024 * 1024);
  EXPECT_FALSE(read(log(std::string(8 * 1024 * 1024 + 1, 'a'))));
  EXPECT_EQ(read(log("")), "");
  EXPECT_FALSE(read(log("\xff\xfe")));
}

TEST_F(VendorLogFileTest, LinksAndForeignFoldersAreRefused) {
  const auto file = log("line\n");
  ASSERT_TRUE(read(file));

  std::filesystem::create_symlink(file, folder_ / "Logs/link.log");
  EXPECT_FALSE(read(folder_ / "Logs/link.log"));
  std::filesystem::create_directory_symlink(folder_ / "Logs", folder_ / "LinkedLogs");
  EXPECT_FALSE(read(folder_ / "LinkedLogs/vendor.log"));
  EXPECT_FALSE(read(folder_ / "Logs/../Logs/vendor.log"));

  std::filesystem::create_hard_link(file, folder_ / "second-name.log");
  EXPECT_FALSE(read(file));
  std::filesystem::remove(folder_ / "second-name.log");
  EXPECT_TRUE(read(file));

  // A folder of an ordinary user other than the owner could swap the file at any time.
  ASSERT_EQ(::chown((folder_ / "Logs").c_str(), 1234, 1234), 0);
  EXPECT_FALSE(read(file));
}

TEST_F(VendorLogFileTest, FileOfAnotherOwnerIsRefused) {
  const auto file = log("line\n");
  ASSERT_EQ(::chown(file.c_str(), 1234, 1234), 0);
  EXPECT_FALSE(read(file));
}

TEST_F(VendorLogFileTest, PassedDeadlineReadsNothing) {
  EXPECT_FALSE(VendorLogFile::read(log("line\n"), 0, false, std::chrono::steady_clock::now()));
}

}  // namespace
}  // namespace korvanite
