/*
 * Implements the journal's JSON mapping, its lookups and its checks. fromJson only reads fields
 * and their kinds, and validate() then decides whether a journal may drive a restore.
 * addingSnapshots and restoring both rebuild through create, which always sets the current schema
 * version. The two resolve functions turn recorded identities and modes into today's display and
 * mode numbers, and they throw when a match is absent or ambiguous rather than guess. The hash
 * combines the same four fields that equality compares, so equal identities land in the same
 * bucket of RecoveryIdentitySet.
 */
#include "Sources/DisplayCore/Journal/RecoveryJournal.h"

#include <algorithm>
#include <cmath>

#include "Sources/DisplayCore/Journal/RecoveryError.h"
#include "Sources/DisplayCore/Model/OwnDisplaySerial.h"

namespace korvanite {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

namespace {

bool isPlausibleProcess(const std::optional<RecoveryProcessIdentity>& process) {
  // An absent process passes; a present one needs a pid of at least 1 and a non-empty birth token,
  // so pid 0 fails.
  return !process || (process->pid >= 1 && !process->birthToken.empty());
}

bool containsIdentity(const std::vector<RecoverySnapshot>& snapshots, const RecoveryIdentity& identity) {
  return std::any_of(snapshots.begin(), snapshots.end(),
                     [&](const RecoverySnapshot& snapshot) { return snapshot.identity == identity; });
}

bool isRestorableSnapshot(const RecoverySnapshot& snapshot) {
  const RecoveryMode& mode = snapshot.mode;
  // Requires a usable uuid, which resolve also demands, plus nonzero sizes and a finite refresh
  // rate that is not negative; 0 Hz passes.
  return snapshot.identity.hasUsableUUID() && mode.width != 0 && mode.height != 0 && mode.pixelWidth != 0 &&
         mode.pixelHeight != 0 && std::isfinite(mode.refreshRate) && mode.refreshRate >= 0;
}

}  // namespace

std::uint32_t RecoveryIdentity::resolve(const std::vector<RecoverySnapshot>& snapshots) const {
  const RecoverySnapshot* match = nullptr;
  std::size_t matches = 0;
  // Every match is counted instead of stopping at the first one, so two snapshots with this
  // identity are refused rather than one of them being picked.
  for (const auto& snapshot : snapshots) {
    if (snapshot.identity == *this) {
      match = &snapshot;
      ++matches;
    }
  }
  // The condition matches == 1 guarantees that match points at a snapshot before it is read.
  if (!hasUsableUUID() || matches != 1) {
    throw RecoveryError::unsafeIdentity();
  }
  return match->displayIDHint;
}

RecoveryIdentity RecoveryIdentity::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  // A missing "uuid" key stays absent, which keeps it unequal to an identity whose uuid is an
  // empty text.
  return RecoveryIdentity{
      .uuid = reader.optional<std::string>("uuid"),
      .vendor = reader.required<std::uint32_t>("vendor"),
      .product = reader.required<std::uint32_t>("product"),
      .serial = reader.required<std::uint32_t>("serial"),
  };
}

Json RecoveryIdentity::toJson() const {
  return ObjectWriter()
      .setOptional("uuid", uuid)
      .set("vendor", vendor)
      .set("product", product)
      .set("serial", serial)
      .take();
}

std::int64_t resolve(const RecoveryMode& mode, const std::vector<RecoveryAvailableMode>& available) {
  // The first match wins; a later available mode with the same signature but another number is
  // never returned.
  for (const auto& candidate : available) {
    if (candidate.signature == mode) {
      return candidate.number;
    }
  }
  throw RecoveryError::unavailableMode();
}

RecoverySnapshot RecoverySnapshot::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  return RecoverySnapshot{
      .identity = reader.required<RecoveryIdentity>("identity"),
      .displayIDHint = reader.required<std::uint32_t>("displayIDHint"),
      .mode = reader.required<RecoveryMode>("mode"),
      .modeNumberHint = reader.required<std::int64_t>("modeNumberHint"),
      .x = reader.required<std::int32_t>("x"),
      .y = reader.required<std::int32_t>("y"),
      .mirrorSource = reader.optional<RecoveryIdentity>("mirrorSource"),
  };
}

Json RecoverySnapshot::toJson() const {
  return ObjectWriter()
      .set("identity", identity)
      .set("displayIDHint", displayIDHint)
      .set("mode", mode)
      .set("modeNumberHint", modeNumberHint)
      .set("x", x)
      .set("y", y)
      .setOptional("mirrorSource", mirrorSource)
      .take();
}

RecoveryProcessIdentity RecoveryProcessIdentity::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  return RecoveryProcessIdentity{
      .pid = reader.required<std::int32_t>("pid"),
      .birthToken = reader.required<std::string>("birthToken"),
  };
}

Json RecoveryProcessIdentity::toJson() const {
  return ObjectWriter().set("pid", pid).set("birthToken", birthToken).take();
}

RecoveryJournal RecoveryJournal::create(platform::UUID sessionID, RecoveryIdentity ownDisplay,
                                        std::optional<RecoveryIdentity> originalMainDisplay,
                                        std::vector<RecoverySnapshot> snapshots,
                                        std::optional<RecoveryProcessIdentity> ownerProcess,
                                        std::optional<RecoveryProcessIdentity> restorationProcess) {
  // The schema version is always the current one, even when rebuilding from a journal that carried
  // another version.
  return RecoveryJournal{
      .schemaVersion = currentSchemaVersion,
      .sessionID = sessionID,
      .ownDisplay = std::move(ownDisplay),
      .restorationProcess = std::move(restorationProcess),
      .ownerProcess = std::move(ownerProcess),
      .originalMainDisplay = std::move(originalMainDisplay),
      .snapshots = std::move(snapshots),
  };
}

