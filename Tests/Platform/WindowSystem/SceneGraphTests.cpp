// Which scene graph draws the windows: the software one, unless Qt's own variables choose another.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Platform/WindowSystem/SceneGraph.h"

namespace korvanite::platform {
namespace {

TEST(SceneGraph, TheSoftwareOneUnlessQtsVariablesChooseAnother) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    bool software;
  };
  // Empty values count as unset, and a software QT_QUICK_BACKEND wins over any QSG_RHI_BACKEND.
  const Case cases[] = {
      {"nothing chosen", {}, true},
      {"variables set but empty", {{"QT_QUICK_BACKEND", ""}, {"QSG_RHI_BACKEND", ""}}, true},
      {"the software adaptation chosen", {{"QT_QUICK_BACKEND", "software"}}, true},
      {"a graphics interface chosen", {{"QSG_RHI_BACKEND", "opengl"}}, false},
      {"another adaptation chosen", {{"QT_QUICK_BACKEND", "openvg"}}, false},
      {"the software adaptation wins over an interface",
       {{"QT_QUICK_BACKEND", "software"}, {"QSG_RHI_BACKEND", "vulkan"}},
       true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // The lookup answers from the row's map and returns nullptr for any name the map lacks, so the
    // process environment is never read or changed.
    const auto lookup = [&](const char* name) -> const char* {
      const auto found = row.variables.find(name);
      return found == row.variables.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(drawsWithSoftwareSceneGraph(lookup), row.software);
  }
}

}  // namespace
}  // namespace korvanite::platform
