// Who draws the title bars on Wayland: asked of a compositor of the test's own, which offers the globals
// a case names, and decided from the platform Qt runs on and Qt's own variables.
#include <gtest/gtest.h>
#include <wayland-server.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/WindowSystem/WaylandDecorations.h"
#include "Tests/Platform/WindowSystem/ServedWaylandDisplay.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::platform {
namespace {

// A compositor that offers the named globals and nothing more, on a socket in a folder of its own,
// served on a thread of its own until it ends.
class FakeCompositor {
 public:
  FakeCompositor(const testsupport::TemporaryFolder& folder, const std::vector<std::string>& globals)
      : served_((folder / "compositor").string()) {
    interfaces_.reserve(globals.size());
    for (const auto& name : globals) {
      names_.push_back(name);
      wl_interface interface {};
      interface.version = 1;
      interfaces_.push_back(interface);
    }
    for (std::size_t index = 0; index < interfaces_.size(); ++index) {
      interfaces_[index].name = names_[index].c_str();
      wl_global_create(served_.display(), &interfaces_[index], 1, nullptr, &bind);
    }
    served_.serve();
  }

  const std::string& socket() const { return served_.socket(); }

 private:
  static void bind(wl_client* /*client*/, void* /*data*/, uint32_t /*version*/, uint32_t /*id*/) {}

  std::vector<std::string> names_;
  std::vector<wl_interface> interfaces_;
  // Last: it ends, and stops serving, before the interfaces it serves go.
  testsupport::ServedWaylandDisplay served_;
};

TEST(WaylandDecorations, TheCompositorDecoratesWindowsWhenItOffersTheDecorationProtocol) {
  struct Case {
    const char* name;
    std::vector<std::string> globals;
    bool decorates;
  };
  const Case cases[] = {
      {"a compositor that draws title bars",
       {"wl_compositor", "xdg_wm_base", "zxdg_decoration_manager_v1", "wl_seat"},
       true},
      {"one that leaves them to its clients", {"wl_compositor", "xdg_wm_base", "wl_seat"}, false},
      {"a similar name is not the protocol",
       {"zxdg_decoration_manager_v2", "zkde_decoration_manager"},
       false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const testsupport::TemporaryFolder folder;
    const FakeCompositor compositor(folder, row.globals);
    EXPECT_EQ(compositorDecoratesWindows(compositor.socket()), row.decorates);
  }
  const testsupport::TemporaryFolder folder;
  EXPECT_EQ(compositorDecoratesWindows((folder / "nobody-listens").string()), std::nullopt);
  EXPECT_EQ(compositorDecoratesWindows(""), std::nullopt);
}

// Qt's decorations are left out only on Wayland with the software scene graph, where nothing else asks
// for them or for Qt's graphics buffers, and only when the compositor draws title bars itself.
TEST(WaylandDecorations, TitleBarsAreLeftToACompositorThatDrawsThemWhenNothingElseChooses) {
  const testsupport::TemporaryFolder folder;
  const FakeCompositor decorating(folder, {"wl_compositor", "zxdg_decoration_manager_v1"});
  const testsupport::TemporaryFolder other;
  const FakeCompositor plain(other, {"wl_compositor"});
  struct Case {
    const char* name;
    std::string platform;
    std::map<std::string, std::string> variables;
    bool left;
  };
  const std::string decoratingDisplay = decorating.socket();
  const Case cases[] = {
      {"Wayland, a compositor that draws them", "wayland", {{"WAYLAND_DISPLAY", decoratingDisplay}}, true},
      {"Wayland, a compositor that does not", "wayland", {{"WAYLAND_DISPLAY", plain.socket()}}, false},
      {"X11", "xcb", {{"WAYLAND_DISPLAY", decoratingDisplay}}, false},
      {"a graphics interface chosen for Qt Quick",
       "wayland",
       {{"WAYLAND_DISPLAY", decoratingDisplay}, {"QSG_RHI_BACKEND", "opengl"}},
       false},
      {"Qt's decorations chosen",
       "wayland",
       {{"WAYLAND_DISPLAY", decoratingDisplay}, {"QT_WAYLAND_DECORATION", "bradient"}},
       false},
      {"Qt's buffers chosen",
       "wayland",
       {{"WAYLAND_DISPLAY", decoratingDisplay}, {"QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "wayland-egl"}},
       false},
      {"no compositor there", "wayland", {{"WAYLAND_DISPLAY", (folder / "gone").string()}}, false},
  };
  // What the program tells Qt goes into the process's environment: put back as the test ends.
  const korvanite::testing::ScopedEnvironment told("QT_WAYLAND_DISABLE_WINDOWDECORATION", std::nullopt);
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ::unsetenv("QT_WAYLAND_DISABLE_WINDOWDECORATION");
    const auto lookup = [&](const char* name) -> const char* {
      const auto found = row.variables.find(name);
      return found == row.variables.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(leaveTitleBarsToTheCompositor(row.platform, lookup), row.left);
    const char* told = std::getenv("QT_WAYLAND_DISABLE_WINDOWDECORATION");
    EXPECT_EQ(told != nullptr && std::string(told) == "1", row.left) << "what Qt is told";
    EXPECT_EQ(titleBarsLeftToTheCompositor(row.platform), row.left) << "what the windows' sizes count on";
  }
  // Set by the person, Qt's variable leaves the title bars to the compositor as well, on Wayland only.
  const auto setByThePerson = [](const char* name) -> const char* {
    return std::string(name) == "QT_WAYLAND_DISABLE_WINDOWDECORATION" ? "1" : nullptr;
  };
  EXPECT_TRUE(titleBarsLeftToTheCompositor("wayland", setByThePerson));
  EXPECT_FALSE(titleBarsLeftToTheCompositor("xcb", setByThePerson));
}

}  // namespace
}  // namespace korvanite::platform
