// Value types of the display services: numbers, error codes, geometry, modes, commit scopes,
// capabilities and the virtual display's descriptor and settings. Plain values, no behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Displays/ModeSignature.h"

namespace korvanite::platform::displays {

// A display's number. 0 is never a display ("none").
using DisplayID = std::uint32_t;

// Result of a display call: 0 for success, otherwise one of the codes below. The native layer
// writes the number into its messages, so the values never change.
using ErrorCode = std::int32_t;

namespace errors {
inline constexpr ErrorCode success = 0;
inline constexpr ErrorCode failure = 1000;
inline constexpr ErrorCode illegalArgument = 1001;   // unknown or offline display, mode not offered
inline constexpr ErrorCode cannotComplete = 1004;    // the display world could not be read or written
inline constexpr ErrorCode notImplemented = 1006;    // the interface is missing (capability switch)
inline constexpr ErrorCode rangeCheck = 1007;        // more displays than the caller's list holds
inline constexpr ErrorCode invalidOperation = 1010;  // transaction not open, mirror cycle
}  // namespace errors

// Display lists never hold more entries than this.
inline constexpr std::uint32_t kMaximumDisplayListLength = 256;

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Top-left origin in the one global display space, and the size in points.
struct Rect {
  Point origin;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// One mode a display offers, as the public mode calls describe it. modeNumber is its index in the
// display's full mode list (the private mode number).
struct DisplayMode : ModeSignature {
  std::int32_t modeNumber = -1;
  friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

// A display list as the system reports it: status 0 and the numbers, or an error status and none.
// count is the number of displays the system says it has; ids holds at most the caller's maximum of
// them. count exceeds ids.size() only when the system misreports its list (the "list-overflow"
// fault), which callers must reject.
struct DisplayList {
  ErrorCode status = errors::success;
  std::uint32_t count = 0;
  std::vector<DisplayID> ids;
};

// The private mode description record: 212 bytes in host byte order.
inline constexpr std::size_t kModeRecordLength = 212;
inline constexpr std::size_t kModeRecordWidthOffset = 8;      // u32, points
inline constexpr std::size_t kModeRecordHeightOffset = 12;    // u32, points
inline constexpr std::size_t kModeRecordRefreshOffset = 190;  // u16, whole Hz
inline constexpr std::size_t kModeRecordScaleOffset = 208;    // float, pixels per point
using ModeRecord = std::array<std::uint8_t, kModeRecordLength>;

// How long a committed configuration lasts.
enum class CommitScope {
  appOnly,  // undone when the committing process ends
  session,  // outlives the committing process
};

std::string_view commitScopeName(CommitScope scope);  // "app" or "session"
std::optional<CommitScope> commitScopeNamed(std::string_view name);

// The interfaces the native layer looks up by name before it uses them. Each can be switched off
// ("missing") with a fault rule, as an older system release would lack it.
enum class Capability {
  privateDisplayList,   // the private list that also names offline displays
  currentModeNumber,    // private: the current mode's number
  modeCount,            // private: the number of modes
  modeDescription,      // private: the 212-byte mode record
  configureModeNumber,  // private: put a mode number into a configuration
  displayUUID,          // a display's UUID
  virtualDisplay,       // creating and releasing virtual displays
  virtualDisplayDescriptor,
  virtualDisplayMode,
  virtualDisplaySettings,
};

inline constexpr std::array kAllCapabilities = {
    Capability::privateDisplayList,     Capability::currentModeNumber,        Capability::modeCount,
    Capability::modeDescription,        Capability::configureModeNumber,      Capability::displayUUID,
    Capability::virtualDisplay,         Capability::virtualDisplayDescriptor, Capability::virtualDisplayMode,
    Capability::virtualDisplaySettings,
};

std::string_view capabilityName(Capability capability);  // e.g. "private-display-list"
std::optional<Capability> capabilityNamed(std::string_view name);

// The colour point of a primary or the white point (CIE 1931 x, y).
struct Chromaticity {
  double x = 0;
  double y = 0;
  friend bool operator==(const Chromaticity&, const Chromaticity&) = default;
};

// What a virtual display is created from.
struct VirtualDisplayDescriptor {
  std::string name;
  std::uint32_t vendorID = 0;
  std::uint32_t productID = 0;
  std::uint32_t serialNumber = 0;
  std::uint32_t maxPixelsWide = 0;
  std::uint32_t maxPixelsHigh = 0;
  Size sizeInMillimeters;
  Chromaticity redPrimary;
  Chromaticity greenPrimary;
  Chromaticity bluePrimary;
  Chromaticity whitePoint;
};

// One mode requested for a virtual display, in points.
struct VirtualDisplayModeRequest {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double refreshRate = 0;
};

struct VirtualDisplaySettings {
  std::vector<VirtualDisplayModeRequest> modes;
  bool hiDPI = false;  // offer a 2x mode for each requested mode, besides the 1x one
};

// Flags passed to reconfiguration callbacks.
namespace reconfiguration {
inline constexpr std::uint32_t moved = 1u << 1;
inline constexpr std::uint32_t setMain = 1u << 2;
inline constexpr std::uint32_t setMode = 1u << 3;
inline constexpr std::uint32_t added = 1u << 4;
inline constexpr std::uint32_t removed = 1u << 5;
inline constexpr std::uint32_t mirror = 1u << 10;
inline constexpr std::uint32_t unmirror = 1u << 11;
}  // namespace reconfiguration

using ReconfigurationCallback = void (*)(DisplayID display, std::uint32_t flags, void* userInfo);

}  // namespace korvanite::platform::displays
