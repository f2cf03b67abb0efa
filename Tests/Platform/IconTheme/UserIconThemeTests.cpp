// The user's icon theme: where it lies, an icon placed readable for the session and replaced in one step
// only when it changed, names that would leave the theme's folder, links and folders at an icon's name,
// and a folder that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/IconTheme/UserIconTheme.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Tests/Support/WithoutPermissionOverride.h"

namespace korvanite::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDrawing =
    R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="4" height="4"/></svg>)";

class UserIconThemeTest : public ::testing::Test {
 protected:
  ino_t inodeOf(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(::lstat(file.c_str(), &status), 0) << file;
    return status.st_ino;
  }

  testsupport::TemporaryFolder folder;
  UserIconTheme theme{folder / "data/icons/hicolor"};
  fs::path icon = folder / "data/icons/hicolor/scalable/apps/io.korvanite.Test-symbolic.svg";
};

TEST_F(UserIconThemeTest, TheThemeIsTheFallbackThemeInTheUsersDataFolder) {
  testing::ScopedEnvironment data("XDG_DATA_HOME", (folder / "xdg").string());
  const auto user = UserIconTheme::forUser();
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->folder(), folder / "xdg/icons/hicolor");
  EXPECT_EQ(user->scalableIcon("io.korvanite.Test-symbolic"),
            folder / "xdg/icons/hicolor/scalable/apps/io.korvanite.Test-symbolic.svg");
}

TEST_F(UserIconThemeTest, AnIconIsPlacedForTheSessionAndReplacedOnlyWhenItChanged) {
  theme.installScalable("io.korvanite.Test-symbolic", kDrawing);
  EXPECT_EQ(theme.scalableIcon("io.korvanite.Test-symbolic"), icon);
  EXPECT_EQ(testing::readFile(icon), kDrawing);
  // The desktop's tray host reads it.
  EXPECT_EQ(testing::permissionsOf(icon), 0644u);

  // The same drawing again leaves the file as it is: its watchers see no change.
  const ino_t placed = inodeOf(icon);
  theme.installScalable("io.korvanite.Test-symbolic", kDrawing);
  EXPECT_EQ(inodeOf(icon), placed);

  // A changed drawing (a new version of the program) replaces it, leaving nothing else behind.
  theme.installScalable("io.korvanite.Test-symbolic", "<svg/>");
  EXPECT_EQ(testing::readFile(icon), "<svg/>");
  EXPECT_EQ(testing::entriesOf(icon.parent_path()),
            std::vector<std::string>{"io.korvanite.Test-symbolic.svg"});
}

TEST_F(UserIconThemeTest, ANameThatIsNoPlainFileNameIsRefused) {
  for (const std::string name : {"", "../escape", "apps/inner", ".hidden", "/absolute"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(theme.installScalable(name, kDrawing), IconThemeError);
  }
  EXPECT_FALSE(fs::exists(folder / "data"));
}

TEST_F(UserIconThemeTest, ALinkOrAFolderAtTheNameIsRefusedAndNeverFollowed) {
  const auto victim = folder.write("victim.svg", "keep me");
  fs::create_directories(icon.parent_path());
  fs::create_symlink(victim, icon);
  EXPECT_THROW(theme.installScalable("io.korvanite.Test-symbolic", kDrawing), IconThemeError);
  EXPECT_EQ(testing::readFile(victim), "keep me");
  EXPECT_TRUE(fs::is_symlink(icon));

  fs::remove(icon);
  fs::create_directory(icon);
  EXPECT_THROW(theme.installScalable("io.korvanite.Test-symbolic", kDrawing), IconThemeError);
  EXPECT_TRUE(fs::is_directory(icon));
}

TEST_F(UserIconThemeTest, AFolderThatCannotBeWrittenFailsAndKeepsWhatWasThere) {
  fs::create_directories(icon.parent_path());
  testing::writeFile(icon, "<svg>old</svg>");
  fs::permissions(icon.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  {
    testsupport::WithoutPermissionOverride unprivileged;
    try {
      theme.installScalable("io.korvanite.Test-symbolic", kDrawing);
      ADD_FAILURE() << "writing into a read-only folder succeeded";
    } catch (const IconThemeError& error) {
      EXPECT_NE(std::string(error.what()).find("Permission denied"), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(testing::readFile(icon), "<svg>old</svg>");
  fs::permissions(icon.parent_path(), fs::perms::owner_all);
}

}  // namespace
}  // namespace korvanite::platform
