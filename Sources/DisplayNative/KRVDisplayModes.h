// The helper's lowest display functions: a display's current mode with its exact pixel size and
// refresh rate, the search for the 2x (Retina) mode of a logical size, a mode change inside a display
// configuration, the list of online displays and a display's identity as JSON. Only the private mode
// record tells a mode's pixel size (its scale) and its number, so the mode functions work on it.
//
// Every function reports failure by its result (false or none) and never throws. Those that reach the
// displays act on the display system (KRVDisplaySystem) they are given.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Displays/DisplayConfiguration.h"
#include "Platform/Displays/DisplayServices.h"
#include "Platform/Json/StrictJson.h"
#include "Platform/Log/Logger.h"

namespace korvanite {

// One mode decoded from the private mode record: the public mode (width and height logical, in points;
// the pixel sizes width and height x scale, rounded half to even; the refresh rate in whole Hz from the
// record, 0 when the display reports none; the system's number of the mode on its display) and its scale.
struct KRVDisplayMode : platform::displays::DisplayMode {
  float density = 0;  // the scale: pixels per point

  friend bool operator==(const KRVDisplayMode&, const KRVDisplayMode&) = default;
};

// --- The platform underneath

// printf-style formatting for the native layer's texts and log lines.
std::string KRVFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Seconds as the run loop counts them.
using KRVSeconds = std::chrono::duration<double>;

// How the Retina search tells the time and waits between two looks at the mode list. The helper's main
// thread keeps serving its events while it waits, so `wait` may run them; the default sleeps.
struct KRVRunLoopClock {
  std::function<KRVSeconds()> uptime;             // time on the monotonic clock
  std::function<void(KRVSeconds duration)> wait;  // returns after at most that long
};

inline constexpr KRVSeconds KRVRetinaSearchTimeout{2.0};        // until the search gives up
inline constexpr KRVSeconds KRVRetinaSearchPollInterval{0.02};  // between two looks

// The monotonic uptime and a plain sleep.
KRVRunLoopClock KRVSystemRunLoopClock();

// What the native layer works on: the display services, the interfaces found on them, the clock of the
// Retina search and the log of its diagnostic lines. Each program makes one over the system's display
// services where it is put together and hands it to the code that calls the native layer. Every call
// may come from any thread.
class KRVDisplaySystem {
 public:
  // The interfaces the native layer looks up by name, each found or missing.
  struct Interfaces {
    bool modeAPIs = false;  // the four private mode functions
    bool privateDisplayList = false;
    bool displayUUID = false;
  };

  // services and log must outlive the system. The log takes the application subsystem's categories
  // "default" (diagnostic lines) and "DisplayRecovery" (the restore's results). A clock with an empty
  // function is the system's (KRVSystemRunLoopClock).
  explicit KRVDisplaySystem(platform::displays::DisplayServices& services,
                            const platform::LogSink& log = platform::systemLogSink(),
                            KRVRunLoopClock clock = KRVSystemRunLoopClock());
  KRVDisplaySystem(const KRVDisplaySystem&) = delete;
  KRVDisplaySystem& operator=(const KRVDisplaySystem&) = delete;

  platform::displays::DisplayServices& services() const { return services_; }
  // Looked up by name at the first call, then taken as found for the system's whole life (a system
  // release either has them or not).
  Interfaces interfaces() const;
  const KRVRunLoopClock& clock() const { return clock_; }
  const platform::Logger& log() const { return log_; }
  const platform::Logger& recoveryLog() const { return recoveryLog_; }

 private:
  platform::displays::DisplayServices& services_;
  const platform::Logger log_;
  const platform::Logger recoveryLog_;
  const KRVRunLoopClock clock_;
  mutable std::once_flag lookUp_;
  mutable Interfaces interfaces_;
};

// --- Modes

inline constexpr std::size_t KRVModeRecordLength = 212;

// True when the four private mode functions exist (looked up once per display system).
bool KRVModeAPIsAvailable(const KRVDisplaySystem& system);

// Decodes a private mode record. False unless the record holds at least 212 bytes, the mode number is
// not negative, width and height lie in 1...32768 and the scale is finite and in 1.0...4.0.
bool KRVDecodeModeRecord(std::span<const std::uint8_t> record, std::int32_t modeNumber, KRVDisplayMode& mode);

// The current mode of an online display (never of display 0).
bool KRVReadCurrentMode(const KRVDisplaySystem& system, std::uint32_t displayID, KRVDisplayMode& mode);

// Waits up to 2 s (polling every 0.02 s) until the display offers the 2x mode of width x height and
// writes its number. The refresh rate is not compared. Uses the system's clock. Every look reads the
// world afresh, also inside an operation scope.
bool KRVFindRetinaMode(const KRVDisplaySystem& system, std::uint32_t displayID, std::uint32_t width,
                       std::uint32_t height, std::int32_t& modeNumber);

// Adds the change of displayID to mode number modeNumber to an open configuration; the number is
// checked by reading its mode first.
bool KRVConfigureMode(const KRVDisplaySystem& system, platform::displays::DisplayConfiguration& configuration,
                      std::uint32_t displayID, std::int32_t modeNumber);

// --- Display lists

// The numbers among ids[0..count) that pass filter, in list order. None when error is not 0, count
// exceeds 256, or ids is missing while count > 0.
std::optional<std::vector<std::uint32_t>> KRVDisplayIDsForResult(
    platform::displays::ErrorCode error, const std::uint32_t* ids, std::uint32_t count,
    const std::function<bool(std::uint32_t)>& filter);

// The online displays (the private list narrowed to online displays, or the public online list when
// the private one is missing). On failure, error (when given) receives the German text.
std::optional<std::vector<std::uint32_t>> KRVOnlineDisplayIDs(const KRVDisplaySystem& system,
                                                              std::string* error = nullptr);

// --- Identity

// The display's identity object {"uuid", "vendor", "product", "serial"}; none when the display has no
// UUID or the UUID interface is missing. Identities are compared as these objects.
std::optional<platform::json::Json> KRVRecoveryIdentityObject(const KRVDisplaySystem& system,
                                                              std::uint32_t displayID);

// The identity object as compact JSON (it decodes as a RecoveryIdentity).
std::optional<std::string> KRVRecoveryIdentityJSON(const KRVDisplaySystem& system, std::uint32_t displayID);

// Whether two JSON values are equal: objects key by key whatever the key order, arrays element by
// element, numbers by value (60 equals 60.0), booleans only with booleans.
bool KRVJSONEqual(const platform::json::Json& left, const platform::json::Json& right);

// The member under key of a JSON object; none when value is no object or the member is missing or null.
// The native layer reads journals and configurations through this, so that a value of an unexpected
// kind is a missing value and never an exception.
const platform::json::Json* KRVJSONMember(const platform::json::Json& value, const char* key);

// The text as JSON; none when it is no JSON text.
std::optional<platform::json::Json> KRVParseJSON(std::string_view text);

}  // namespace korvanite