void RecoveryJournal::validate() const {
  // The first condition that fails ends validation with invalidJournal.
  const auto check = [](bool holds) {
    if (!holds) {
      throw RecoveryError::invalidJournal();
    }
  };
  check(isPlausibleProcess(restorationProcess));
  check(isPlausibleProcess(ownerProcess));
  check(schemaVersion == currentSchemaVersion);
  // The own display must carry the application's own vendor and product codes and a nonzero
  // serial.
  check(ownDisplay.vendor == ownDisplayVendor && ownDisplay.product == ownDisplayProduct &&
        ownDisplay.serial != 0);
  // An empty journal would restore nothing and is refused.
  check(!snapshots.empty());
  RecoveryIdentitySet seen;
  for (const auto& snapshot : snapshots) {
    // insert returns false for a repeated identity, so two snapshots of one display make the
    // journal invalid; this keeps RecoveryIdentity::resolve from ever finding several matches.
    check(seen.insert(snapshot.identity).second);
  }
  check(std::all_of(snapshots.begin(), snapshots.end(), isRestorableSnapshot));
  // The original main display and every mirror source must name a recorded display, so a restore
  // never refers to a display it has no snapshot of.
  check(!originalMainDisplay || containsIdentity(snapshots, *originalMainDisplay));
  for (const auto& snapshot : snapshots) {
    check(!snapshot.mirrorSource || containsIdentity(snapshots, *snapshot.mirrorSource));
  }
}

bool RecoveryJournal::preservesOriginals(const RecoveryJournal& other) const {
  // restorationProcess is not compared, so a journal passed through restoring() still preserves
  // its original.
  if (ownerProcess != other.ownerProcess || sessionID != other.sessionID || ownDisplay != other.ownDisplay ||
      originalMainDisplay != other.originalMainDisplay) {
    return false;
  }
  // Snapshots are compared whole: a known display whose position or mode changed fails, while
  // extra snapshots in this journal do not.
  return std::all_of(other.snapshots.begin(), other.snapshots.end(), [&](const RecoverySnapshot& original) {
    return std::find(snapshots.begin(), snapshots.end(), original) != snapshots.end();
  });
}

RecoveryJournal RecoveryJournal::addingSnapshots(const std::vector<RecoverySnapshot>& newSnapshots) const {
  std::vector<RecoverySnapshot> extended = snapshots;
  for (const auto& snapshot : newSnapshots) {
    // Identity alone decides, so a new snapshot of a known display is dropped even when its mode
    // changed.
    if (!containsIdentity(extended, snapshot.identity)) {
      extended.push_back(snapshot);
    }
  }
  RecoveryJournal result = create(sessionID, ownDisplay, originalMainDisplay, std::move(extended),
                                  ownerProcess, restorationProcess);
  // Validating after the merge means one new snapshot that cannot be restored, for example with
  // width 0, makes the whole call throw.
  result.validate();
  return result;
}

RecoveryJournal RecoveryJournal::validatedForPreparation(
    const RecoveryJournal& after, const std::optional<RecoveryJournal>& prepared) const {
  // The journal must equal either the committed journal or the prepared one, and it must also keep
  // the committed journal's originals.
  const bool known = *this == after || (prepared && *this == *prepared);
  if (!known || !preservesOriginals(after)) {
    throw RecoveryError::invalidJournal();
  }
  // The journal is returned unchanged once it passes the checks.
  return *this;
}

RecoveryJournal RecoveryJournal::restoring(const RecoveryProcessIdentity& process) const {
  // Only restorationProcess changes; the owner, session, displays and snapshots carry over
  // unchanged.
  return create(sessionID, ownDisplay, originalMainDisplay, snapshots, ownerProcess, process);
}

RecoveryJournal RecoveryJournal::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  // The schema version is kept as stored; validate() rejects any version other than the current
  // one.
  return RecoveryJournal{
      .schemaVersion = reader.required<std::int64_t>("schemaVersion"),
      .sessionID = reader.required<platform::UUID>("sessionID"),
      .ownDisplay = reader.required<RecoveryIdentity>("ownDisplay"),
      .restorationProcess = reader.optional<RecoveryProcessIdentity>("restorationProcess"),
      .ownerProcess = reader.optional<RecoveryProcessIdentity>("ownerProcess"),
      .originalMainDisplay = reader.optional<RecoveryIdentity>("originalMainDisplay"),
      .snapshots = reader.required<std::vector<RecoverySnapshot>>("snapshots"),
  };
}

Json RecoveryJournal::toJson() const {
  return ObjectWriter()
      .set("schemaVersion", schemaVersion)
      .set("sessionID", sessionID)
      .set("ownDisplay", ownDisplay)
      .setOptional("restorationProcess", restorationProcess)
      .setOptional("ownerProcess", ownerProcess)
      .setOptional("originalMainDisplay", originalMainDisplay)
      .set("snapshots", snapshots)
      .take();
}

}  // namespace korvanite

std::size_t std::hash<korvanite::RecoveryIdentity>::operator()(
    const korvanite::RecoveryIdentity& identity) const noexcept {
  // An absent uuid starts from a fixed seed, and a present one starts from the hash of its text.
  std::size_t seed = identity.uuid ? std::hash<std::string>()(*identity.uuid) : 0x9E3779B9u;
  const auto mix = [&seed](std::size_t value) {
    // Each value is folded into seed in a fixed order, so equal identities always produce equal
    // hashes.
    seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
  };
  // Mixing in whether a uuid is present separates an absent uuid from a present one whose text
  // hash happens to equal the fixed seed.
  mix(identity.uuid.has_value() ? 1 : 0);
  mix(identity.vendor);
  mix(identity.product);
  mix(identity.serial);
  return seed;
}
