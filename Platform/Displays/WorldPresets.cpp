/*
 * Builds the named starting worlds by driving a WorldCore over an empty World instead of filling
 * fields by hand, so the presets get their IDs, main display and mirror state from the same rules
 * as any later change. The core runs at time zero with an owner check that reports no owner as
 * ended. Three helpers describe the displays to plug: a built-in panel, an external monitor and a
 * parameterised fixture.
 */
#include "Platform/Displays/WorldPresets.h"

#include "Platform/Displays/WorldCore.h"

namespace korvanite::platform::displays {

namespace {

// Each mode lists points first, then pixels, then the refresh rate; the panel sits at the origin
// as the first display plugged.
PlugRequest builtInPanel() {
  PlugRequest panel;
  panel.name = "Built-in Retina Display";
  panel.vendor = 9741;
  panel.product = 40995;
  panel.serial = 1;
  panel.sizeMillimeters = {302, 196};
  // 3024 x 1964 pixels; the default 1512 x 982 points at 2x, with the low-resolution duplicates.
  panel.modes = {
      {1512, 982, 3024, 1964, 120}, {1512, 982, 1512, 982, 120},  {1352, 878, 2704, 1756, 120},
      {1352, 878, 1352, 878, 120},  {1147, 745, 2294, 1490, 120}, {3024, 1964, 3024, 1964, 120},
  };
  panel.currentMode = 0;
  panel.origin = std::make_pair(0, 0);
  return panel;
}

PlugRequest externalMonitor() {
  PlugRequest monitor;
  monitor.name = "External Monitor";
  monitor.vendor = 4268;
  monitor.product = 16641;
  monitor.serial = 808464432;
  monitor.sizeMillimeters = {597, 336};
  monitor.modes = {
      {2560, 1440, 2560, 1440, 59.951},
      {2560, 1440, 2560, 1440, 60},
      {1920, 1080, 3840, 2160, 60},
  };
  // Index 1 selects the 60 Hz 2560 x 1440 mode rather than the 59.951 Hz one listed first.
  monitor.currentMode = 1;
  // Placed 2560 points to the left of the panel, so the monitor's right edge meets the panel's
  // left edge at x 0.
  monitor.origin = std::make_pair(-2560, 0);
  return monitor;
}

PlugRequest fixture(std::uint32_t serial, std::uint32_t width, std::uint32_t height, std::int32_t x) {
  PlugRequest display;
  display.kind = DisplayKind::fixture;
  display.name = "Test Fixture " + std::to_string(serial);
  display.vendor = 19286;
  display.product = 2;
  display.serial = serial;
  display.sizeMillimeters = {width * 0.2745, height * 0.2745};
  // Two modes: 1x at full size, and half the points on the same pixels, a 2x mode; for 1920 x 1080
  // the second is 960 x 540.
  display.modes = {{width, height, width, height, 60}, {width / 2, height / 2, width, height, 60}};
  display.currentMode = 0;
  display.origin = std::make_pair(x, 0);
  return display;
}

}  // namespace

const std::vector<std::string_view>& presetNames() {
  static const std::vector<std::string_view> names = {"laptop+external", "mirrored-pair", "fixtures",
                                                      "empty"};
  return names;
}

std::optional<World> makePreset(std::string_view name, const std::string& bootID) {
  World world;
  world.bootID = bootID;
  // Fixed time zero and never-ended owners keep the preset independent of the clock and process
  // table.
  WorldCore core(world, TimePoint{}, [](const OwnerIdentity&) { return false; });
  if (name == "laptop+external" || name == "mirrored-pair") {
    const DisplayID panel = core.plug(builtInPanel());
    const DisplayID monitor = core.plug(externalMonitor());
    if (name == "mirrored-pair") {
      // Mirrors the monitor onto the panel in the session scope; the empty committer is passed
      // because a session commit has no app-only overlay.
      core.commit({{monitor, PropertyValue::ofMirror(panel)}}, CommitScope::session, {});
    }
  } else if (name == "fixtures") {
    // The second fixture starts at x 1920, where the 1920-wide first one ends.
    core.plug(fixture(1, 1920, 1080, 0));
    core.plug(fixture(2, 1280, 800, 1920));
  } else if (name != "empty") {
    return std::nullopt;
  }
  // plug and commit raise the generation as they change the world; it is reset so every fresh
  // preset starts at 0.
  world.generation = 0;
  return world;
}

}  // namespace korvanite::platform::displays
