// Recognising and putting back a recorded display arrangement: process identities that survive reuse
// of a process number, the check that the system's own virtual display is gone or belongs to the
// caller, the restore plan that maps recorded snapshots onto the displays attached now, and the
// restore itself with its verify-only read-back.
//
// Journals, identities, snapshots and plans travel as JSON text in the recovery journal's form.
// Every function that takes an error output writes one German text into it on failure (when one was
// given) and logs it as "Korvanite recovery failed: ...".
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Process/ProcessIdentity.h"
#include "Sources/DisplayNative/KRVDisplayModes.h"

namespace korvanite {

// --- Process identities

// The process's start time as "%llu:%llu" (seconds, microseconds); none when it cannot be read or the
// process is gone.
std::optional<std::string> KRVProcessBirthToken(pid_t pid);

// 1: that very process is alive; 0: it is gone (or its number now belongs to another process);
// -1: cannot tell (pid < 1, an empty token, or a process whose start time cannot be read).
int KRVRecoveryOwnerState(pid_t pid, std::string_view birthToken);

// --- Planning

// Both planning functions log a failure to log (see KRVDisplaySystem::log).

// Passes when none of the current identity entries ([{"identity", "displayIDHint"}, ...]) has the
// vendor, product and serial of the journal's "ownDisplay", or exactly one does and the caller owns
// it. ignoredDisplayID is not used.
bool KRVValidateRecoveryDisplaysJSON(const platform::Logger& log, std::string_view journalJSON,
                                     std::string_view currentIdentitiesJSON, std::uint32_t ignoredDisplayID,
                                     bool ownsDisplay, std::string* error = nullptr);

// The restore plan {"snapshots", "displayIDs", "mirrorSourceIDs", "mainDisplayID"} for the journal
// and the current snapshots (as KRVCaptureRecoverySnapshots gives them): the recorded displays that
// are attached now, with origins moved apart where they would overlap and mirrors moved with their
// sources.
std::optional<std::string> KRVPlanRecoveryJSON(const platform::Logger& log, std::string_view journalJSON,
                                               std::string_view currentSnapshotsJSON,
                                               std::string* error = nullptr);

// KRVResolveRecoveryModeIndex's answer when no mode matches.
inline constexpr std::int64_t KRVModeIndexNotFound = std::numeric_limits<std::int64_t>::max();

// The index of the first mode object of modesJSON (an array) that is the same mode as modeJSON (equal
// sizes, refresh rates less than 0.01 Hz apart); KRVModeIndexNotFound otherwise.
std::int64_t KRVResolveRecoveryModeIndex(std::string_view modeJSON, std::string_view modesJSON);

// --- Restore

// Puts the journal's arrangement back (modes, origins, mirrors; committed for the login session, so it
// outlives the helper) and verifies it in a verify-only pass; with verifyOnly it only checks. Refuses
// while the journal's owner or restoring process is alive elsewhere, or while a virtual display of the
// system that the caller does not own is present. ownedDisplayID is only logged; ownsDisplay counts
// only when the journal's owner is this process.
bool KRVRestoreRecoveryJournal(const KRVDisplaySystem& system, std::string_view journalJSON,
                               std::uint32_t ownedDisplayID, bool ownsDisplay, bool verifyOnly,
                               std::string* error = nullptr);

}  // namespace korvanite
