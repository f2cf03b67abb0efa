// The display services the helper's native layer calls: display lists, identities, geometry,
// modes (public and private), configuration transactions, virtual displays, reconfiguration
// callbacks and capability look-ups. On Linux they act on the simulated display world shared by all
// processes of the user (WorldStore); nothing here tells the caller so.
//
// Calls never throw. When the world cannot be used, lists report errors::cannotComplete, reads give
// their "unknown" answer (0, false, none) and changes fail with errors::cannotComplete;
// lastWorldError() tells why. Every call may come from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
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
#include "Platform/Displays/VirtualDisplay.h"

namespace korvanite::platform::displays {

class WorldCore;
class WorldStore;

class DisplayServices {
 public:
  // The services of this user's world (see WorldStore::defaultDirectory), made at first use.
  static DisplayServices& shared();

  explicit DisplayServices(std::filesystem::path worldDirectory);
  ~DisplayServices();
  DisplayServices(const DisplayServices&) = delete;
  DisplayServices& operator=(const DisplayServices&) = delete;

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

  // The last reason the world could not be used, if any.
  std::optional<std::string> lastWorldError();

 private:
  friend class VirtualDisplay;

  // Runs body on the world. Service calls first fire due event faults and add the latency rules;
  // body adds the delay of the fault rule it meets. Sleeps the delay after the lock is released.
  // False when the world cannot be used.
  bool access(const std::function<void(WorldCore&, double& delay)>& body, DisplayID display = 0,
              bool serviceCall = true);
  WorldStore* store();
  bool applySettings(DisplayID display, const VirtualDisplaySettings& settings);
  void release(DisplayID display);
  void notify(const std::vector<std::pair<DisplayID, std::uint32_t>>& changes);

  std::filesystem::path directory_;
  std::mutex mutex_;
  std::unique_ptr<WorldStore> store_;
  std::optional<std::string> lastError_;
  std::vector<std::pair<ReconfigurationCallback, void*>> callbacks_;
};

}  // namespace korvanite::platform::displays
