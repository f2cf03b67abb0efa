/*
 * Restores a recorded display arrangement from a recovery journal and exposes its planning and
 * mode matching as functions on JSON text. KRVRestoreRecoveryJournal opens one display operation
 * and runs restoreSteps. restoreSteps reads the journal, refuses while a process it names still
 * lives, identifies the attached displays, refuses while the helper's own virtual display is
 * present, and plans the restore. Planning matches recorded snapshots to current displays by
 * identity, moves overlapping origins to the right and moves mirrors with their sources. When
 * anything differs from the record, restoreSteps detaches mirrors, applies modes, origins and
 * mirrors in one session-scoped configuration, then calls KRVRestoreRecoveryJournal again with
 * verifyOnly set to confirm the result. Every failure is logged and its text is copied into the
 * optional error string.
 */
#include "Sources/DisplayNative/KRVRecoveryJournal.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "Platform/Process/OwnProcess.h"
#include "Platform/Process/ProcessIdentity.h"
#include "Sources/DisplayNative/KRVDisplayModes.h"
#include "Sources/DisplayNative/KRVDisplaySnapshot.h"

namespace korvanite {

namespace displays = platform::displays;
using platform::json::Json;

namespace {

// The signed 32-bit bounds as doubles, used to range-check origins before they are cast to
// std::int32_t; both values are exact in a double.
constexpr double kInt32Min = -2147483648.0;
constexpr double kInt32Max = 2147483647.0;

// Logs the text and hands it to the caller.
bool fail(const platform::Logger& log, const std::string& text, std::string* error) {
  // Always returns false, so callers can write "return fail(...)"; with a null error the text is
  // only logged.
  log.error("Korvanite recovery failed: " + text);
  if (error != nullptr) {
    *error = text;
  }
  return false;
}

// A JSON number (never a boolean) as a double.
std::optional<double> number(const Json* value) {
  if (value == nullptr || !value->is_number()) {
    return std::nullopt;
  }
  return value->get<double>();
}

// A whole JSON number inside [minimum, maximum].
std::optional<std::int64_t> integer(const Json* value, double minimum, double maximum) {
  // Rejects non-finite, fractional and out-of-range values: 3.0 gives 3, while 3.5 gives none, and
  // so does 4294967296 against the displayIDHint range.
  const auto found = number(value);
  if (!found || !std::isfinite(*found) || std::trunc(*found) != *found || *found < minimum ||
      *found > maximum) {
    return std::nullopt;
  }
  // An integer-typed value is read directly; any other value is already known to be whole and in
  // range, so the cast of the double keeps its value.
  if (value->is_number_integer()) {
    return value->get<std::int64_t>();
  }
  return static_cast<std::int64_t>(*found);
}

// A key missing on either side makes the values differ, so two objects that both lack the key do
// not count as equal.
bool sameValue(const Json& left, const Json& right, const char* key) {
  const Json* a = KRVJSONMember(left, key);
  const Json* b = KRVJSONMember(right, key);
  return a != nullptr && b != nullptr && KRVJSONEqual(*a, *b);
}

// Two modes are the same mode when their sizes are equal and their refresh rates differ by less than
// 0.01 Hz (59.997 Hz and 60 Hz are one mode).
bool sameRefreshRate(double left, double right) {
  // Example: 59.997 and 60 differ by 0.003, which makes them one mode; 59.94 and 60 differ by
  // 0.06, which makes them two.
  return std::fabs(left - right) < 0.01;
}

bool sameMode(const displays::ModeSignature& left, const displays::ModeSignature& right) {
  // The four sizes must match exactly; only the refresh rate has a tolerance.
  return left.width == right.width && left.height == right.height && left.pixelWidth == right.pixelWidth &&
         left.pixelHeight == right.pixelHeight && sameRefreshRate(left.refreshRate, right.refreshRate);
}

// The same rule on two mode objects as they are, for callers that hand in any JSON: a key that is
// missing on either side makes them different.
bool sameModeObject(const Json& left, const Json& right) {
  for (const char* key : {"width", "height", "pixelWidth", "pixelHeight"}) {
    if (!sameValue(left, right, key)) {
      return false;
    }
  }
  const auto a = number(KRVJSONMember(left, "refreshRate"));
  const auto b = number(KRVJSONMember(right, "refreshRate"));
  return a && b && sameRefreshRate(*a, *b);
}

// A recorded mode object as the shared mode value; none when it does not decode, which makes it a mode
// that no display offers.
std::optional<displays::ModeSignature> recordedMode(const Json& mode) {
  // Only a DecodingError becomes none; any other exception reaches the catch in
  // KRVRestoreRecoveryJournal.
  try {
    return platform::json::decode<displays::ModeSignature>(mode);
  } catch (const platform::json::DecodingError&) {
    return std::nullopt;
  }
}

bool isRecordedMode(const displays::ModeSignature& mode,
                    const std::optional<displays::ModeSignature>& recorded) {
  // A recorded mode that did not decode never matches, so differsFromRecord reports such a
  // display's mode as unavailable.
  return recorded && sameMode(mode, *recorded);
}

// --- Planning

// The display numbers kept under each identity object.
class IdentityIndex {
 public:
  // A linear scan with KRVJSONEqual. An identity already present gains another number, so a lookup
  // that returns more than one number marks that identity as ambiguous.
  void add(const Json& identity, std::uint32_t displayID) {
    for (auto& [known, ids] : entries_) {
      if (KRVJSONEqual(known, identity)) {
        ids.push_back(displayID);
        return;
      }
    }
    entries_.push_back({identity, {displayID}});
  }
  // A null identity yields no numbers, which plan treats as a display that is not attached.
  std::vector<std::uint32_t> lookup(const Json* identity) const {
    if (identity == nullptr) {
      return {};
    }
    for (const auto& [known, ids] : entries_) {
      if (KRVJSONEqual(known, *identity)) {
        return ids;
      }
    }
    return {};
  }

