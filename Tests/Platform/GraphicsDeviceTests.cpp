// Whether a graphics device draws for programs: a render node in the rendering devices' folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "Platform/UiEnvironment/GraphicsDevice.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::platform {
namespace {

TEST(GraphicsDevice, OnlyARenderNodeCounts) {
  struct Case {
    const char* name;
    std::vector<const char*> entries;
    bool expected;
  };
  // Only a "renderD"-style entry makes the answer true; a "card0" entry alone does not.
  const Case cases[] = {
      {"render node", {"card0", "renderD128"}, true},
      {"display controller only", {"card0"}, false},
      {"empty folder", {}, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Each row gets a new temporary folder, so entries never carry over between rows.
    const testsupport::TemporaryFolder folder;
    folder.makeFolder("dri");
    for (const char* entry : row.entries) {
      folder.write(std::filesystem::path("dri") / entry, "");
    }
    EXPECT_EQ(hasGraphicsDevice(folder / "dri"), row.expected);
  }
  const testsupport::TemporaryFolder none;
  // A folder that does not exist gives false rather than an error.
  EXPECT_FALSE(hasGraphicsDevice(none / "missing")) << "no folder, no device";
}

}  // namespace
}  // namespace korvanite::platform
