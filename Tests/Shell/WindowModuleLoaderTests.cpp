// The window module's loader on its own: what a damaged application folder (a missing file, a file that
// is no module, a module with another interface) gives, and that it tries once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Sources/Korvanite/Program/Shell/WindowModuleLoader.h"
#include "Tests/Shell/ShellTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

namespace fs = std::filesystem;

class WindowModuleLoaderTest : public testing::ModelStage {
 protected:
  testsupport::TemporaryFolder folder;
  testsupport::LogCapture log;
};

TEST_F(WindowModuleLoaderTest, ADamagedModuleGivesOneClearLineAndNoWindowsAndIsTriedOnce) {
  folder.write("PlugIns/text.so", "not a module");
  struct Case {
    const char* name;
    std::optional<fs::path> file;
    std::string reason;  // a part of the reason the line gives
  };
  const Case cases[] = {
      {"missing file", folder / "PlugIns/KorvaniteWindows.so", "not found"},
      {"no module", folder / "PlugIns/text.so", "text.so"},
      {"another interface", fs::path(KRV_FOREIGN_MODULE), "io.korvanite.Tests.ForeignModule/1"},
      {"place unknown", std::nullopt, "the application folder is unknown"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    log.clear();
    WindowModuleLoader loader(row.file, log);
    int failures = 0;
    loader.setFailureHandler([&] { ++failures; });

    EXPECT_EQ(loader.factory(), nullptr);
    EXPECT_EQ(loader.factory(), nullptr);
    EXPECT_FALSE(loader.isLoaded());
    EXPECT_EQ(loader.loadAttempts(), 1);
    EXPECT_EQ(failures, 2) << "every request for a window hears of it";
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u) << "one line, however often a window is asked for";
    EXPECT_EQ(entries[0].level, platform::LogLevel::error);
    EXPECT_EQ(entries[0].category, "windows");
    const std::string place = row.file ? row.file->string() : "(the application folder is unknown)";
    EXPECT_EQ(entries[0].message.rfind("The window module cannot be loaded from " + place + ": ", 0), 0u)
        << entries[0].message;
    EXPECT_NE(entries[0].message.find(row.reason), std::string::npos) << entries[0].message;
    EXPECT_NE(loader.failure().find(row.reason), std::string::npos);
  }
}

TEST_F(WindowModuleLoaderTest, TheModuleIsLookedForInTheApplicationFoldersPlugIns) {
  // A test program is no application bundle: its module lies in PlugIns beside it.
  const auto file = WindowModuleLoader::bundledModule();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->filename(), "KorvaniteWindows.so");
  EXPECT_EQ(file->parent_path().filename(), "PlugIns");
}

}  // namespace
}  // namespace korvanite