 private:
  std::vector<std::pair<Json, std::vector<std::uint32_t>>> entries_;
};

// Parallel vectors that share one index per planned display; a mirrorSourceID of 0 means no mirror
// source, and a mainDisplayID of 0 means no recorded main display is attached.
struct Plan {
  std::vector<Json> snapshots;
  std::vector<std::uint32_t> displayIDs;
  std::vector<std::uint32_t> mirrorSourceIDs;
  std::uint32_t mainDisplayID = 0;
};

// x and y are the rectangle's origin, its size the snapshot's logical mode size.
struct Rectangle {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double right() const { return x + width; }
  double bottom() const { return y + height; }
  // The inequalities are strict, so edges that only touch do not intersect: a rectangle at x 0
  // with width 1920 and one at x 1920 do not overlap.
  bool intersects(const Rectangle& other) const {
    return x < other.right() && other.x < right() && y < other.bottom() && other.y < bottom();
  }
  // True when the two rectangles share at least one row; it holds whenever intersects holds.
  bool overlapsVertically(const Rectangle& other) const { return y < other.bottom() && bottom() > other.y; }
};

// None when x, y, mode.width or mode.height is missing or is no number.
std::optional<Rectangle> rectangleOf(const Json& snapshot) {
  const auto x = number(KRVJSONMember(snapshot, "x"));
  const auto y = number(KRVJSONMember(snapshot, "y"));
  const Json* mode = KRVJSONMember(snapshot, "mode");
  const auto width = mode != nullptr ? number(KRVJSONMember(*mode, "width")) : std::nullopt;
  const auto height = mode != nullptr ? number(KRVJSONMember(*mode, "height")) : std::nullopt;
  if (!x || !y || !width || !height) {
    return std::nullopt;
  }
  return Rectangle{*x, *y, *width, *height};
}

// Builds the plan in four steps: index the current snapshots by identity, match the recorded
// snapshots in journal order, resolve the main display, then place the origins. Any ambiguity, bad
// value or broken mirror chain fails the whole plan.
std::optional<Plan> plan(const platform::Logger& log, const Json& journal, const Json& current,
                         std::string* error) {
  const Json* recorded = KRVJSONMember(journal, "snapshots");
  if (recorded == nullptr || !recorded->is_array() || !current.is_array()) {
    fail(log, "Ungültige Wiederherstellungsdaten.", error);
    return std::nullopt;
  }

  IdentityIndex index;
  for (const Json& snapshot : current) {
    const Json* identity = KRVJSONMember(snapshot, "identity");
    const Json* uuid = identity != nullptr ? KRVJSONMember(*identity, "uuid") : nullptr;
    // Every current snapshot needs an identity object with a non-empty uuid string; one bad entry
    // fails the plan.
    if (identity == nullptr || !identity->is_object() || uuid == nullptr || !uuid->is_string() ||
        uuid->get_ref<const std::string&>().empty()) {
      fail(log, "Unbestätigte Display-Identität.", error);
      return std::nullopt;
    }
    // The display number must be a whole number in the unsigned 32-bit range.
    const auto displayID = integer(KRVJSONMember(snapshot, "displayIDHint"), 0, 4294967295.0);
    if (!displayID) {
      fail(log, "Ungültige Wiederherstellungsdaten.", error);
      return std::nullopt;
    }
    index.add(*identity, static_cast<std::uint32_t>(*displayID));
  }

  Plan result;
  for (const Json& snapshot : *recorded) {
    const auto matches = index.lookup(KRVJSONMember(snapshot, "identity"));
    if (matches.size() > 1) {
      fail(log, "Ein ursprüngliches Display ist nicht eindeutig zuzuordnen.", error);
      return std::nullopt;
    }
    if (matches.empty()) {
      continue;  // not attached now
    }
    std::uint32_t mirrorSourceID = 0;
    // A mirror source that is not attached now maps to 0, so that display is then placed as a
    // display of its own.
    if (const Json* source = KRVJSONMember(snapshot, "mirrorSource")) {
      const auto sources = index.lookup(source);
      if (sources.size() > 1) {
        fail(log, "Die ursprüngliche Spiegelquelle ist mehrdeutig.", error);
        return std::nullopt;
      }
      mirrorSourceID = sources.empty() ? 0 : sources.front();
    }
    result.snapshots.push_back(snapshot);
    result.displayIDs.push_back(matches.front());
    result.mirrorSourceIDs.push_back(mirrorSourceID);
  }

  // A main display that is not attached leaves mainDisplayID at 0, and differsFromRecord then
  // skips the main-display check.
  if (const Json* main = KRVJSONMember(journal, "originalMainDisplay")) {
    const auto matches = index.lookup(main);
    if (matches.size() > 1) {
      fail(log, "Das ursprüngliche Hauptdisplay ist mehrdeutig.", error);
      return std::nullopt;
    }
    result.mainDisplayID = matches.empty() ? 0 : matches.front();
  }

  // Displays keep their recorded positions unless one would overlap a display placed before it; then
  // it moves right, next to the row it overlaps. Mirrors follow their sources below.
  std::map<std::uint32_t, double> shifts;
  // Holds the non-mirror rectangles placed so far, in plan order; mirrors never occupy space here.
  std::vector<Rectangle> placed;
  for (std::size_t i = 0; i < result.snapshots.size(); ++i) {
    if (result.mirrorSourceIDs[i] != 0) {
      continue;
    }
    auto rectangle = rectangleOf(result.snapshots[i]);
    if (!rectangle) {
      fail(log, "Ungültige Wiederherstellungsdaten.", error);
      return std::nullopt;
    }
    bool intersects = false;
    // Starts below every edge. An intersection implies a vertical overlap, so right holds a real
    // edge whenever it is used; the check below still refuses infinite edges and edges beyond the
    // int32 range.
    double right = -HUGE_VAL;
    for (const Rectangle& other : placed) {
      intersects = intersects || rectangle->intersects(other);
      if (rectangle->overlapsVertically(other)) {
        right = std::max(right, other.right());
      }
    }
    double shift = 0;
    if (intersects) {
      if (!std::isfinite(right) || right > kInt32Max) {
        fail(log, "Die ursprünglichen Displaypositionen lassen sich nicht sicher anordnen.", error);
        return std::nullopt;
      }
      // Example: a display placed at x 0 with width 1920 and a new display recorded at x 100 on
      // the same rows give newX 1920 and a shift of 1820. The cast truncates any fraction toward
      // zero.
      const auto newX = static_cast<std::int32_t>(right);
      shift = newX - rectangle->x;
      rectangle->x = newX;
      // The snapshot is rewritten so that plannedDisplays, and the serialized plan, carry the
      // moved origin.
      result.snapshots[i]["x"] = newX;
    }
    // Each non-mirror records its shift, 0 when it kept its place, so that mirrors can look it up
    // by display number.
    shifts[result.displayIDs[i]] = shift;
    placed.push_back(*rectangle);
  }

  // A mirror moves together with the display at the end of its chain of mirror sources.
  for (std::size_t i = 0; i < result.snapshots.size(); ++i) {
    // Walks from the mirror through its chain of sources until it reaches a display that has a
    // shift, which means a non-mirror.
    std::uint32_t source = result.mirrorSourceIDs[i];
    if (source == 0) {
      continue;
    }
    std::set<std::uint32_t> visited = {result.displayIDs[i]};
    while (!shifts.contains(source)) {
      // visited starts with the mirror itself, so a cycle such as A mirrors B mirrors A fails here
      // rather than looping forever.
      if (visited.contains(source)) {
        fail(log, "Die gespeicherte Spiegelgruppe ist ungültig.", error);
        return std::nullopt;
      }
      visited.insert(source);
      const auto found = std::find(result.displayIDs.begin(), result.displayIDs.end(), source);
      // A source that is attached but was not recorded has no entry in the plan, so its chain
      // cannot be followed and the plan fails.
      if (found == result.displayIDs.end()) {
        fail(log, "Die gespeicherte Spiegelquelle fehlt.", error);
        return std::nullopt;
      }
      source = result.mirrorSourceIDs[static_cast<std::size_t>(found - result.displayIDs.begin())];
    }
    const auto x = number(KRVJSONMember(result.snapshots[i], "x"));
    // The mirror keeps its own recorded x plus the shift of its chain's end. Example: a mirror
    // recorded at x 100 whose source moved by 1820 ends at 1920.
    const double moved = x ? *x + shifts[source] : NAN;
    if (!std::isfinite(moved) || moved < kInt32Min || moved > kInt32Max) {
      fail(log, "Die gespeicherte Displayposition ist ungültig.", error);
      return std::nullopt;
    }
    result.snapshots[i]["x"] = static_cast<std::int32_t>(moved);
  }
  return result;
}

// Serializes the plan as an object with a snapshots array and parallel arrays for the numbers;
// KRVPlanRecoveryJSON returns its text.
Json planObject(const Plan& plan) {
  Json snapshots = Json::array();
  for (const Json& snapshot : plan.snapshots) {
    snapshots.push_back(snapshot);
  }
  return platform::json::ObjectWriter()
      .setRaw("snapshots", std::move(snapshots))
      .set("displayIDs", plan.displayIDs)
      .set("mirrorSourceIDs", plan.mirrorSourceIDs)
      .set("mainDisplayID", plan.mainDisplayID)
      .take();
}

// --- Restore

// One planned display with the recorded values the restore works with.
struct PlannedDisplay {
  // displayID is the current number and mirrorSourceID the current number of the source (0 for
  // none). identity and mirrorSource are the recorded identity objects that validateResolved
  // checks the numbers against.
  std::uint32_t displayID = 0;
  std::uint32_t mirrorSourceID = 0;
  Json identity;
  std::optional<Json> mirrorSource;
  std::optional<displays::ModeSignature> mode;  // none: the record holds no readable mode
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// None when any planned snapshot lacks an identity or mode, or has an x or y that is not a whole
// int32. A mode that fails to decode is kept as none and does not fail here.
std::optional<std::vector<PlannedDisplay>> plannedDisplays(const Plan& plan) {
  std::vector<PlannedDisplay> result;
  for (std::size_t i = 0; i < plan.snapshots.size(); ++i) {
    const Json& snapshot = plan.snapshots[i];
    const Json* identity = KRVJSONMember(snapshot, "identity");
    const Json* mode = KRVJSONMember(snapshot, "mode");
    const auto x = integer(KRVJSONMember(snapshot, "x"), kInt32Min, kInt32Max);
    const auto y = integer(KRVJSONMember(snapshot, "y"), kInt32Min, kInt32Max);
    if (identity == nullptr || mode == nullptr || !x || !y) {
      return std::nullopt;
    }
    PlannedDisplay display;
    display.displayID = plan.displayIDs[i];
    display.mirrorSourceID = plan.mirrorSourceIDs[i];
    display.identity = *identity;
    if (const Json* source = KRVJSONMember(snapshot, "mirrorSource")) {
      display.mirrorSource = *source;
    }
    display.mode = recordedMode(*mode);
    display.x = static_cast<std::int32_t>(*x);
    display.y = static_cast<std::int32_t>(*y);
    result.push_back(std::move(display));
  }
  return result;
}

void logRestoreRequired(const KRVDisplaySystem& system, const PlannedDisplay& display,
                        std::size_t participants) {
  // When the current mode cannot be read, the log shows zeroed values with modeNumber 0, just as
  // expected shows zeros for an undecodable record.
  KRVDisplayMode actual;
  if (!KRVReadCurrentMode(system, display.displayID, actual)) {
    actual = KRVDisplayMode{};
    actual.modeNumber = 0;
  }
  const displays::ModeSignature expected = display.mode.value_or(displays::ModeSignature{});
  system.recoveryLog().notice(KRVFormat(
      "restoreRequired stage=beforeRestore role=physical expectedWidth=%u expectedHeight=%u "
      "expectedPixelWidth=%u expectedPixelHeight=%u expectedRefreshRate=%f actualWidth=%u actualHeight=%u "
      "actualPixelWidth=%u actualPixelHeight=%u actualRefreshRate=%f participants=%lu",
      expected.width, expected.height, expected.pixelWidth, expected.pixelHeight, expected.refreshRate,
      actual.width, actual.height, actual.pixelWidth, actual.pixelHeight, actual.refreshRate,
      static_cast<unsigned long>(participants)));
}

// The plan still names the displays it was made for: every planned display and every mirror source
// has the recorded identity under its current number.
bool validateResolved(const KRVDisplaySystem& system, const std::vector<PlannedDisplay>& planned,
                      std::string* error) {
  const platform::Logger& log = system.log();
  for (const auto& display : planned) {
    // Reads the identity under the number again now, so a display that was swapped under the same
    // number fails the check.
    const auto identity = KRVRecoveryIdentityObject(system, display.displayID);
    if (!identity || !KRVJSONEqual(*identity, display.identity)) {
      return fail(log, "Ein Display wurde während der Wiederherstellung getrennt oder ersetzt.", error);
    }
    if (display.mirrorSourceID != 0) {
      const auto source = KRVRecoveryIdentityObject(system, display.mirrorSourceID);
      // A planned mirror source must still carry the identity the journal recorded for it.
      if (!source || !display.mirrorSource || !KRVJSONEqual(*source, *display.mirrorSource)) {
        return fail(log, "Die Spiegelquelle hat sich während der Wiederherstellung geändert.", error);
      }
    }
  }
  return true;
}

// Own code: the recorded mode is not offered.
constexpr displays::ErrorCode kModeMissing = 1001;

// Cancels the open configuration before it hands back the code, so a failed step never leaves a
// half-built configuration open.
displays::ErrorCode cancelWith(const KRVDisplaySystem& system, displays::DisplayConfiguration& configuration,
                               displays::ErrorCode code) {
  system.services().cancelConfiguration(configuration);
  return code;
}

// Sets the recorded modes and origins in the given order, then the mirrors, in one configuration for
// the login session. Returns the system's error code, kModeMissing, or 0.
displays::ErrorCode applyRestore(const KRVDisplaySystem& system, const std::vector<PlannedDisplay>& planned,
                                 const std::vector<std::size_t>& order) {
  // Steps run in three phases inside one configuration: mode and origin per display in the given
  // order, then every mirror in plan order, then one commit for the login session.
  displays::DisplayServices& services = system.services();
  const platform::Logger& log = system.log();
  displays::DisplayConfiguration configuration;
  if (const auto code = services.beginConfiguration(configuration); code != displays::errors::success) {
    return code;
  }
  for (const std::size_t index : order) {
    const PlannedDisplay& display = planned[index];
    // The mode is set only when the current mode differs from the recorded one, so displays that
    // already match keep their mode untouched.
    const auto current = services.currentMode(display.displayID);
    if (!current || !isRecordedMode(*current, display.mode)) {
      const auto modes = services.allModes(display.displayID, true);
      const auto recorded = std::find_if(modes.begin(), modes.end(), [&](const displays::DisplayMode& mode) {
        return isRecordedMode(mode, display.mode);
      });
      // The recorded mode is not among the offered modes, for example because it did not decode,
      // so the whole configuration is cancelled.
      if (recorded == modes.end()) {
        log.error(KRVFormat("Korvanite recovery mode missing display=%u", display.displayID));
        return cancelWith(system, configuration, kModeMissing);
      }
      if (const auto code = services.configureMode(configuration, display.displayID, *recorded);
          code != displays::errors::success) {
        log.error(
            KRVFormat("Korvanite recovery mode step failed display=%u error=%d", display.displayID, code));
        return cancelWith(system, configuration, code);
      }
    }
    // The origin is set for every planned display, whether or not its mode changed.
    if (const auto code = services.configureOrigin(configuration, display.displayID, display.x, display.y);
        code != displays::errors::success) {
      log.error(
          KRVFormat("Korvanite recovery origin step failed display=%u error=%d", display.displayID, code));
      return cancelWith(system, configuration, code);
    }
  }
  // Mirrors are set only after every mode and origin, and only for displays with a nonzero source.
  for (const auto& display : planned) {
    if (display.mirrorSourceID == 0) {
      continue;
    }
    if (const auto code = services.configureMirror(configuration, display.displayID, display.mirrorSourceID);
        code != displays::errors::success) {
      log.error(
          KRVFormat("Korvanite recovery mirror step failed display=%u error=%d", display.displayID, code));
      return cancelWith(system, configuration, code);
    }
  }
  if (const auto code = services.completeConfiguration(configuration, displays::CommitScope::session);
      code != displays::errors::success) {
    log.error(KRVFormat("Korvanite recovery complete step failed error=%d", code));
    return code;
  }
  return displays::errors::success;
}

// Ends mirroring of every planned display that mirrors some display now, for the login session.
bool detachMirrors(const KRVDisplaySystem& system, const std::vector<PlannedDisplay>& planned,
                   std::string* error) {
  displays::DisplayServices& services = system.services();
  const platform::Logger& log = system.log();
  // Collects only the planned displays that mirror some display now; mirrors of unplanned displays
  // stay as they are.
  std::vector<std::uint32_t> mirrors;
  for (const auto& display : planned) {
    if (services.mirrorsDisplay(display.displayID) != 0) {
      mirrors.push_back(display.displayID);
    }
  }
  // With nothing to detach, it succeeds without opening a configuration.
  if (mirrors.empty()) {
    return true;
  }
  displays::DisplayConfiguration configuration;
  if (services.beginConfiguration(configuration) != displays::errors::success) {
    return fail(log, "Wiederherstellung konnte nicht gestartet werden.", error);
  }
  for (const std::uint32_t displayID : mirrors) {
    // A source of 0 ends the mirroring of that display.
    if (const auto code = services.configureMirror(configuration, displayID, 0);
        code != displays::errors::success) {
      services.cancelConfiguration(configuration);
      log.error(KRVFormat("Korvanite recovery detach failed error=%d", code));
      return fail(log, "Die Spiegelung konnte nicht gelöst werden.", error);
    }
  }
  if (const auto code = services.completeConfiguration(configuration, displays::CommitScope::session);
      code != displays::errors::success) {
    log.error(KRVFormat("Korvanite recovery detach failed error=%d", code));
    return fail(log, "Die Spiegelung konnte nicht gelöst werden.", error);
  }
  return true;
}

struct ProcessEntry {
  pid_t pid = 0;
  std::string birthToken;
};

ProcessEntry processEntry(const Json& process) {
  ProcessEntry entry;
  // A missing or invalid pid becomes 0, and KRVRecoveryOwnerState reports -1 for it, so such an
  // entry blocks the restore in requireNamedProcessesEnded.
  entry.pid = static_cast<pid_t>(integer(KRVJSONMember(process, "pid"), kInt32Min, kInt32Max).value_or(0));
  if (const Json* token = KRVJSONMember(process, "birthToken"); token != nullptr && token->is_string()) {
    entry.birthToken = token->get<std::string>();
  }
  return entry;
}

// The journal of a restore, checked for the fields the restore reads.
struct CheckedJournal {
  Json journal;
  const Json* snapshots = nullptr;  // inside journal
};

// The journal and the processes it names: the owner (first) and a restoration process, if any.
std::optional<CheckedJournal> readJournal(const platform::Logger& log, std::string_view journalText,
                                          std::vector<ProcessEntry>& processes, std::string* error) {
  auto journal = KRVParseJSON(journalText);
  const Json* schemaVersion = journal ? KRVJSONMember(*journal, "schemaVersion") : nullptr;
  const Json* recorded = journal ? KRVJSONMember(*journal, "snapshots") : nullptr;
  // Only schema version 1 is accepted, and the journal must record at least one snapshot.
  if (!journal || !journal->is_object() || integer(schemaVersion, 1, 1) != 1 || recorded == nullptr ||
      !recorded->is_array() || recorded->empty()) {
    fail(log, "Ungültige gespeicherte Display-Wiederherstellung.", error);
    return std::nullopt;
  }
  const Json* owner = KRVJSONMember(*journal, "ownerProcess");
  if (owner == nullptr || !owner->is_object()) {
    fail(log, "Die ursprüngliche Helper-Identität fehlt.", error);
    return std::nullopt;
  }
  // The owner always comes first; restoreSteps relies on processes.front() being the owner.
  processes = {processEntry(*owner)};
  if (const Json* restoration = KRVJSONMember(*journal, "restorationProcess")) {
    processes.push_back(processEntry(*restoration));
  }
  CheckedJournal checked{std::move(*journal), nullptr};
  checked.snapshots = KRVJSONMember(checked.journal, "snapshots");
  return checked;
}

// Nobody else may restore while a process named in the journal lives, unless it is this one.
bool requireNamedProcessesEnded(const platform::Logger& log, const std::vector<ProcessEntry>& processes,
                                std::string* error) {
  const pid_t self = platform::ownProcessID();
  for (const auto& process : processes) {
    const int state = KRVRecoveryOwnerState(process.pid, process.birthToken);
    // A process that has ended (0) passes, and a living process (1) passes only when it is this
    // process. An unknown state (-1) always blocks the restore.
    if (!(state == 0 || (state == 1 && process.pid == self))) {
      return fail(
          log,
          "Die ursprüngliche Displayverwaltung oder Wiederherstellung ist noch aktiv oder nicht sicher "
          "zuzuordnen.",
          error);
    }
  }
  return true;
}

// The displays online now; none (error says why) when they cannot be listed.
std::optional<std::vector<std::uint32_t>> onlineDisplays(const KRVDisplaySystem& system, std::string* error) {
  std::string listError;
  auto online = KRVOnlineDisplayIDs(system, &listError);
  // The list's error text is copied only on failure and only when the caller passed an error
  // string.
  if (!online && error != nullptr) {
    *error = listError;
  }
  return online;
}

// The caller's display counts as its own only when the journal's owner is this very process.
bool ownsTheDisplay(const ProcessEntry& owner, bool ownsDisplay) {
  const pid_t self = platform::ownProcessID();
  // All three must hold: the caller claims the display, the owner's pid is this process, and this
  // process still matches the recorded birth token, so another process that happens to have the
  // same pid does not count.
  return ownsDisplay && owner.pid == self && KRVRecoveryOwnerState(self, owner.birthToken) == 1;
}

void logRestoreStart(const KRVDisplaySystem& system, std::uint32_t ownedDisplayID, bool owns,
                     const ProcessEntry& owner, bool verifyOnly) {
  system.log().info(
      KRVFormat("Korvanite recovery ownedDisplayID=%u ownsDisplay=%d ownerPID=%d helperPID=%d "
                "verifyOnly=%d",
                ownedDisplayID, owns ? 1 : 0, static_cast<int>(owner.pid),
                static_cast<int>(platform::ownProcessID()), verifyOnly ? 1 : 0));
}

// The displays attached now: their identity entries, and those the journal recorded.
struct AttachedDisplays {
  Json entries = Json::array();
  std::vector<std::uint32_t> recorded;
};

std::optional<AttachedDisplays> identifyAttached(const KRVDisplaySystem& system,
                                                 const std::vector<std::uint32_t>& online,
                                                 const Json* recorded, std::string* error) {
  displays::DisplayServices& services = system.services();
  const platform::Logger& log = system.log();
  AttachedDisplays result;
  for (const std::uint32_t displayID : online) {
    // One display whose identity cannot be read aborts the restore.
    const auto identity = KRVRecoveryIdentityObject(system, displayID);
    if (!identity) {
      fail(log, "Die Display-Identität konnte nicht bestätigt werden.", error);
      return std::nullopt;
    }
    log.info(KRVFormat("Korvanite recovery online=%u vendor=%u product=%u serial=%u mirror=%u", displayID,
                       services.vendorNumber(displayID), services.modelNumber(displayID),
                       services.serialNumber(displayID), services.mirrorsDisplay(displayID)));
    // Each entry pairs the identity with the current number under displayIDHint, the shape that
    // plan and KRVValidateRecoveryDisplaysJSON read.
    result.entries.push_back(
        platform::json::ObjectWriter().setRaw("identity", *identity).set("displayIDHint", displayID).take());
    // Only displays that the journal's snapshots name are captured for planning; the other
    // attached displays are left out of the plan.
    if (KRVSnapshotsHoldIdentity(recorded, *identity)) {
      result.recorded.push_back(displayID);
    }
  }
  return result;
}

// The plan for the recorded displays attached now, as planned displays.
std::optional<std::pair<Plan, std::vector<PlannedDisplay>>> planRestore(const KRVDisplaySystem& system,
                                                                        const Json& journal,
                                                                        const AttachedDisplays& attached,
                                                                        std::string* error) {
  const platform::Logger& log = system.log();
  // Captures fresh snapshots of the recorded displays attached now; plan matches them to the
  // journal by identity.
  const auto captured = KRVCaptureRecoverySnapshots(system, attached.recorded, error);
  if (!captured) {
    return std::nullopt;
  }
  const auto current = KRVParseJSON(*captured);
  if (!current) {
    fail(log, "Ungültige Wiederherstellungsdaten.", error);
    return std::nullopt;
  }
  auto planned = plan(log, journal, *current, error);
  if (!planned) {
    return std::nullopt;
  }
  auto displaysToRestore = plannedDisplays(*planned);
  if (!displaysToRestore) {
    fail(log, "Ungültige gespeicherte Display-Wiederherstellung.", error);
    return std::nullopt;
  }
  return std::make_pair(std::move(*planned), std::move(*displaysToRestore));
}

// Whether anything differs from the record: a mode, an origin, a mirror or the main display. None when a
// recorded mode is neither current nor offered, so the record cannot be reached.
std::optional<bool> differsFromRecord(const KRVDisplaySystem& system, const Plan& planned,
                                      const std::vector<PlannedDisplay>& displaysToRestore,
                                      std::string* error) {
  displays::DisplayServices& services = system.services();
  const platform::Logger& log = system.log();
  bool restoreNeeded = false;
  for (const auto& display : displaysToRestore) {
    // Availability is checked first, so a display whose recorded mode is neither current nor
    // offered fails the check before anything is changed.
    const auto modes = services.allModes(display.displayID, true);
    const bool offered = std::any_of(modes.begin(), modes.end(), [&](const displays::DisplayMode& mode) {
      return isRecordedMode(mode, display.mode);
    });
    const auto currentMode = services.currentMode(display.displayID);
    const bool modeMatches = currentMode && isRecordedMode(*currentMode, display.mode);
    if (!modeMatches && !offered) {
      fail(log, "Der ursprüngliche Displaymodus ist nicht verfügbar.", error);
      return std::nullopt;
    }
    const displays::Point origin = services.bounds(display.displayID).origin;
    const std::uint32_t mirror = services.mirrorsDisplay(display.displayID);
    // A display whose mode, origin and mirror source all match needs no restore and is skipped
    // without a log entry.
    if (modeMatches && origin.x == display.x && origin.y == display.y && mirror == display.mirrorSourceID) {
      continue;
    }
    log.error(
        KRVFormat("Korvanite recovery mismatch display=%u modeMatches=%d expectedOrigin=(%d,%d) "
                  "actualOrigin={%g, %g} expectedMirror=%u actualMirror=%u",
                  display.displayID, modeMatches ? 1 : 0, display.x, display.y, origin.x, origin.y,
                  display.mirrorSourceID, mirror));
    logRestoreRequired(system, display, displaysToRestore.size());
    restoreNeeded = true;
  }
  // A different main display also requires a restore, but it adds no mismatch log entry.
  if (planned.mainDisplayID != 0 && planned.mainDisplayID != services.mainDisplay()) {
    restoreNeeded = true;
  }
  return restoreNeeded;
}

// The order of the restore: the original main display first, so that it takes the origin again.
std::vector<std::size_t> restoreOrder(const Json& journal,
                                      const std::vector<PlannedDisplay>& displaysToRestore) {
  const Json* originalMain = KRVJSONMember(journal, "originalMainDisplay");
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < displaysToRestore.size(); ++i) {
    // The original main display goes first and the rest follow in plan order: with the main
    // display at index 2 of three, the order is 2, 0, 1.
    if (originalMain != nullptr && KRVJSONEqual(displaysToRestore[i].identity, *originalMain)) {
      order.push_back(i);
    }
  }
  for (std::size_t i = 0; i < displaysToRestore.size(); ++i) {
    if (std::find(order.begin(), order.end(), i) == order.end()) {
      order.push_back(i);
    }
  }
  return order;
}

// Detaches the mirrors, checks the plan still holds, and applies it.
bool detachAndApply(const KRVDisplaySystem& system, const Json& journal,
                    const std::vector<PlannedDisplay>& displaysToRestore, std::string* error) {
  const platform::Logger& log = system.log();
  // Detaching commits its own configuration first. The identity check runs after that commit, so
  // applyRestore works on numbers that have just been checked against their identities.
  if (!detachMirrors(system, displaysToRestore, error) ||
      !validateResolved(system, displaysToRestore, error)) {
    return false;
  }
  if (const auto code = applyRestore(system, displaysToRestore, restoreOrder(journal, displaysToRestore));
      code != displays::errors::success) {
    log.error(KRVFormat("Korvanite recovery restore failed error=%d", code));
    return fail(log, "Die ursprüngliche Display-Anordnung konnte nicht wiederhergestellt werden.", error);
  }
  return true;
}

bool restoreSteps(const KRVDisplaySystem& system, std::string_view journalText, std::uint32_t ownedDisplayID,
                  bool ownsDisplay, bool verifyOnly, std::string* error) {
  const platform::Logger& log = system.log();
  std::vector<ProcessEntry> processes;
  const auto checked = readJournal(log, journalText, processes, error);
  // The journal must parse, and no process it names may still run, before any display is
  // inspected.
  if (!checked || !requireNamedProcessesEnded(log, processes, error)) {
    return false;
  }
  const auto online = onlineDisplays(system, error);
  if (!online) {
    return false;
  }
  // processes.front() is the journal's owner, as readJournal guarantees.
  const bool owns = ownsTheDisplay(processes.front(), ownsDisplay);
  logRestoreStart(system, ownedDisplayID, owns, processes.front(), verifyOnly);
  const auto attached = identifyAttached(system, *online, checked->snapshots, error);
  if (!attached) {
    return false;
  }
  // The helper's own virtual display must be gone, unless this process owns the journal, before
  // the physical arrangement is planned.
  if (!KRVValidateRecoveryDisplaysJSON(log, journalText, platform::json::dump(attached->entries),
                                       ownedDisplayID, owns, error)) {
    return false;
  }
  const auto planned = planRestore(system, checked->journal, *attached, error);
  if (!planned) {
    return false;
  }
  const auto& [plan, displaysToRestore] = *planned;
  const auto restoreNeeded = differsFromRecord(system, plan, displaysToRestore, error);
  // None means the record cannot be reached; the error was already set.
  if (!restoreNeeded) {
    return false;
  }
  // Nothing differs from the record, so the restore succeeds without any change.
  if (!*restoreNeeded) {
    return true;
  }
  // A readback that still finds differences fails with its own message, which also ends the
  // restore's final verification.
  if (verifyOnly) {
    return fail(log, "Die ursprüngliche Display-Anordnung wurde noch nicht vollständig bestätigt.", error);
  }
  // The plan is checked before the detach as well, so nothing changes when a display was swapped
  // after planning.
  if (!validateResolved(system, displaysToRestore, error) ||
      !detachAndApply(system, checked->journal, displaysToRestore, error)) {
    return false;
  }
  // The restore counts only once the whole arrangement reads back as recorded.
  return KRVRestoreRecoveryJournal(system, journalText, ownedDisplayID, ownsDisplay, true, error);
}

}  // namespace

std::optional<std::string> KRVProcessBirthToken(pid_t pid) {
  return platform::birthToken(pid);
}

// Maps the process state to 1 for alive, 0 for gone and -1 for unknown; a pid below 1 or an empty
// token gives -1 at once.
int KRVRecoveryOwnerState(pid_t pid, std::string_view birthToken) {
  if (pid < 1 || birthToken.empty()) {
    return -1;
  }
  switch (platform::ownerState(pid, birthToken)) {
    case platform::OwnerState::alive:
      return 1;
    case platform::OwnerState::gone:
      return 0;
    case platform::OwnerState::unknown:
      break;
  }
  return -1;
}

// Counts the attached displays whose identity has the journal's ownDisplay vendor, product and
// serial. The display number parameter is not used.
bool KRVValidateRecoveryDisplaysJSON(const platform::Logger& log, std::string_view journalJSON,
                                     std::string_view currentIdentitiesJSON,
                                     std::uint32_t /*ignoredDisplayID*/, bool ownsDisplay,
                                     std::string* error) {
  const auto journal = KRVParseJSON(journalJSON);
  const auto entries = KRVParseJSON(currentIdentitiesJSON);
  const Json* own = journal ? KRVJSONMember(*journal, "ownDisplay") : nullptr;
  if (!journal || !journal->is_object() || !entries || !entries->is_array() || own == nullptr ||
      !own->is_object()) {
    return fail(log, "Ungültige Display-Identitäten.", error);
  }
  std::size_t ownCount = 0;
  for (const Json& entry : *entries) {
    const Json* identity = KRVJSONMember(entry, "identity");
    if (identity == nullptr || !identity->is_object()) {
      return fail(log, "Die Display-Identität konnte nicht bestätigt werden.", error);
    }
    // The uuid is not compared: the serial alone tells the system's own displays apart.
    if (sameValue(*identity, *own, "vendor") && sameValue(*identity, *own, "product") &&
        sameValue(*identity, *own, "serial")) {
      ++ownCount;
    }
  }
  // Passes when no own display is attached, or when exactly one is attached and this process owns
  // it. Two matching displays always fail, even for the owner.
  if (ownCount == 0 || (ownCount == 1 && ownsDisplay)) {
    return true;
  }
  return fail(log,
              "Das eigene virtuelle Display ist noch aktiv oder nicht eindeutig diesem Helper zuzuordnen.",
              error);
}

// Runs the same planning as the restore on JSON text and returns the plan serialized by
// planObject.
std::optional<std::string> KRVPlanRecoveryJSON(const platform::Logger& log, std::string_view journalJSON,
                                               std::string_view currentSnapshotsJSON, std::string* error) {
  const auto journal = KRVParseJSON(journalJSON);
  const auto current = KRVParseJSON(currentSnapshotsJSON);
  if (!journal || !journal->is_object() || !current) {
    fail(log, "Ungültige Wiederherstellungsdaten.", error);
    return std::nullopt;
  }
  const auto result = plan(log, *journal, *current, error);
  if (!result) {
    return std::nullopt;
  }
  return platform::json::dump(planObject(*result));
}

// Returns the first index whose mode object equals the given one by sameModeObject, else
// KRVModeIndexNotFound. Example: a 60 Hz mode matches an entry listed at 59.997 Hz with equal
// sizes.
std::int64_t KRVResolveRecoveryModeIndex(std::string_view modeJSON, std::string_view modesJSON) {
  const auto mode = KRVParseJSON(modeJSON);
  const auto modes = KRVParseJSON(modesJSON);
  if (!mode || !modes || !modes->is_array()) {
    return KRVModeIndexNotFound;
  }
  for (std::size_t index = 0; index < modes->size(); ++index) {
    if (sameModeObject(*mode, (*modes)[index])) {
      return static_cast<std::int64_t>(index);
    }
  }
  return KRVModeIndexNotFound;
}

bool KRVRestoreRecoveryJournal(const KRVDisplaySystem& system, std::string_view journalJSON,
                               std::uint32_t ownedDisplayID, bool ownsDisplay, bool verifyOnly,
                               std::string* error) {
  const platform::Logger& log = system.log();
  // The restore is one operation: its reads come from one reading of the world, renewed by its own
  // commits, so every check sees one consistent arrangement.
  const displays::DisplayServices::OperationScope operation(system.services());
  bool success = false;
  // Any exception from reading unexpectedly typed journal values becomes a failure with a message,
  // so none escapes to the caller.
  try {
    success = restoreSteps(system, journalJSON, ownedDisplayID, ownsDisplay, verifyOnly, error);
  } catch (const std::exception&) {
    // Values of unexpected kinds deep inside the journal.
    success = fail(log, "Ungültige gespeicherte Display-Wiederherstellung.", error);
  }
  // Each run logs its result; stage shows readback for a verify-only run and restore for a full
  // run.
  system.recoveryLog().notice(KRVFormat("restoreResult stage=%s role=physical success=%d",
                                        verifyOnly ? "readback" : "restore", success ? 1 : 0));
  return success;
}

}  // namespace korvanite
