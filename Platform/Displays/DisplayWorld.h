// The simulated display world as data: the displays, the session layer and the app-only overlays of
// their properties, the fault rules and the timing. This is exactly what world.json holds; the rules
// that change it live in WorldCore.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Displays/DisplayTypes.h"
#include "Platform/Json/StrictJson.h"

namespace korvanite::platform::displays {

// A time on the system's monotonic clock (shared by every process of one boot); the world records it
// in nanoseconds.
using TimePoint = std::chrono::steady_clock::time_point;
// Delays as the world records them and people write them: seconds, fractions allowed.
using Seconds = std::chrono::duration<double>;

// The delay in the clock's own unit, rounded to the nearest nanosecond.
std::chrono::nanoseconds toNanoseconds(Seconds delay);

// A process that survives reuse of its number: pid plus its start time.
struct OwnerIdentity {
  pid_t pid = 0;
  std::string birthToken;

  friend bool operator==(const OwnerIdentity&, const OwnerIdentity&) = default;
  static OwnerIdentity fromJson(const json::Json& value, const std::string& path);
  json::Json toJson() const;
};

enum class DisplayKind { physical, fixture, virtualDisplay };
std::string_view displayKindName(DisplayKind kind);  // "physical", "fixture", "virtual"
std::optional<DisplayKind> displayKindNamed(std::string_view name);

// What only a virtual display has.
struct VirtualState {
  std::optional<OwnerIdentity> owner;  // none: nobody's (made by the tool or a fault), lives until unplugged
  std::uint32_t maxPixelsWide = 0;
  std::uint32_t maxPixelsHigh = 0;
  // Modes from the last settings, offered once modesAt has passed.
  std::vector<ModeSignature> pendingModes;
  std::optional<TimePoint> modesAt;
  // Set once released or orphaned; removeAt none then means the removal never happens.
  bool removalScheduled = false;
  std::optional<TimePoint> removeAt;

  static VirtualState fromJson(const json::Json& value, const std::string& path);
  json::Json toJson() const;
};

struct Display {
  DisplayID id = 0;
  DisplayKind kind = DisplayKind::physical;
  std::string name;
  std::uint32_t vendor = 0;
  std::uint32_t product = 0;
  std::uint32_t serial = 0;
  std::optional<std::string> uuid;
  bool online = true;
  Size sizeMillimeters;
  std::vector<ModeSignature> modes;  // offered now, in mode-number order
  // The session layer of the three properties.
  std::optional<ModeSignature> mode;
  std::int32_t x = 0;
  std::int32_t y = 0;
  DisplayID mirror = 0;
  std::optional<VirtualState> virtualState;

  static Display fromJson(const json::Json& value, const std::string& path);
  json::Json toJson() const;
};

enum class Property { mode, origin, mirror };
std::string_view propertyName(Property property);

// One property value, as a configuration sets it.
struct PropertyValue {
  Property property = Property::mirror;
  ModeSignature mode;  // property mode
  std::int32_t x = 0;  // property origin
  std::int32_t y = 0;
  DisplayID mirror = 0;  // property mirror, 0 = none

  static PropertyValue ofMode(const ModeSignature& mode) { return {Property::mode, mode, 0, 0, 0}; }
  static PropertyValue ofOrigin(std::int32_t x, std::int32_t y) { return {Property::origin, {}, x, y, 0}; }
  static PropertyValue ofMirror(DisplayID master) { return {Property::mirror, {}, 0, 0, master}; }

  friend bool operator==(const PropertyValue&, const PropertyValue&) = default;
};

// One property change of a configuration transaction.
struct ConfigurationChange {
  DisplayID display = 0;
  PropertyValue value;
};

struct OverlayEntry {
  std::uint64_t sequence = 0;  // commit order across all overlays
  DisplayID display = 0;
  PropertyValue value;

  static OverlayEntry fromJson(const json::Json& value, const std::string& path);
  json::Json toJson() const;
};

// The app-only changes of one process, undone when it ends.
struct Overlay {
  OwnerIdentity owner;
  std::vector<OverlayEntry> entries;

  static Overlay fromJson(const json::Json& value, const std::string& path);
  json::Json toJson() const;
};

struct Timing {
  Seconds modeDelay{0.2};                    // until a virtual display's modes are offered
  std::optional<Seconds> removalDelay{0.3};  // until a released display goes; none = never

  static Timing fromJson(const json::Json& value, const std::string& path);
  json::Json toJson() const;
};

// The fault operations: failures of a call, events between calls, and state rules.
enum class FaultOp {
  // failures of one call: the call fails with the rule's code (0: succeeds after the delay)
  privateList,
  onlineList,
  listOverflow,
  currentMode,
  modeRecord,
  uuid,
  createVirtual,
  applySettings,
  begin,
  configureMirror,
  configureOrigin,
  configureMode,
  complete,
  completeNoop,
  latency,
  // state rules, in force while the rule exists
  missing,
  modesNever,
  // events: happen once, at the first call after the rule's delay
  plug,
  unplug,
  replug,
  foreignMode,
  foreignOrigin,
  foreignMirror,
  removeMode,
  duplicateIdentity,
  foreignVirtual,
};

std::string_view faultOpName(FaultOp op);
std::optional<FaultOp> faultOpNamed(std::string_view name);
bool isEventFault(FaultOp op);

struct FaultRule {
  FaultOp op = FaultOp::latency;
  std::optional<Capability> capability;  // only for FaultOp::missing
  DisplayID display = 0;                 // 0: any display
  std::optional<CommitScope> scope;      // only for complete and complete-noop
  std::optional<std::int64_t> code;      // error code, or the event's argument
  bool once = false;
  Seconds delay{0};  // failures: latency; events: time after addedAt
  TimePoint addedAt{};

  // The op as written on the command line: "complete", "missing:display-uuid".
  std::string opText() const;

  static FaultRule fromJson(const json::Json& value, const std::string& path);
  json::Json toJson() const;
};

struct World {
  std::string bootID;  // the boot the time points belong to
  std::uint64_t generation = 0;
  DisplayID nextDisplayID = 1;
  std::uint64_t nextSequence = 1;
  DisplayID mainDisplay = 0;
  Timing timing;
  std::vector<Display> displays;  // ascending numbers
  std::vector<Overlay> overlays;
  std::vector<FaultRule> faults;

  Display* find(DisplayID id);
  const Display* find(DisplayID id) const;

  static World fromJson(const json::Json& value, const std::string& path);
  json::Json toJson() const;
};

// The UUID text of a display identity: the same vendor, product and serial always give the same text.
std::string identityUUID(std::uint32_t vendor, std::uint32_t product, std::uint32_t serial);

}  // namespace korvanite::platform::displays
