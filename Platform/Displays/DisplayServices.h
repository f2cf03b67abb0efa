// The display services the helper's native layer calls: display lists, identities, geometry,
// modes (public and private), configuration transactions, virtual displays, reconfiguration
// callbacks and capability look-ups. On Linux they act on a simulated display world: the world shared
// by all processes of the user (FileDisplayServices over WorldStore::defaultDirectory(), which a
// program makes where it is put together) or a world in memory (MemoryDisplayServices, for tests of
// the code above). Nothing here tells the caller which.
//
// Calls never throw. When the world cannot be used, lists report errors::cannotComplete, reads give
// their "unknown" answer (0, false, none) and changes fail with errors::cannotComplete, as the system
// would; why the world cannot be used goes to the log (category "DisplayWorld", error level), once
// for each new reason. Every call may come from any thread.
//
// Each call reads the world on its own, unless an OperationScope of the calling thread is open: then
// the reads of that operation are served from one reading of the world (see OperationScope).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Displays/DisplayConfiguration.h"
#include "Platform/Displays/DisplayTypes.h"
#include "Platform/Displays/DisplayWorld.h"
#include "Platform/Displays/VirtualDisplay.h"
#include "Platform/Displays/WorldCore.h"
#include "Platform/Log/Logger.h"

namespace korvanite::platform::displays {

class WorldAccess;

class DisplayServices {
 public:
  virtual ~DisplayServices();
  DisplayServices(const DisplayServices&) = delete;
  DisplayServices& operator=(const DisplayServices&) = delete;

  // One operation of the caller (a census, one command of the helper): while the scope is open, the
  // first read of the calling thread reads the world under its lock and every later read answers from
  // that reading, so the operation sees one consistent world and reads it once. A change of this
  // process (a completed configuration, a virtual display) still goes to the world at once, is
  // visible to every process when it returns, and the reads after it see the world as it left it.
  // A world with fault rules is read per call, since its rules act per call. Scopes of one thread
  // nest; an inner one joins the outer.
  class OperationScope {
   public:
    explicit OperationScope(DisplayServices& services);
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

   private:
    friend class DisplayServices;
    DisplayServices& services_;
    OperationScope* outer_;
    OperationScope* joined_ = nullptr;  // the open scope of the same services this one joins
    std::optional<World> reading_;
    TimePoint readAt_{};
    std::optional<std::vector<EffectiveDisplay>> states_;  // of reading_, once asked for
  };

  // The next read of the current operation reads the world again: for an operation that waits for
  // the world to change (modes that appear after a delay). Without an open scope it does nothing.
  void readAgain();

  // False when the interface is missing (switched off by a "missing:NAME" fault rule).
  bool hasCapability(Capability capability);

  // --- Display lists: every display the system knows (offline ones too) / the online displays,
  // ascending. At most min(maximum, 256) numbers; more displays than that give errors::rangeCheck.
  DisplayList privateDisplayList(std::uint32_t maximum = kMaximumDisplayListLength);
  DisplayList onlineDisplayList(std::uint32_t maximum = kMaximumDisplayListLength);
  bool isOnline(DisplayID display);
  DisplayID mainDisplay();  // 0 when no display is online

  // --- Identity: 0 for an unknown display. The UUID text is upper case and the same for the same
  // vendor, product and serial; none when the display has none (or is unknown).
  std::uint32_t vendorNumber(DisplayID display);
  std::uint32_t modelNumber(DisplayID display);
  std::uint32_t serialNumber(DisplayID display);
  std::optional<std::string> displayUUID(DisplayID display);

  // --- Geometry: bounds in points in the global space (zero for unknown or offline displays, size
  // zero without a mode); the display it mirrors (0 = none); physical size in millimetres.
  Rect bounds(DisplayID display);
  DisplayID mirrorsDisplay(DisplayID display);
  Size screenSizeMillimeters(DisplayID display);

