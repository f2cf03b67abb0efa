// The recovery journal: how the displays were arranged before the system changed anything, which
// virtual display is its own and which helper process owns the change, so that the arrangement can be
// put back after the helper ends, crashes or the application quits. Its JSON form is the journal format
// of both programs and of the native restore.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/Displays/ModeSignature.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Json/StrictJson.h"

namespace korvanite {

struct RecoverySnapshot;

// How a display is recognised again, independently of its display number. An absent uuid equals only
// an absent uuid; an empty text is not absent.
struct RecoveryIdentity {
  std::optional<std::string> uuid{};
  std::uint32_t vendor = 0;
  std::uint32_t product = 0;
  std::uint32_t serial = 0;

  // Whether the uuid is present and not empty: only such an identity is recognised safely.
  bool hasUsableUUID() const { return uuid && !uuid->empty(); }

  // The display number of the one snapshot with this identity. Throws RecoveryError::unsafeIdentity
  // when the uuid is absent or empty, or when no snapshot or several snapshots match.
  std::uint32_t resolve(const std::vector<RecoverySnapshot>& snapshots) const;

  static RecoveryIdentity fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const;
  friend bool operator==(const RecoveryIdentity&, const RecoveryIdentity&) = default;
  friend auto operator<=>(const RecoveryIdentity&, const RecoveryIdentity&) = default;
};

}  // namespace korvanite

template <>
struct std::hash<korvanite::RecoveryIdentity> {
  std::size_t operator()(const korvanite::RecoveryIdentity& identity) const noexcept;
};

namespace korvanite {

// Sets of displays: the targets of a mirror, the displays a repair would touch.
using RecoveryIdentitySet = std::unordered_set<RecoveryIdentity>;

// One display mode as recorded: the shared mode value, whose refresh rate may be 0 and is compared
// exactly. Decoding checks only the kinds and ranges of its fields; validate() checks the rest.
using RecoveryMode = platform::displays::ModeSignature;

// One mode a display offers now, with the system's number for it.
struct RecoveryAvailableMode {
  std::int64_t number = 0;
  RecoveryMode signature{};

  friend bool operator==(const RecoveryAvailableMode&, const RecoveryAvailableMode&) = default;
};

// The number of the first available mode whose signature equals mode in all five fields. Throws
// RecoveryError::unavailableMode when there is none.
std::int64_t resolve(const RecoveryMode& mode, const std::vector<RecoveryAvailableMode>& available);

// The state of one attached display before the change. The display number and the mode number are
// hints only: both can change while the journal is kept.
struct RecoverySnapshot {
  RecoveryIdentity identity{};
  std::uint32_t displayIDHint = 0;
  RecoveryMode mode{};
  std::int64_t modeNumberHint = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::optional<RecoveryIdentity> mirrorSource{};  // absent when the display mirrored nothing

  static RecoverySnapshot fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const;
  friend bool operator==(const RecoverySnapshot&, const RecoverySnapshot&) = default;
};

// One process, recognised even after its process number is reused: the birth token is its start time
// ("%llu:%llu", seconds and microseconds).
struct RecoveryProcessIdentity {
  std::int32_t pid = 0;
  std::string birthToken{};

  static RecoveryProcessIdentity fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const;
  friend bool operator==(const RecoveryProcessIdentity&, const RecoveryProcessIdentity&) = default;
};

struct RecoveryJournal {
  static constexpr std::int64_t currentSchemaVersion = 1;

  std::int64_t schemaVersion = currentSchemaVersion;
  platform::UUID sessionID{};
  RecoveryIdentity ownDisplay{};
  std::optional<RecoveryProcessIdentity> restorationProcess{};
  std::optional<RecoveryProcessIdentity> ownerProcess{};
  std::optional<RecoveryIdentity> originalMainDisplay{};
  std::vector<RecoverySnapshot> snapshots{};  // one per attached display, in capture order

  // A new journal of the current schema version.
  static RecoveryJournal create(platform::UUID sessionID, RecoveryIdentity ownDisplay,
                                std::optional<RecoveryIdentity> originalMainDisplay,
                                std::vector<RecoverySnapshot> snapshots,
                                std::optional<RecoveryProcessIdentity> ownerProcess,
                                std::optional<RecoveryProcessIdentity> restorationProcess);

  // Throws RecoveryError::invalidJournal unless the journal can safely drive a restore. Decoding does
  // not check the schema version; this does.
  void validate() const;

  // Whether this journal keeps everything the other one recorded of the original arrangement: the same
  // owner, session, own display and original main display, and every snapshot of the other one. The
  // restoring process is not compared; this journal may hold more snapshots.
  bool preservesOriginals(const RecoveryJournal& other) const;

  // A journal extended by the snapshots of displays it does not know yet (a known display keeps its
  // first snapshot, whatever changed since). The result is validated; throws RecoveryError.
  RecoveryJournal addingSnapshots(const std::vector<RecoverySnapshot>& newSnapshots) const;

  // Accepts this journal back from the application only when it is the committed journal itself or the
  // last prepared one, and keeps the committed journal's originals. Throws RecoveryError::invalidJournal.
  RecoveryJournal validatedForPreparation(const RecoveryJournal& after,
                                          const std::optional<RecoveryJournal>& prepared) const;

  // A copy naming the given helper as the one that performs the restore.
  RecoveryJournal restoring(const RecoveryProcessIdentity& process) const;

  static RecoveryJournal fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const;
  friend bool operator==(const RecoveryJournal&, const RecoveryJournal&) = default;
};

}  // namespace korvanite
