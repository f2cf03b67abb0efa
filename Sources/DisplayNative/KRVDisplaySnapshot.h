// What one display looks like now: the immutable KRVDisplaySnapshot, the mode objects of a display
// in the journal's JSON form, and the capture of displays as recovery snapshots (the "snapshots" of a
// recovery journal), from which the arrangement can be put back later.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Json/StrictJson.h"
#include "Sources/DisplayNative/KRVDisplayModes.h"

namespace korvanite {

// One display as it is now: its number, the display it mirrors (0 when none), the top-left corner of
// its bounds in the global display space and its current mode.
class KRVDisplaySnapshot {
 public:
  struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
  };

  // None when the display's current mode cannot be read.
  static std::optional<KRVDisplaySnapshot> initWithDisplayID(const KRVDisplaySystem& system,
                                                             std::uint32_t displayID);

  std::uint32_t displayID() const { return displayID_; }
  std::uint32_t mirrorSource() const { return mirrorSource_; }
  Point origin() const { return origin_; }
  const KRVDisplayMode& mode() const { return mode_; }

 private:
  KRVDisplaySnapshot(std::uint32_t displayID, std::uint32_t mirrorSource, Point origin, KRVDisplayMode mode)
      : displayID_(displayID), mirrorSource_(mirrorSource), origin_(origin), mode_(mode) {}

  std::uint32_t displayID_;
  std::uint32_t mirrorSource_;
  Point origin_;
  KRVDisplayMode mode_;
};

// The mode object {"width", "height", "pixelWidth", "pixelHeight", "refreshRate"} of a public mode.
platform::json::Json KRVModeObject(const platform::displays::DisplayMode& mode);

// The display's current mode object: from the public current mode, or from the private mode record
// only when the system gives no public current mode. None when neither can be read.
std::optional<platform::json::Json> KRVCurrentModeObject(const KRVDisplaySystem& system,
                                                         std::uint32_t displayID);

// The mode objects of every mode the display offers, duplicate low-resolution modes included, in mode
// number order.
std::vector<platform::json::Json> KRVAllModeObjects(const KRVDisplaySystem& system, std::uint32_t displayID);

// Captures the displays as an array of snapshot objects in ascending display number order (compact
// JSON; an empty list gives "[]"). None when a display is offline, lacks an identity or a mode, shares
// its identity with another, or mirrors a display whose identity cannot be read; error (when given)
// then receives the German text, which is also logged.
std::optional<std::string> KRVCaptureRecoverySnapshots(const KRVDisplaySystem& system,
                                                       std::span<const std::uint32_t> displayIDs,
                                                       std::string* error = nullptr);

// Whether snapshots (an array of snapshot objects) holds one recorded under this identity object. No
// array holds none.
bool KRVSnapshotsHoldIdentity(const platform::json::Json* snapshots, const platform::json::Json& identity);

}  // namespace korvanite
