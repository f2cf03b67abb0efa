// The rules of the simulated display world, as a state machine over an in-memory World. It reads no
// files and no clock: the caller passes the time and tells which recorded owners have ended, so the
// rules can be tested as tables. One WorldCore serves one access to the world.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Displays/DisplayWorld.h"

namespace korvanite::platform::displays {

// Whether a recorded owner process has ended.
using OwnerGone = std::function<bool(const OwnerIdentity&)>;

// A display as every process sees it now: the session layer with the overlays applied in commit
// order, mirror chains collapsed, mirrors at their master's origin.
struct EffectiveDisplay {
  DisplayID id = 0;
  bool online = false;
  std::optional<std::size_t> modeIndex;  // into Display::modes; none without modes
  std::int32_t x = 0;
  std::int32_t y = 0;
  DisplayID mirror = 0;  // the final master, 0 = none
};

// A display to plug in.
struct PlugRequest {
  DisplayKind kind = DisplayKind::physical;
  std::string name;
  std::uint32_t vendor = 0;
  std::uint32_t product = 0;
  std::uint32_t serial = 0;
  Size sizeMillimeters;
  std::vector<ModeSignature> modes;
  std::size_t currentMode = 0;                                  // index into modes
  std::optional<std::pair<std::int32_t, std::int32_t>> origin;  // none: right of the others
};

// The modes a panel of w x h points offers: scale 1 gives one 1x mode, scale 2 the 2x mode, its 1x
// low-resolution duplicate and the 1x mode at full pixel size. The requested mode comes first.
std::vector<ModeSignature> panelModes(std::uint32_t width, std::uint32_t height, int scale,
                                      double refreshRate);

class WorldCore {
 public:
  WorldCore(World& world, TimePoint now, OwnerGone ownerGone);

  World& world() { return world_; }
  TimePoint now() const { return now_; }
  // True once this access changed the world; the world's generation was then raised by one.
  bool changed() const { return changed_; }

  // The effective state of every display, parallel to world.displays.
  static std::vector<EffectiveDisplay> effective(const World& world);
  static const EffectiveDisplay* find(const std::vector<EffectiveDisplay>& states, DisplayID id);

  // Time and owners: drops the overlays of ended owners, schedules the removal of their virtual
  // displays, offers virtual modes whose registration delay has passed and removes displays whose
  // removal delay has passed.
  void advance();
  // When the world was written during another boot, its time points and owners mean nothing now:
  // every owner counts as ended and every pending delay as passed.
  void rebaseBoot(const std::string& bootID);
  // The earliest pending time point (mode registration or removal), if any.
  std::optional<TimePoint> nextDueTime() const;
  // True while some recorded owner may end without anybody writing the world.
  bool hasOwners() const;

  // Applies a configuration atomically in the given scope. Checks every change first; on an error
  // nothing changes. committer owns an app-only overlay.
  ErrorCode commit(const std::vector<ConfigurationChange>& changes, CommitScope scope,
                   const OwnerIdentity& committer);
  // Checks one change against the displays now (used by configure calls before commit).
  ErrorCode check(const ConfigurationChange& change) const;

  DisplayID plug(const PlugRequest& request);
  // Physical and fixture displays go offline (they stay in the private list); virtual ones vanish.
  bool unplug(DisplayID id);

  // Creates a virtual display: online at once, without modes. Returns 0 for an unusable descriptor.
  DisplayID createVirtual(const VirtualDisplayDescriptor& descriptor, std::optional<OwnerIdentity> owner);
  // Registers the modes; they are offered after the timing's mode delay.
  ErrorCode applySettings(DisplayID id, const VirtualDisplaySettings& settings,
                          const std::optional<OwnerIdentity>& owner);
  // The owner lets the display go; it is removed after the removal delay.
  bool releaseVirtual(DisplayID id, const OwnerIdentity& owner);

  void setTiming(const Timing& timing);
  void addFault(FaultRule rule);
  void clearFaults();

  // The first failure or state rule for op that applies to one of displays (empty: any) and scope.
  // A once rule is used up.
  std::optional<FaultRule> takeFault(FaultOp op, std::span<const DisplayID> displays = {},
                                     std::optional<CommitScope> scope = std::nullopt);
  bool takeMissing(Capability capability);
  // Sum of the delays of the latency rules that apply to display (0: any).
  Seconds latency(DisplayID display);
  // Fires the event rules whose time has come, each once.
  void fireEvents();

 private:
  void markChanged();
  void refreshMain();
  void scheduleRemoval(Display& display);
  void removeDue();
  void removeDisplay(DisplayID id);
  void dropOverlayEntries(DisplayID id, std::optional<Property> property);
  std::pair<std::int32_t, std::int32_t> freePlace() const;
  void fire(const FaultRule& rule);
  bool modesNever(DisplayID id) const;

  World& world_;
  TimePoint now_;
  OwnerGone ownerGone_;
  bool changed_ = false;
};

}  // namespace korvanite::platform::displays
