/*
 * Serves the display calls from the shared display world, with fault rules that add delays and
 * errors. Every call runs its body through access. A read inside an operation scope whose reading
 * has no fault rules is served from that reading. Anything else runs inside the store's access on
 * a WorldCore, which fires events and adds latency for service calls; the delay is slept
 * afterwards. Configuration calls check each change into a DisplayConfiguration, and complete
 * commits them together under this process's owner identity and then tells the registered
 * callbacks. Store errors make a call report failure and are logged unless the same text was the
 * last one recorded.
 */
#include "Platform/Displays/DisplayServices.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "Platform/Displays/WorldCore.h"
#include "Platform/Displays/WorldStore.h"
#include "Platform/Log/Logger.h"
#include "Platform/Process/ProcessIdentity.h"

namespace korvanite::platform::displays {

namespace {

std::chrono::nanoseconds faultDelay(const FaultRule& rule) {
  return toNanoseconds(rule.delay);
}

// A rule without a code fails with the generic failure code, so a matching rule counts as a
// failure unless it names success.
ErrorCode faultCode(const FaultRule& rule) {
  return rule.code ? static_cast<ErrorCode>(*rule.code) : errors::failure;
}

// Meets the failure rule for op, if any: adds its delay and tells its error code (0 = no failure).
ErrorCode meet(WorldCore& core, std::chrono::nanoseconds& delay, FaultOp op,
               std::span<const DisplayID> displays = {}, std::optional<CommitScope> scope = std::nullopt) {
  const auto rule = core.takeFault(op, displays, scope);
  if (!rule) {
    return errors::success;
  }
  // The delay is only added up here; access sleeps it once the store's access has returned.
  delay += faultDelay(*rule);
  return faultCode(*rule);
}

// The mode's index in the display's list becomes its public number, which configureMode later
// checks against that same list.
DisplayMode publicMode(const ModeSignature& mode, std::size_t number) {
  return {mode, static_cast<std::int32_t>(number)};
}

// Keeps only the mode's shape, without its number, for comparison with the entries of a display's
// list.
ModeSignature description(const DisplayMode& mode) {
  return mode;
}

// Copies the value's bytes into the record at a byte offset, unaligned and in the host's byte
// order.
template <class T>
void put(ModeRecord& record, std::size_t offset, T value) {
  std::memcpy(record.data() + offset, &value, sizeof value);
}

ModeRecord encodeRecord(const ModeSignature& mode, std::int32_t number) {
  ModeRecord record{};
  put(record, 0, static_cast<std::uint32_t>(number));
  put(record, kModeRecordWidthOffset, mode.width);
  put(record, kModeRecordHeightOffset, mode.height);
  put(record, 16, mode.pixelWidth);
  put(record, 20, mode.pixelHeight);
  // Whole Hz, truncated: 59.951 Hz is recorded as 59.
  put(record, kModeRecordRefreshOffset,
      static_cast<std::uint16_t>(std::clamp(std::trunc(mode.refreshRate), 0.0, 65535.0)));
  // The scale is pixels per point across: a mode 1440 wide with 2880 pixels records 2.0, and a
  // mode with one pixel per point records 1.0.
  put(record, kModeRecordScaleOffset, static_cast<float>(mode.pixelWidth) / static_cast<float>(mode.width));
  return record;
}

// A record the decoder must refuse: no width and a scale below 1.
ModeRecord malformedRecord(const ModeSignature& mode, std::int32_t number) {
  // Starts from a correct record, so only the width and the scale are wrong.
  ModeRecord record = encodeRecord(mode, number);
  put(record, kModeRecordWidthOffset, std::uint32_t{0});
  put(record, kModeRecordScaleOffset, 0.5f);
  return record;
}

// The effective states of the reading that serves the current call, when an operation scope serves
// it: worked out once per reading rather than once per call.
thread_local const std::vector<EffectiveDisplay>* servedStates = nullptr;

// state may point into this object's own states vector; a move keeps that buffer, but a copy would
// leave state pointing into the source.
struct DisplayAndState {
  const Display* display = nullptr;
  const EffectiveDisplay* state = nullptr;
  std::vector<EffectiveDisplay> states;  // when no reading keeps them
};

// The display and its effective state, when it is online.
DisplayAndState online(const World& world, DisplayID id) {
  DisplayAndState result;
  const Display* display = world.find(id);
  if (display == nullptr || !display->online) {
    return result;
  }
  result.display = display;
  // Inside a served read the states are already worked out; otherwise the effective states of the
  // whole world are computed for this one lookup.
  if (servedStates != nullptr) {
    result.state = WorldCore::find(*servedStates, id);
  } else {
    result.states = WorldCore::effective(world);
    result.state = WorldCore::find(result.states, id);
  }
  return result;
}

// Turns a committed change into the reconfiguration flag that callbacks receive; a mirror value of
// 0 means the display stops mirroring.
std::uint32_t flagsOf(const PropertyValue& value) {
  switch (value.property) {
    case Property::mode:
      return reconfiguration::setMode;
    case Property::origin:
      return reconfiguration::moved;
    case Property::mirror:
      return value.mirror != 0 ? reconfiguration::mirror : reconfiguration::unmirror;
  }
  return 0;
}

}  // namespace

namespace {

// The innermost open operation scope of this thread, of any services.
thread_local DisplayServices::OperationScope* innermostScope = nullptr;

}  // namespace

DisplayServices::~DisplayServices() = default;

// Scopes on a thread form a stack linked through outer_. A nested scope over the same services
// joins the nearest outer one that has not joined another, so all of them share one reading.
DisplayServices::OperationScope::OperationScope(DisplayServices& services)
    : services_(services), outer_(innermostScope) {
  for (OperationScope* open = outer_; open != nullptr; open = open->outer_) {
    if (&open->services_ == &services_ && open->joined_ == nullptr) {
      joined_ = open;
      break;
    }
  }
  innermostScope = this;
}

// Restores the previous innermost scope, so scopes must end in the reverse order of opening, as
// stack objects do.
DisplayServices::OperationScope::~OperationScope() {
  innermostScope = outer_;
}

// Skips scopes of other services and hands back the scope that this services' innermost scope
// joined, so nested calls read and keep one shared reading.
DisplayServices::OperationScope* DisplayServices::openScope() const {
  for (OperationScope* open = innermostScope; open != nullptr; open = open->outer_) {
    if (&open->services_ == this) {
      return open->joined_ != nullptr ? open->joined_ : open;
    }
  }
  return nullptr;
}

// Drops the kept reading and its states, so the next call inside the scope goes to the store
// again.
void DisplayServices::readAgain() {
  if (OperationScope* scope = openScope()) {
    scope->reading_.reset();
    scope->states_.reset();
  }
}

// Repeats are logged once: the texts A, A, B, A log A, B, A.
void DisplayServices::recordError(const std::string& text) {
  const std::lock_guard guard(mutex_);
  if (loggedError_ != text) {
    appLogger("DisplayWorld", log_).error(text);
  }
  loggedError_ = text;
}

// Runs body on the display world and tells whether the store could be used; the bool is false only
// when the store threw, and body's own results come back through its captures.
bool DisplayServices::access(const std::function<void(WorldCore&, std::chrono::nanoseconds&)>& body,
                             DisplayID display, bool serviceCall, Effect effect) {
  OperationScope* scope = openScope();
  if (scope != nullptr && effect == Effect::read && scope->reading_ && scope->reading_->faults.empty()) {
    // Without fault rules a read changes nothing, so it may work on the operation's reading itself.
    WorldCore core(*scope->reading_, scope->readAt_, [](const OwnerIdentity&) { return false; });
    // The effective states are worked out once per reading and reused by every served read until
    // the reading is replaced or dropped.
    if (!scope->states_) {
      scope->states_ = WorldCore::effective(*scope->reading_);
    }
    // Publishes the states to online() while body runs and clears them again even if body throws.
    struct Serving {
      explicit Serving(const std::vector<EffectiveDisplay>& states) { servedStates = &states; }
      ~Serving() { servedStates = nullptr; }
    } serving(*scope->states_);
    // On this path no events are fired, no latency is added and the delay is not slept.
    std::chrono::nanoseconds delay{0};
    body(core, delay);
    return true;
  }
  std::chrono::nanoseconds delay{0};
  try {
    world().access([&](WorldCore& core) {
      // Service calls first fire pending events and take on the display's latency; callers that
      // name no display pass 0.
      if (serviceCall) {
        core.fireEvents();
        delay += toNanoseconds(core.latency(display));
      }
      body(core, delay);
      // Every call inside a scope, read or change, leaves the world it ended with as the scope's
      // reading; the old states belong to the previous reading and are dropped.
      if (scope != nullptr) {
        scope->reading_ = core.world();
        scope->readAt_ = core.now();
        scope->states_.reset();
      }
    });
  } catch (const WorldStoreError& error) {
    if (scope != nullptr) {
      // What the body saw may not have been kept.
      scope->reading_.reset();
      scope->states_.reset();
    }
    recordError(error.what());
    return false;
  }
  // Sleeps after the store's access has returned, once per call, for the fault and latency delays
  // together.
  if (delay > std::chrono::nanoseconds::zero()) {
    std::this_thread::sleep_for(delay);
  }
  return true;
}

// A store failure leaves missing false, so the capability is then reported as present.
bool DisplayServices::hasCapability(Capability capability) {
  bool missing = false;
  access([&](WorldCore& core, std::chrono::nanoseconds&) { missing = core.takeMissing(capability); });
  return !missing;
}

// --- Lists

namespace {

// The fault rule for the list's kind is met first. A list longer than the cap gives rangeCheck
// with the true count and no ids: a maximum of 2 with 3 displays gives rangeCheck and count 3.
DisplayList listDisplays(WorldCore& core, std::chrono::nanoseconds& delay, std::uint32_t maximum,
                         bool onlineOnly) {
  DisplayList list;
  if (const ErrorCode error = meet(core, delay, onlineOnly ? FaultOp::onlineList : FaultOp::privateList);
      error != errors::success) {
    list.status = error;
    return list;
  }
  // A caller's maximum above kMaximumDisplayListLength is lowered to it, so no list can exceed
  // that length.
  maximum = std::min(maximum, kMaximumDisplayListLength);
  std::vector<DisplayID> ids;
  for (const auto& display : core.world().displays) {
    if (display.online || !onlineOnly) {
      ids.push_back(display.id);
    }
  }
  if (ids.size() > maximum) {
    list.status = errors::rangeCheck;
    list.count = static_cast<std::uint32_t>(ids.size());
    return list;
  }
  list.count = static_cast<std::uint32_t>(ids.size());
  list.ids = std::move(ids);
  if (const auto overflow = core.takeFault(FaultOp::listOverflow)) {
    // The system claims more displays than any list can hold, and says nothing is wrong.
    delay += faultDelay(*overflow);
    list.count = kMaximumDisplayListLength + 1;
  }
  return list;
}

}  // namespace

// Lists displays online or not; a missing capability gives notImplemented, and a store failure
// gives cannotComplete with no displays.
DisplayList DisplayServices::privateDisplayList(std::uint32_t maximum) {
  DisplayList list;
  const bool usable = access([&](WorldCore& core, std::chrono::nanoseconds& delay) {
    if (core.takeMissing(Capability::privateDisplayList)) {
      list.status = errors::notImplemented;
      return;
    }
    list = listDisplays(core, delay, maximum, false);
  });
  if (!usable) {
    list = {errors::cannotComplete, 0, {}};
  }
  return list;
}

// A store failure gives cannotComplete, a count of 0 and no ids, as for the private list.
DisplayList DisplayServices::onlineDisplayList(std::uint32_t maximum) {
  DisplayList list;
  const bool usable = access([&](WorldCore& core, std::chrono::nanoseconds& delay) {
    list = listDisplays(core, delay, maximum, true);
  });
  if (!usable) {
    list = {errors::cannotComplete, 0, {}};
  }
  return list;
}

// An unknown display, or a store that cannot be used, counts as offline.
bool DisplayServices::isOnline(DisplayID display) {
  bool result = false;
  access(
      [&](WorldCore& core, std::chrono::nanoseconds&) {
        const Display* found = core.world().find(display);
        result = found != nullptr && found->online;
      },
      display);
  return result;
}

// 0 when the store cannot be used.
DisplayID DisplayServices::mainDisplay() {
  DisplayID result = 0;
  access([&](WorldCore& core, std::chrono::nanoseconds&) { result = core.world().mainDisplay; });
  return result;
}

// --- Identity

std::uint32_t DisplayServices::vendorNumber(DisplayID display) {
  // The identity reads answer for offline displays too; an unknown display or a failing store
  // gives 0.
  std::uint32_t result = 0;
  access(
      [&](WorldCore& core, std::chrono::nanoseconds&) {
        if (const Display* found = core.world().find(display)) {
          result = found->vendor;
        }
      },
      display);
  return result;
}

std::uint32_t DisplayServices::modelNumber(DisplayID display) {
  std::uint32_t result = 0;
  access(
      [&](WorldCore& core, std::chrono::nanoseconds&) {
        if (const Display* found = core.world().find(display)) {
          result = found->product;
        }
      },
      display);
  return result;
}

std::uint32_t DisplayServices::serialNumber(DisplayID display) {
  std::uint32_t result = 0;
  access(
      [&](WorldCore& core, std::chrono::nanoseconds&) {
        if (const Display* found = core.world().find(display)) {
          result = found->serial;
        }
      },
      display);
  return result;
}

// Nothing when the capability is missing, the uuid rule fails, the display is unknown or the store
// fails; an offline display still gives its uuid.
std::optional<std::string> DisplayServices::displayUUID(DisplayID display) {
  std::optional<std::string> result;
  access(
      [&](WorldCore& core, std::chrono::nanoseconds& delay) {
        if (core.takeMissing(Capability::displayUUID)) {
          return;
        }
        const DisplayID ids[] = {display};
        if (const auto rule = core.takeFault(FaultOp::uuid, ids)) {
          delay += faultDelay(*rule);
          // A rule whose code is success only adds delay; a rule with any other code, or with
          // none, hides the uuid.
          if (faultCode(*rule) != errors::success) {
            return;
          }
        }
        if (const Display* found = core.world().find(display)) {
          result = found->uuid;
        }
      },
      display);
  return result;
}

// --- Geometry

Rect DisplayServices::bounds(DisplayID display) {
  // An unknown or offline display gives the default rectangle; an online one without a current
  // mode gets its origin with the default size.
  Rect result;
  access(
      [&](WorldCore& core, std::chrono::nanoseconds&) {
        const auto found = online(core.world(), display);
        if (found.display == nullptr) {
          return;
        }
        // Size is in points, not pixels: a 1440 by 900 mode with 2880 pixels across gives 1440 by
        // 900.
        result.origin = {static_cast<double>(found.state->x), static_cast<double>(found.state->y)};
        if (found.state->modeIndex) {
          const auto& mode = found.display->modes[*found.state->modeIndex];
          result.size = {static_cast<double>(mode.width), static_cast<double>(mode.height)};
        }
      },
      display);
  return result;
}

DisplayID DisplayServices::mirrorsDisplay(DisplayID display) {
  // The effective mirror target of an online display; 0 for an unknown or offline display or a
  // failing store.
  DisplayID result = 0;
  access(
      [&](WorldCore& core, std::chrono::nanoseconds&) {
        const auto found = online(core.world(), display);
        if (found.display != nullptr) {
          result = found.state->mirror;
        }
      },
      display);
  return result;
}

Size DisplayServices::screenSizeMillimeters(DisplayID display) {
  // Read from the display record, so it answers for offline displays too.
  Size result;
  access(
      [&](WorldCore& core, std::chrono::nanoseconds&) {
        if (const Display* found = core.world().find(display)) {
          result = found->sizeMillimeters;
        }
      },
      display);
  return result;
}

// --- Public modes

std::optional<DisplayMode> DisplayServices::currentMode(DisplayID display) {
  std::optional<DisplayMode> result;
  access(
      [&](WorldCore& core, std::chrono::nanoseconds& delay) {
        const DisplayID ids[] = {display};
        // The rule is met before the display is looked up, so it can fail the call even for an
        // unknown display.
        if (meet(core, delay, FaultOp::currentMode, ids) != errors::success) {
          return;
        }
        const auto found = online(core.world(), display);
        if (found.display != nullptr && found.state->modeIndex) {
          result = publicMode(found.display->modes[*found.state->modeIndex], *found.state->modeIndex);
        }
      },
      display);
  return result;
}

// A mode with one pixel per point is a low-resolution duplicate when the list also has a mode of
// the same size with more pixels than points: beside 1440 by 900 at 2880 pixels, 1440 by 900 at
// 1440 pixels is left out unless includeDuplicateLowResolution.
std::vector<DisplayMode> DisplayServices::allModes(DisplayID display, bool includeDuplicateLowResolution) {
  std::vector<DisplayMode> result;
  access(
      [&](WorldCore& core, std::chrono::nanoseconds&) {
        const Display* found = core.world().find(display);
        if (found == nullptr || !found->online) {
          return;
        }
        const auto& modes = found->modes;
        for (std::size_t number = 0; number < modes.size(); ++number) {
          const ModeSignature& mode = modes[number];
          const bool lowResolutionDuplicate =
              mode.pixelWidth == mode.width &&
              std::any_of(modes.begin(), modes.end(), [&](const ModeSignature& other) {
                return other.width == mode.width && other.height == mode.height &&
                       other.pixelWidth > other.width;
              });
          if (includeDuplicateLowResolution || !lowResolutionDuplicate) {
            // Numbers stay the list's indexes, so skipped modes leave gaps in the numbering.
            result.push_back(publicMode(mode, number));
          }
        }
      },
      display);
  return result;
}

// --- Private modes

ErrorCode DisplayServices::currentModeNumber(DisplayID display, std::int32_t& modeNumber) {
  // Starts at cannotComplete, which stays when the store fails and body never runs; modeNumber is
  // written only on success.
  ErrorCode result = errors::cannotComplete;
  access(
      [&](WorldCore& core, std::chrono::nanoseconds&) {
        if (core.takeMissing(Capability::currentModeNumber)) {
          result = errors::notImplemented;
          return;
        }
        const auto found = online(core.world(), display);
        if (found.display == nullptr || !found.state->modeIndex) {
          result = errors::illegalArgument;
          return;
        }
        modeNumber = static_cast<std::int32_t>(*found.state->modeIndex);
        result = errors::success;
      },
      display);
  return result;
}

ErrorCode DisplayServices::numberOfModes(DisplayID display, std::int32_t& count) {
  ErrorCode result = errors::cannotComplete;
  access(
      [&](WorldCore& core, std::chrono::nanoseconds&) {
        if (core.takeMissing(Capability::modeCount)) {
          result = errors::notImplemented;
          return;
        }
        const Display* found = core.world().find(display);
        if (found == nullptr || !found->online) {
          result = errors::illegalArgument;
          return;
        }
        // Counts every mode, duplicates included, so the numbers 0 to count - 1 match
        // allModes(display, true).
        count = static_cast<std::int32_t>(found->modes.size());
        result = errors::success;
      },
      display);
  return result;
}

ErrorCode DisplayServices::modeDescription(DisplayID display, std::int32_t modeNumber,
                                           std::span<std::uint8_t> record) {
  ErrorCode result = errors::cannotComplete;
  access(
      [&](WorldCore& core, std::chrono::nanoseconds& delay) {
        if (core.takeMissing(Capability::modeDescription)) {
          result = errors::notImplemented;
          return;
        }
        const Display* found = core.world().find(display);
        if (found == nullptr || !found->online || modeNumber < 0 ||
            static_cast<std::size_t>(modeNumber) >= found->modes.size()) {
          result = errors::illegalArgument;
          return;
        }
        const ModeSignature& mode = found->modes[static_cast<std::size_t>(modeNumber)];
        const DisplayID ids[] = {display};
        // A failing modeRecord rule does not fail the call: it reports success and hands out a
        // malformed record.
        const bool malformed = meet(core, delay, FaultOp::modeRecord, ids) != errors::success;
        const ModeRecord bytes =
            malformed ? malformedRecord(mode, modeNumber) : encodeRecord(mode, modeNumber);
        // Copies as many bytes as the shorter of the two holds; bytes of a larger span past the
        // record keep their old values.
        std::copy_n(bytes.begin(), std::min(record.size(), bytes.size()), record.begin());
        result = errors::success;
      },
      display);
  return result;
}

// --- Configuration transactions

ErrorCode DisplayServices::beginConfiguration(DisplayConfiguration& configuration) {
  ErrorCode result = errors::cannotComplete;
  access(
      [&](WorldCore& core, std::chrono::nanoseconds& delay) { result = meet(core, delay, FaultOp::begin); });
  // Earlier changes are always discarded; the configuration is open only when the begin rule
  // passes and the store could be used.
  configuration.changes_.clear();
  configuration.open_ = result == errors::success;
  return result;
}

namespace {

// Checks one change (fault rule first) and adds it to the open configuration.
ErrorCode configure(WorldCore& core, std::chrono::nanoseconds& delay, DisplayConfiguration& configuration,
                    std::vector<ConfigurationChange>& changes, FaultOp op,
                    const ConfigurationChange& change) {
  // A change is recorded only into an open configuration, after passing its fault rule and
  // core.check; it is checked against the current world but applied only at complete.
  if (!configuration.isOpen()) {
    return errors::illegalArgument;
  }
  const DisplayID ids[] = {change.display};
  if (const ErrorCode error = meet(core, delay, op, ids); error != errors::success) {
    return error;
  }
  if (const ErrorCode error = core.check(change); error != errors::success) {
    return error;
  }
  // A later change of the same property replaces the earlier one.
  std::erase_if(changes, [&](const ConfigurationChange& earlier) {
    return earlier.display == change.display && earlier.value.property == change.value.property;
  });
  // Setting the origin of display 2 twice keeps only the second, now at the end, so changes stand
  // in the order of their latest setting.
  changes.push_back(change);
  return errors::success;
}

}  // namespace

ErrorCode DisplayServices::configureMirror(DisplayConfiguration& configuration, DisplayID display,
                                           DisplayID master) {
  ErrorCode result = errors::cannotComplete;
  const auto value = PropertyValue::ofMirror(master);
  access(
      [&](WorldCore& core, std::chrono::nanoseconds& delay) {
        result = configure(core, delay, configuration, configuration.changes_, FaultOp::configureMirror,
                           {display, value});
      },
      display);
  return result;
}

ErrorCode DisplayServices::configureOrigin(DisplayConfiguration& configuration, DisplayID display,
                                           std::int32_t x, std::int32_t y) {
  ErrorCode result = errors::cannotComplete;
  const auto value = PropertyValue::ofOrigin(x, y);
  access(
      [&](WorldCore& core, std::chrono::nanoseconds& delay) {
        result = configure(core, delay, configuration, configuration.changes_, FaultOp::configureOrigin,
                           {display, value});
      },
      display);
  return result;
}

ErrorCode DisplayServices::configureMode(DisplayConfiguration& configuration, DisplayID display,
                                         const DisplayMode& mode) {
  ErrorCode result = errors::cannotComplete;
  access(
      [&](WorldCore& core, std::chrono::nanoseconds& delay) {
        // A mode object names one entry of the display's list: its number and its shape must agree.
        const Display* found = core.world().find(display);
        // An unknown display skips this check and is left to configure's own checks.
        if (found != nullptr &&
            (mode.modeNumber < 0 || static_cast<std::size_t>(mode.modeNumber) >= found->modes.size() ||
             !(found->modes[static_cast<std::size_t>(mode.modeNumber)] == description(mode)))) {
          result = errors::illegalArgument;
          return;
        }
        result = configure(core, delay, configuration, configuration.changes_, FaultOp::configureMode,
                           {display, PropertyValue::ofMode(description(mode))});
      },
      display);
  return result;
}

ErrorCode DisplayServices::configureModeNumber(DisplayConfiguration& configuration, DisplayID display,
                                               std::int32_t modeNumber) {
  ErrorCode result = errors::cannotComplete;
  access(
      [&](WorldCore& core, std::chrono::nanoseconds& delay) {
        if (core.takeMissing(Capability::configureModeNumber)) {
          result = errors::notImplemented;
          return;
        }
        // Needs only the number and records the shape it names; an unknown display is refused
        // here, and the configureMode fault rule applies to it too.
        const Display* found = core.world().find(display);
        if (found == nullptr || modeNumber < 0 ||
            static_cast<std::size_t>(modeNumber) >= found->modes.size()) {
          result = errors::illegalArgument;
          return;
        }
        result =
            configure(core, delay, configuration, configuration.changes_, FaultOp::configureMode,
                      {display, PropertyValue::ofMode(found->modes[static_cast<std::size_t>(modeNumber)])});
      },
      display);
  return result;
}

ErrorCode DisplayServices::completeConfiguration(DisplayConfiguration& configuration, CommitScope scope) {
  // A configuration that is not open is refused before anything else.
  if (!configuration.isOpen()) {
    return errors::illegalArgument;
  }
  // The configuration is closed and emptied before the store is touched, so a failed or faulted
  // complete also leaves it closed with its changes gone; the moved-from vector is cleared because
  // a move leaves its contents unspecified.
  const std::vector<ConfigurationChange> changes = std::move(configuration.changes_);
  configuration.changes_.clear();
  configuration.open_ = false;

  // Each changed display once, in first-seen order, for fault rules that match displays.
  std::vector<DisplayID> touched;
  for (const auto& change : changes) {
    if (std::find(touched.begin(), touched.end(), change.display) == touched.end()) {
      touched.push_back(change.display);
    }
  }
  // Without an owner identity nothing is committed and the call gives cannotComplete.
  const auto owner = WorldStore::selfOwner();
  ErrorCode result = errors::cannotComplete;
  bool applied = false;
  // A service call with display 0 and a change, so it always goes through the store, never a
  // scope's served reading.
  access(
      [&](WorldCore& core, std::chrono::nanoseconds& delay) {
        if (const auto rule = core.takeFault(FaultOp::completeNoop, touched, scope)) {
          // Reports success and applies nothing.
          delay += faultDelay(*rule);
          result = errors::success;
          return;
        }
        if (const ErrorCode error = meet(core, delay, FaultOp::complete, touched, scope);
            error != errors::success) {
          result = error;
          return;
        }
        if (!owner) {
          result = errors::cannotComplete;
          return;
        }
        result = core.commit(changes, scope, *owner);
        applied = result == errors::success;
      },
      0, true, Effect::change);
  // Callbacks hear of a commit only when it applied; the no-op fault reports success without
  // notices.
  if (applied) {
    // One notice per display with its flags combined: a mode and an origin change on display 3
    // give one notice carrying setMode and moved.
    std::vector<std::pair<DisplayID, std::uint32_t>> notices;
    for (const auto& change : changes) {
      const auto found = std::find_if(notices.begin(), notices.end(),
                                      [&](const auto& notice) { return notice.first == change.display; });
      if (found == notices.end()) {
        notices.emplace_back(change.display, flagsOf(change.value));
      } else {
        found->second |= flagsOf(change.value);
      }
    }
    notify(notices);
  }
  return result;
}

// Cancelling touches neither the store nor the callbacks.
ErrorCode DisplayServices::cancelConfiguration(DisplayConfiguration& configuration) {
  if (!configuration.isOpen()) {
    return errors::illegalArgument;
  }
  configuration.changes_.clear();
  configuration.open_ = false;
  return errors::success;
}

// --- Virtual displays

std::unique_ptr<VirtualDisplay> DisplayServices::createVirtualDisplay(
    const VirtualDisplayDescriptor& descriptor) {
  // Needs both virtual-display capabilities, a passing createVirtual rule and an owner; any
  // failure, the store's included, gives null, with 0 standing for no display.
  const auto owner = WorldStore::selfOwner();
  DisplayID created = 0;
  access(
      [&](WorldCore& core, std::chrono::nanoseconds& delay) {
        if (core.takeMissing(Capability::virtualDisplay) ||
            core.takeMissing(Capability::virtualDisplayDescriptor)) {
          return;
        }
        if (meet(core, delay, FaultOp::createVirtual) != errors::success || !owner) {
          return;
        }
        created = core.createVirtual(descriptor, owner);
      },
      0, true, Effect::change);
  if (created == 0) {
    return nullptr;
  }
  // Callbacks hear of the new display before the caller gets its handle.
  notify({{created, reconfiguration::added}});
  return std::unique_ptr<VirtualDisplay>(new VirtualDisplay(*this, created));
}

bool DisplayServices::applySettings(DisplayID display, const VirtualDisplaySettings& settings) {
  // Applies only with both capabilities, a passing rule and an owner; false on any failure.
  const auto owner = WorldStore::selfOwner();
  bool applied = false;
  access(
      [&](WorldCore& core, std::chrono::nanoseconds& delay) {
        if (core.takeMissing(Capability::virtualDisplaySettings) ||
            core.takeMissing(Capability::virtualDisplayMode)) {
          return;
        }
        const DisplayID ids[] = {display};
        if (meet(core, delay, FaultOp::applySettings, ids) != errors::success || !owner) {
          return;
        }
        applied = core.applySettings(display, settings, owner) == errors::success;
      },
      display, true, Effect::change);
  return applied;
}

void DisplayServices::release(DisplayID display) {
  // Without an owner nothing is released. A release is not a service call: it fires no events,
  // takes no latency and sends no notice.
  const auto owner = WorldStore::selfOwner();
  if (!owner) {
    return;
  }
  access([&](WorldCore& core, std::chrono::nanoseconds&) { core.releaseVirtual(display, *owner); }, display,
         false, Effect::change);
}

VirtualDisplay::VirtualDisplay(DisplayServices& services, DisplayID id)
    : services_(services), id_(id), creator_(::getpid()) {}

VirtualDisplay::~VirtualDisplay() {
  // A child made by fork() holds a copy of the object but does not own the display.
  if (::getpid() == creator_) {
    services_.release(id_);
  }
}

bool VirtualDisplay::applySettings(const VirtualDisplaySettings& settings) {
  return services_.applySettings(id_, settings);
}

// --- Reconfiguration callbacks

ErrorCode DisplayServices::registerReconfigurationCallback(ReconfigurationCallback callback, void* userInfo) {
  // A null callback, or a callback and userInfo pair already registered, is refused; the same
  // callback with another userInfo is a separate entry.
  const std::lock_guard guard(mutex_);
  const auto entry = std::make_pair(callback, userInfo);
  if (callback == nullptr || std::find(callbacks_.begin(), callbacks_.end(), entry) != callbacks_.end()) {
    return errors::illegalArgument;
  }
  callbacks_.push_back(entry);
  return errors::success;
}

// Removes one exact callback and userInfo pair; a pair that is not registered gives
// illegalArgument.
ErrorCode DisplayServices::removeReconfigurationCallback(ReconfigurationCallback callback, void* userInfo) {
  const std::lock_guard guard(mutex_);
  const auto found = std::find(callbacks_.begin(), callbacks_.end(), std::make_pair(callback, userInfo));
  if (found == callbacks_.end()) {
    return errors::illegalArgument;
  }
  callbacks_.erase(found);
  return errors::success;
}

// Callbacks run on a copy of the list taken under the lock, display by display, so they may
// register or remove callbacks while running; one removed during notification may still be called
// in this round.
void DisplayServices::notify(const std::vector<std::pair<DisplayID, std::uint32_t>>& changes) {
  std::vector<std::pair<ReconfigurationCallback, void*>> callbacks;
  {
    const std::lock_guard guard(mutex_);
    callbacks = callbacks_;
  }
  for (const auto& [display, flags] : changes) {
    for (const auto& [callback, userInfo] : callbacks) {
      callback(display, flags, userInfo);
    }
  }
}

// --- Change watching

std::uint64_t DisplayServices::generation() {
  std::uint64_t result = 0;
  // Not a service call: reading the generation fires no events and adds no latency; 0 when the
  // store cannot be used.
  access([&](WorldCore& core, std::chrono::nanoseconds&) { result = core.world().generation; }, 0, false);
  return result;
}

std::optional<std::uint64_t> DisplayServices::waitForChange(std::uint64_t afterGeneration,
                                                            std::chrono::milliseconds timeout) {
  // Goes to the store directly, outside access and any scope; a store error is logged and gives
  // nothing.
  try {
    return world().waitForChange(afterGeneration, timeout);
  } catch (const WorldStoreError& error) {
    recordError(error.what());
    return std::nullopt;
  }
}

}  // namespace korvanite::platform::displays