  // --- Public modes. allModes with includeDuplicateLowResolution lists every mode in mode-number
  // order; without it the 1x modes that duplicate the logical size of a 2x mode are left out.
  std::optional<DisplayMode> currentMode(DisplayID display);
  std::vector<DisplayMode> allModes(DisplayID display, bool includeDuplicateLowResolution);

  // --- Private modes: modes are numbered 0 to count - 1. modeDescription fills the first
  // min(record.size(), 212) bytes of record with the mode's description (layout in DisplayTypes.h).
  // Outputs are left untouched on an error.
  ErrorCode currentModeNumber(DisplayID display, std::int32_t& modeNumber);
  ErrorCode numberOfModes(DisplayID display, std::int32_t& count);
  ErrorCode modeDescription(DisplayID display, std::int32_t modeNumber, std::span<std::uint8_t> record);

  // --- Configuration transactions. Configure calls check each change against the displays now;
  // complete checks all again and applies them atomically, visible to every process when it returns.
  // An app-only commit belongs to this process and is undone when it ends; a session commit stays.
  // complete and cancel end the transaction whatever their result.
  ErrorCode beginConfiguration(DisplayConfiguration& configuration);
  ErrorCode configureMirror(DisplayConfiguration& configuration, DisplayID display, DisplayID master);
  ErrorCode configureOrigin(DisplayConfiguration& configuration, DisplayID display, std::int32_t x,
                            std::int32_t y);
  ErrorCode configureMode(DisplayConfiguration& configuration, DisplayID display, const DisplayMode& mode);
  ErrorCode configureModeNumber(DisplayConfiguration& configuration, DisplayID display,
                                std::int32_t modeNumber);
  ErrorCode completeConfiguration(DisplayConfiguration& configuration, CommitScope scope);
  ErrorCode cancelConfiguration(DisplayConfiguration& configuration);

  // --- Virtual displays: none when the descriptor is refused or the interface is missing.
  std::unique_ptr<VirtualDisplay> createVirtualDisplay(const VirtualDisplayDescriptor& descriptor);

  // --- Reconfiguration callbacks, called on the committing thread after each of this process's own
  // successful commits, once per changed display.
  ErrorCode registerReconfigurationCallback(ReconfigurationCallback callback, void* userInfo);
  ErrorCode removeReconfigurationCallback(ReconfigurationCallback callback, void* userInfo);

  // --- Change watching: every change of the world (commits of any process, plugging, ended owners,
  // passed delays) raises the generation.
  std::uint64_t generation();
  // The generation once it exceeds afterGeneration; none when the timeout passes first.
  std::optional<std::uint64_t> waitForChange(std::uint64_t afterGeneration,
                                             std::chrono::milliseconds timeout);

 protected:
  // Why the world cannot be used goes to log, which must outlive the services.
  explicit DisplayServices(const LogSink& log = systemLogSink()) : log_(log) {}

  // The world the services act on. Throws WorldStoreError when it cannot be used.
  virtual WorldAccess& world() = 0;

 private:
  friend class VirtualDisplay;

  // Whether a call only reads the world (an open scope may answer it) or changes it.
  enum class Effect { read, change };

  // Runs body on the world. Service calls first fire due event faults and add the latency rules;
  // body adds the delay of the fault rule it meets. Sleeps the delay after the lock is released.
  // False when the world cannot be used.
  // The open scope of this thread that holds the reading for these services, if any.
  OperationScope* openScope() const;
  bool access(const std::function<void(WorldCore&, std::chrono::nanoseconds& delay)>& body,
              DisplayID display = 0, bool serviceCall = true, Effect effect = Effect::read);
  // Logs why the world cannot be used, unless that reason was the last one logged.
  void recordError(const std::string& text);
  bool applySettings(DisplayID display, const VirtualDisplaySettings& settings);
  void release(DisplayID display);
  void notify(const std::vector<std::pair<DisplayID, std::uint32_t>>& changes);

  std::mutex mutex_;
  std::optional<std::string> loggedError_;  // the last reason logged
  const LogSink& log_;
  std::vector<std::pair<ReconfigurationCallback, void*>> callbacks_;
};

}  // namespace korvanite::platform::displays
