/*
 * Builds the current-state view of displays and the recovery snapshot array that a journal stores.
 * initWithDisplayID reads a display's mirror source, bounds and current mode into an immutable
 * snapshot. KRVCaptureRecoverySnapshots sorts the requested displays and holds one OperationScope
 * for the whole capture. For each display it gathers the identity, mode object, mode number hint,
 * integer origin and mirror source identity, and the first unreadable or duplicate identity fails
 * the whole capture. Every mode object goes through the shared ModeSignature codec, and
 * KRVSnapshotsHoldIdentity lets later code check that a display was captured.
 */
#include "Sources/DisplayNative/KRVDisplaySnapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvanite {

namespace displays = platform::displays;
using platform::json::Json;
using platform::json::ObjectWriter;

namespace {

// Returns nullopt_t so a function that returns an optional can return this call directly. The log
// gets a prefix, while error receives the plain text.
std::nullopt_t failCapture(const KRVDisplaySystem& system, const std::string& text, std::string* error) {
  system.log().error("Korvanite recovery failed: " + text);
  if (error != nullptr) {
    *error = text;
  }
  return std::nullopt;
}

// An origin coordinate truncated toward zero, when it fits a 32-bit integer.
std::optional<std::int32_t> coordinate(double value) {
  if (!std::isfinite(value)) {
    return std::nullopt;
  }
  // Truncation goes toward zero, so 100.9 gives 100 and -0.5 gives 0. NaN, infinity and values
  // outside int32 give none.
  const double truncated = std::trunc(value);
  if (truncated < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
      truncated > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(truncated);
}

}  // namespace

std::optional<KRVDisplaySnapshot> KRVDisplaySnapshot::initWithDisplayID(const KRVDisplaySystem& system,
                                                                        std::uint32_t displayID) {
  displays::DisplayServices& services = system.services();
  const std::uint32_t mirrorSource = services.mirrorsDisplay(displayID);
  const displays::Rect bounds = services.bounds(displayID);
  KRVDisplayMode mode;
  // Mirror source and bounds have already been read, but only a readable current mode yields a
  // snapshot.
  if (!KRVReadCurrentMode(system, displayID, mode)) {
    return std::nullopt;
  }
  return KRVDisplaySnapshot(displayID, mirrorSource, {bounds.origin.x, bounds.origin.y}, mode);
}

// The shared mode codec writes the object, so that a captured mode and a stored one never differ in form.
Json KRVModeObject(const displays::DisplayMode& mode) {
  return displays::ModeSignature(mode).toJson();
}

std::optional<Json> KRVCurrentModeObject(const KRVDisplaySystem& system, std::uint32_t displayID) {
  // The public current mode is preferred; the private record is read only when the public mode is
  // absent.
  if (const auto mode = system.services().currentMode(displayID)) {
    return KRVModeObject(*mode);
  }
  KRVDisplayMode recorded;
  if (!KRVReadCurrentMode(system, displayID, recorded)) {
    return std::nullopt;
  }
  return KRVModeObject(recorded);
}

std::vector<Json> KRVAllModeObjects(const KRVDisplaySystem& system, std::uint32_t displayID) {
  std::vector<Json> result;
  for (const auto& mode : system.services().allModes(displayID, true)) {
    result.push_back(KRVModeObject(mode));
  }
  return result;
}

std::optional<std::string> KRVCaptureRecoverySnapshots(const KRVDisplaySystem& system,
                                                       std::span<const std::uint32_t> displayIDs,
                                                       std::string* error) {
  static constexpr const char* unreadable =
      "Display-Identitäten oder ursprüngliche Modi sind nicht eindeutig lesbar.";
  std::vector<std::uint32_t> ordered(displayIDs.begin(), displayIDs.end());
  // Sorting fixes the output order to ascending display numbers, whatever order the caller passes.
  std::sort(ordered.begin(), ordered.end());

  displays::DisplayServices& services = system.services();
  const displays::DisplayServices::OperationScope capture(services);
  Json result = Json::array();
  std::vector<Json> seen;
  for (const std::uint32_t displayID : ordered) {
    const auto identity = KRVRecoveryIdentityObject(system, displayID);
    const auto mode = KRVCurrentModeObject(system, displayID);
    KRVDisplayMode recorded;
    // The hint is 0 when the private record cannot be read; the public mode object may still
    // exist.
    const std::int64_t modeNumberHint =
        KRVReadCurrentMode(system, displayID, recorded) ? recorded.modeNumber : 0;
    // Each identity is compared with every earlier one through KRVJSONEqual, so two displays with
    // the same identity fail the capture instead of giving snapshots that cannot be told apart.
    if (!identity || !mode || !services.isOnline(displayID) ||
        std::any_of(seen.begin(), seen.end(),
                    [&](const Json& other) { return KRVJSONEqual(other, *identity); })) {
      return failCapture(system, unreadable, error);
    }
    seen.push_back(*identity);

    const displays::Rect bounds = services.bounds(displayID);
    const auto x = coordinate(bounds.origin.x);
    const auto y = coordinate(bounds.origin.y);
    if (!x || !y) {
      return failCapture(system, unreadable, error);
    }
    ObjectWriter snapshot;
    snapshot.setRaw("identity", *identity)
        .set("displayIDHint", displayID)
        .setRaw("mode", *mode)
        .set("modeNumberHint", modeNumberHint)
        .set("x", *x)
        .set("y", *y);
    // A mirroring display stores its source by identity. If the source identity cannot be read,
    // the capture fails.
    if (const std::uint32_t source = services.mirrorsDisplay(displayID); source != 0) {
      const auto sourceIdentity = KRVRecoveryIdentityObject(system, source);
      if (!sourceIdentity) {
        return failCapture(system, "Die ursprüngliche Spiegelquelle ist nicht lesbar.", error);
      }
      snapshot.setRaw("mirrorSource", *sourceIdentity);
    }
    result.push_back(snapshot.take());
  }
  try {
    return platform::json::dump(result);
  } catch (const platform::json::EncodingError&) {
    // A refresh rate that JSON cannot carry (NaN, infinity) is no readable mode.
    return failCapture(system, unreadable, error);
  }
}

bool KRVSnapshotsHoldIdentity(const Json* snapshots, const Json& identity) {
  // A null pointer or a value that is not an array holds nothing. Entries without an identity
  // member are skipped.
  return snapshots != nullptr && snapshots->is_array() &&
         std::any_of(snapshots->begin(), snapshots->end(), [&](const Json& snapshot) {
           const Json* recorded = KRVJSONMember(snapshot, "identity");
           return recorded != nullptr && KRVJSONEqual(*recorded, identity);
         });
}

}  // namespace korvanite
