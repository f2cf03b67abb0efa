#include "Platform/Displays/WorldCore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace korvanite::platform::displays {

namespace {

// Offline displays stay in the private list for a while, as a window server remembers recently
// detached displays; only the most recent ones are kept.
constexpr std::size_t kOfflineDisplaysKept = 8;

// Bounds each side of a requested virtual mode; it also keeps 2 * side within uint32 when the
// hiDPI entry is built (2 * 32768 = 65536).
constexpr std::uint32_t kLargestModeSide = 32768;

// Binary search, so it relies on world.displays being sorted by ascending number; returns the
// position, or nothing when the number is absent.
std::optional<std::size_t> indexOf(const World& world, DisplayID id) {
  const auto found =
      std::lower_bound(world.displays.begin(), world.displays.end(), id,
                       [](const Display& display, DisplayID number) { return display.id < number; });
  if (found == world.displays.end() || found->id != id) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(found - world.displays.begin());
}

// The three properties after the session layer and the overlays, before normalisation.
struct Layered {
  std::optional<ModeSignature> mode;
  std::int32_t x = 0;
  std::int32_t y = 0;
  DisplayID mirror = 0;
};

// Starts from each display's session values and applies every overlay entry of every overlay in
// sequence order, so the latest commit wins whichever app made it. Example: an entry of one app
// with sequence 3 sets origin (100,0) and an entry of another with sequence 5 sets (200,0); the
// result is (200,0). Entries for displays no longer in the world are skipped.
std::vector<Layered> layeredValues(const World& world) {
  std::vector<Layered> layered;
  layered.reserve(world.displays.size());
  for (const auto& display : world.displays) {
    layered.push_back({display.mode, display.x, display.y, display.mirror});
  }
  std::vector<const OverlayEntry*> entries;
  for (const auto& overlay : world.overlays) {
    for (const auto& entry : overlay.entries) {
      entries.push_back(&entry);
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const OverlayEntry* left, const OverlayEntry* right) {
    return left->sequence < right->sequence;
  });
  for (const OverlayEntry* entry : entries) {
    const auto index = indexOf(world, entry->display);
    if (!index) {
      continue;
    }
    Layered& values = layered[*index];
    switch (entry->value.property) {
      case Property::mode:
        values.mode = entry->value.mode;
        break;
      case Property::origin:
        values.x = entry->value.x;
        values.y = entry->value.y;
        break;
      case Property::mirror:
        values.mirror = entry->value.mirror;
        break;
    }
  }
  return layered;
}

// For each display the index of the online display it mirrors directly, or -1.
std::vector<std::ptrdiff_t> directMasters(const World& world, const std::vector<Layered>& layered) {
  // Offline displays, mirror 0 and self-mirrors give -1, as does a master that is missing or
  // offline. A master may itself mirror another, so the result can form chains or cycles.
  std::vector<std::ptrdiff_t> masters(world.displays.size(), -1);
  for (std::size_t index = 0; index < world.displays.size(); ++index) {
    const Display& display = world.displays[index];
    const DisplayID master = layered[index].mirror;
    if (!display.online || master == 0 || master == display.id) {
      continue;
    }
    if (const auto masterIndex = indexOf(world, master); masterIndex && world.displays[*masterIndex].online) {
      masters[index] = static_cast<std::ptrdiff_t>(*masterIndex);
    }
  }
  return masters;
}

// True when following the direct masters from start comes back to start.
bool onCycle(const std::vector<std::ptrdiff_t>& masters, std::size_t start) {
  // The step bound ends walks that fall into a cycle not containing start. Example: masters
  // {1,2,1} from 0 visits 1,2,1,... without reaching 0 and stops after size+1 steps with false.
  std::ptrdiff_t current = masters[start];
  for (std::size_t steps = 0; current >= 0 && steps <= masters.size(); ++steps) {
    if (static_cast<std::size_t>(current) == start) {
      return true;
    }
    current = masters[static_cast<std::size_t>(current)];
  }
  return false;
}

// A display created without an owner never matches, so releaseVirtual refuses it.
bool sameOwner(const std::optional<OwnerIdentity>& recorded, const OwnerIdentity& owner) {
  return recorded && *recorded == owner;
}

}  // namespace

// With scale 2 there are three entries: w x h drawn on 2w x 2h pixels first, then w x h at 1x,
// then 2w x 2h at 1x; e.g. 1440x900 gives (1440,900,2880,1800), (1440,900,1440,900),
// (2880,1800,2880,1800). Any other scale gives only the 1x entry.
std::vector<ModeSignature> panelModes(std::uint32_t width, std::uint32_t height, int scale,
                                      double refreshRate) {
  if (scale == 2) {
    return {{width, height, 2 * width, 2 * height, refreshRate},
            {width, height, width, height, refreshRate},
            {2 * width, 2 * height, 2 * width, 2 * height, refreshRate}};
  }
  return {{width, height, width, height, refreshRate}};
}

WorldCore::WorldCore(World& world, TimePoint now, OwnerGone ownerGone)
    : world_(world), now_(now), ownerGone_(std::move(ownerGone)) {}

// However many changes one WorldCore makes, the generation rises by one, so a waiter sees a single
// step per access.
void WorldCore::markChanged() {
  if (!changed_) {
    changed_ = true;
    ++world_.generation;
  }
}

// --- The effective state

std::vector<EffectiveDisplay> WorldCore::effective(const World& world) {
  // Cycles are found by walking the masters from each unvisited display and marking the walk;
  // reaching a display marked 1 means the walk looped back onto itself. Example: numbers 1 and 2
  // at indices 0 and 1 with masters {1,0}: the walk 0,1 returns to 0, the cycle holds both, and
  // number 1 loses its master, so 2 mirrors 1.
  const auto layered = layeredValues(world);
  auto masters = directMasters(world, layered);
  const std::size_t count = world.displays.size();

  // A cycle can only appear when an overlay goes away and uncovers older session values. It is
  // broken at its lowest display number, which then mirrors nothing.
  std::vector<char> mark(count, 0);  // 0 unvisited, 1 on the current walk, 2 done
  for (std::size_t start = 0; start < count; ++start) {
    std::vector<std::size_t> walk;
    std::ptrdiff_t current = static_cast<std::ptrdiff_t>(start);
    while (current >= 0 && mark[static_cast<std::size_t>(current)] == 0) {
      mark[static_cast<std::size_t>(current)] = 1;
      walk.push_back(static_cast<std::size_t>(current));
      current = masters[static_cast<std::size_t>(current)];
    }
    if (current >= 0 && mark[static_cast<std::size_t>(current)] == 1) {
      const auto cycleStart = std::find(walk.begin(), walk.end(), static_cast<std::size_t>(current));
      const auto lowest = *std::min_element(cycleStart, walk.end(), [&](std::size_t left, std::size_t right) {
        return world.displays[left].id < world.displays[right].id;
      });
      masters[lowest] = -1;
    }
    for (const std::size_t index : walk) {
      mark[index] = 2;
    }
  }

  std::vector<EffectiveDisplay> states(count);
  for (std::size_t index = 0; index < count; ++index) {
    const Display& display = world.displays[index];
    EffectiveDisplay& state = states[index];
    state.id = display.id;
    state.online = display.online;
    state.x = layered[index].x;
    state.y = layered[index].y;
    // Offline displays keep their layered origin but get no mode and no mirror.
    if (!display.online) {
      continue;
    }
    // A display without modes, such as a virtual one waiting for its settings, keeps modeIndex
    // empty.
    if (!display.modes.empty()) {
      // A stored mode the display no longer offers falls back to its first mode.
      state.modeIndex = 0;
      if (layered[index].mode) {
        const auto found = std::find(display.modes.begin(), display.modes.end(), *layered[index].mode);
        if (found != display.modes.end()) {
          state.modeIndex = static_cast<std::size_t>(found - display.modes.begin());
        }
      }
    }
    // Follows the chain to its root, which ends because every cycle was broken above. A mirroring
    // display reports the root and takes the root's origin: when 3 mirrors 2 and 2 mirrors 1,
    // display 3 reports mirror 1.
    std::size_t master = index;
    while (masters[master] >= 0) {
      master = static_cast<std::size_t>(masters[master]);
    }
    if (master != index) {
      state.mirror = world.displays[master].id;
      state.x = layered[master].x;
      state.y = layered[master].y;
    }
  }
  return states;
}

// The states come in display order, which is by number, so a binary search suffices; nullptr when
// the number is absent.
const EffectiveDisplay* WorldCore::find(const std::vector<EffectiveDisplay>& states, DisplayID id) {
  const auto found =
      std::lower_bound(states.begin(), states.end(), id,
                       [](const EffectiveDisplay& state, DisplayID number) { return state.id < number; });
  return found != states.end() && found->id == id ? &*found : nullptr;
}

// Prefers an online, non-mirroring display at origin (0,0), keeping the current main when it
// qualifies, else the first such in number order. Without one, the first online non-mirroring
// display is chosen, else 0. The generation moves only when the choice differs.
void WorldCore::refreshMain() {
  const auto states = effective(world_);
  DisplayID chosen = 0;
  bool keep = false;
  for (const auto& state : states) {
    if (!state.online || state.mirror != 0 || state.x != 0 || state.y != 0) {
      continue;
    }
    if (state.id == world_.mainDisplay) {
      keep = true;
    }
    if (chosen == 0) {
      chosen = state.id;
    }
  }
  if (keep) {
    chosen = world_.mainDisplay;
  }
  if (chosen == 0) {
    for (const auto& state : states) {
      if (state.online && state.mirror == 0) {
        chosen = state.id;
        break;
      }
    }
  }
  if (chosen != world_.mainDisplay) {
    world_.mainDisplay = chosen;
    markChanged();
  }
}

// --- Time and owners

void WorldCore::advance() {
  // Caches each owner's answer, so ownerGone_ is asked once per distinct owner per advance even
  // when it owns overlays and several displays.
  std::vector<std::pair<OwnerIdentity, bool>> answers;
  const auto gone = [&](const OwnerIdentity& owner) {
    for (const auto& [known, ended] : answers) {
      if (known == owner) {
        return ended;
      }
    }
    const bool ended = ownerGone_(owner);
    answers.emplace_back(owner, ended);
    return ended;
  };

  const auto overlaysBefore = world_.overlays.size();
  std::erase_if(world_.overlays, [&](const Overlay& overlay) { return gone(overlay.owner); });
  if (world_.overlays.size() != overlaysBefore) {
    markChanged();
  }

  for (auto& display : world_.displays) {
    if (!display.virtualState) {
      continue;
    }
    VirtualState& state = *display.virtualState;
    // Scheduling happens once; displays without an owner are never scheduled here.
    if (!state.removalScheduled && state.owner && gone(*state.owner)) {
      scheduleRemoval(display);
    }
    // While a modesNever rule applies, the modes stay pending with their time kept, so they arrive
    // at the first advance after the rule is gone.
    if (state.modesAt && *state.modesAt <= now_ && !modesNever(display.id)) {
      display.modes = std::move(state.pendingModes);
      state.pendingModes.clear();
      state.modesAt.reset();
      markChanged();
    }
  }
  // Removals come after the owner checks, so a display scheduled just now with a zero removal
  // delay goes in this same advance.
  removeDue();
  if (changed_) {
    refreshMain();
  }
}

// Numbers are gathered first because removeDisplay erases from world_.displays while this loop
// would still be walking it. A display scheduled without a removeAt is never due.
void WorldCore::removeDue() {
  std::vector<DisplayID> due;
  for (const auto& display : world_.displays) {
    if (display.virtualState && display.virtualState->removalScheduled && display.virtualState->removeAt &&
        *display.virtualState->removeAt <= now_) {
      due.push_back(display.id);
    }
  }
  for (const DisplayID id : due) {
    removeDisplay(id);
  }
}

// A new boot id means owners recorded under the old boot can no longer be asked about. All
// overlays go, owned displays not yet scheduled are scheduled for now, and pending modes, existing
// removal times and fault timers restart at now. The due work itself is done by the next advance.
void WorldCore::rebaseBoot(const std::string& bootID) {
  if (world_.bootID == bootID) {
    return;
  }
  world_.bootID = bootID;
  world_.overlays.clear();
  for (auto& display : world_.displays) {
    if (!display.virtualState) {
      continue;
    }
    VirtualState& state = *display.virtualState;
    if (state.modesAt) {
      state.modesAt = now_;
    }
    if (state.owner && !state.removalScheduled) {
      state.removalScheduled = true;
      state.removeAt = now_;
    } else if (state.removeAt) {
      state.removeAt = now_;
    }
  }
  for (auto& rule : world_.faults) {
    rule.addedAt = now_;
  }
  markChanged();
  refreshMain();
}

// The earliest time at which advance has work: pending modes not held by modesNever, or a
// scheduled removal with a time. Nothing when neither exists.
std::optional<TimePoint> WorldCore::nextDueTime() const {
  std::optional<TimePoint> next;
  const auto consider = [&](TimePoint time) { next = next ? std::min(*next, time) : time; };
  for (const auto& display : world_.displays) {
    if (!display.virtualState) {
      continue;
    }
    const VirtualState& state = *display.virtualState;
    if (state.modesAt && !modesNever(display.id)) {
      consider(*state.modesAt);
    }
    if (state.removalScheduled && state.removeAt) {
      consider(*state.removeAt);
    }
  }
  return next;
}

// True while any overlay exists or a virtual display still has a live owner.
bool WorldCore::hasOwners() const {
  if (!world_.overlays.empty()) {
    return true;
  }
  return std::any_of(world_.displays.begin(), world_.displays.end(), [](const Display& display) {
    return display.virtualState && display.virtualState->owner && !display.virtualState->removalScheduled;
  });
}

// --- Configuration

ErrorCode WorldCore::check(const ConfigurationChange& change) const {
  const Display* display = world_.find(change.display);
  if (display == nullptr || !display->online) {
    return errors::illegalArgument;
  }
  switch (change.value.property) {
    case Property::mode:
      if (std::find(display->modes.begin(), display->modes.end(), change.value.mode) ==
          display->modes.end()) {
        return errors::illegalArgument;
      }
      break;
    case Property::origin:
      break;
    case Property::mirror:
      if (change.value.mirror != 0) {
        const Display* master = world_.find(change.value.mirror);
        if (master == nullptr || !master->online || master->id == display->id) {
          return errors::illegalArgument;
        }
      }
      break;
  }
  return errors::success;
}

// Every change is checked before anything is written, so one bad change refuses the lot; an empty
// list succeeds without moving the generation.
ErrorCode WorldCore::commit(const std::vector<ConfigurationChange>& changes, CommitScope scope,
                            const OwnerIdentity& committer) {
  for (const auto& change : changes) {
    if (const ErrorCode error = check(change); error != errors::success) {
      return error;
    }
  }
  if (changes.empty()) {
    return errors::success;
  }

  // Applied to a copy, so that a refused commit leaves nothing behind.
  World next = world_;
  // All entries of one commit share this sequence; since it is taken from the copy, a refused
  // commit does not use it up.
  const std::uint64_t sequence = next.nextSequence++;
  Overlay* own = nullptr;
  if (scope == CommitScope::appOnly) {
    const auto found = std::find_if(next.overlays.begin(), next.overlays.end(),
                                    [&](const Overlay& overlay) { return overlay.owner == committer; });
    if (found != next.overlays.end()) {
      own = &*found;
    } else {
      // An app without an overlay gets a new one at the end of the list.
      own = &next.overlays.emplace_back(Overlay{committer, {}});
    }
  }
  for (const auto& change : changes) {
    const auto sameSlot = [&](const OverlayEntry& entry) {
      return entry.display == change.display && entry.value.property == change.value.property;
    };
    if (scope == CommitScope::session) {
      // Cannot be null: check() already found this display.
      Display& display = *next.find(change.display);
      switch (change.value.property) {
        case Property::mode:
          display.mode = change.value.mode;
          break;
        case Property::origin:
          display.x = change.value.x;
          display.y = change.value.y;
          break;
        case Property::mirror:
          display.mirror = change.value.mirror;
          break;
      }
      // A session value clears the same slot in every app's overlay, so the new value is what
      // everyone sees.
      for (auto& overlay : next.overlays) {
        std::erase_if(overlay.entries, sameSlot);
      }
    } else {
      // Each overlay holds at most one entry per display and property; the new one replaces it.
      std::erase_if(own->entries, sameSlot);
      own->entries.push_back({sequence, change.display, change.value});
    }
  }
  std::erase_if(next.overlays, [](const Overlay& overlay) { return overlay.entries.empty(); });

  // A mirror set that would mirror itself is refused as a whole.
  const auto masters = directMasters(next, layeredValues(next));
  for (const auto& change : changes) {
    if (change.value.property == Property::mirror && change.value.mirror != 0 &&
        onCycle(masters, *indexOf(next, change.display))) {
      return errors::invalidOperation;
    }
  }

  world_ = std::move(next);
  markChanged();
  refreshMain();
  return errors::success;
}

// --- Displays coming and going

std::pair<std::int32_t, std::int32_t> WorldCore::freePlace() const {
  // The right edge of the widest-reaching online, non-mirroring display, taken in 64 bits and
  // clamped into int32; y is always 0. Example: displays at x 0 width 1920 and at x 1920 width
  // 2560 give (4480,0); no such display gives (0,0); one without a mode adds width 0.
  const auto states = effective(world_);
  std::optional<std::int64_t> right;
  for (std::size_t index = 0; index < states.size(); ++index) {
    const auto& state = states[index];
    if (!state.online || state.mirror != 0) {
      continue;
    }
    const std::uint32_t width = state.modeIndex ? world_.displays[index].modes[*state.modeIndex].width : 0;
    const std::int64_t edge = static_cast<std::int64_t>(state.x) + width;
    right = right ? std::max(*right, edge) : edge;
  }
  const std::int64_t x = std::clamp<std::int64_t>(right.value_or(0), std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max());
  return {static_cast<std::int32_t>(x), 0};
}

// A currentMode outside the mode list leaves no stored mode, so effective() shows the first mode.
// freePlace() is evaluated even when an origin is given but only used without one.
DisplayID WorldCore::plug(const PlugRequest& request) {
  Display display;
  display.id = world_.nextDisplayID;
  display.kind = request.kind;
  display.name = request.name;
  display.vendor = request.vendor;
  display.product = request.product;
  display.serial = request.serial;
  display.uuid = identityUUID(request.vendor, request.product, request.serial);
  display.online = true;
  display.sizeMillimeters = request.sizeMillimeters;
  display.modes = request.modes;
  if (request.currentMode < request.modes.size()) {
    display.mode = request.modes[request.currentMode];
  }
  std::tie(display.x, display.y) = request.origin.value_or(freePlace());
  ++world_.nextDisplayID;
  world_.displays.push_back(std::move(display));
  markChanged();
  refreshMain();
  return world_.displays.back().id;
}

// False for an unknown number and for a physical display that is already offline.
bool WorldCore::unplug(DisplayID id) {
  const Display* display = world_.find(id);
  if (display == nullptr || (!display->online && !display->virtualState)) {
    return false;
  }
  removeDisplay(id);
  return true;
}

// Without a property every entry for the display goes; overlays left empty are removed.
void WorldCore::dropOverlayEntries(DisplayID id, std::optional<Property> property) {
  for (auto& overlay : world_.overlays) {
    std::erase_if(overlay.entries, [&](const OverlayEntry& entry) {
      return entry.display == id && (!property || entry.value.property == *property);
    });
  }
  std::erase_if(world_.overlays, [](const Overlay& overlay) { return overlay.entries.empty(); });
}

// Clears session mirrors and overlay mirror entries that point at the display, so nothing mirrors
// a display that is gone. Virtual displays leave the list; physical ones stay offline with their
// mirror cleared.
void WorldCore::removeDisplay(DisplayID id) {
  dropOverlayEntries(id, std::nullopt);
  // Whatever mirrored the display mirrors nothing now.
  for (auto& display : world_.displays) {
    if (display.mirror == id) {
      display.mirror = 0;
    }
  }
  for (auto& overlay : world_.overlays) {
    std::erase_if(overlay.entries, [&](const OverlayEntry& entry) {
      return entry.value.property == Property::mirror && entry.value.mirror == id;
    });
  }
  std::erase_if(world_.overlays, [](const Overlay& overlay) { return overlay.entries.empty(); });

  const auto index = indexOf(world_, id);
  if (index) {
    Display& display = world_.displays[*index];
    if (display.virtualState) {
      world_.displays.erase(world_.displays.begin() + static_cast<std::ptrdiff_t>(*index));
    } else {
      display.online = false;
      display.mirror = 0;
    }
  }
  // Trims offline displays to kOfflineDisplaysKept, dropping them from the front of the list, the
  // lowest numbers; with ten offline the first two go.
  std::size_t offline =
      static_cast<std::size_t>(std::count_if(world_.displays.begin(), world_.displays.end(),
                                             [](const Display& display) { return !display.online; }));
  std::erase_if(world_.displays, [&](const Display& display) {
    if (!display.online && offline > kOfflineDisplaysKept) {
      --offline;
      return true;
    }
    return false;
  });
  markChanged();
  refreshMain();
}

// Returns 0 for a zero maximum side or a size that is not finite and positive. The display starts
// online with no modes; without an owner nothing ends it through advance.
DisplayID WorldCore::createVirtual(const VirtualDisplayDescriptor& descriptor,
                                   std::optional<OwnerIdentity> owner) {
  const Size size = descriptor.sizeInMillimeters;
  if (descriptor.maxPixelsWide == 0 || descriptor.maxPixelsHigh == 0 || !std::isfinite(size.width) ||
      !std::isfinite(size.height) || size.width <= 0 || size.height <= 0) {
    return 0;
  }
  Display display;
  display.id = world_.nextDisplayID;
  display.kind = DisplayKind::virtualDisplay;
  display.name = descriptor.name;
  display.vendor = descriptor.vendorID;
  display.product = descriptor.productID;
  display.serial = descriptor.serialNumber;
  display.uuid = identityUUID(descriptor.vendorID, descriptor.productID, descriptor.serialNumber);
  display.online = true;
  display.sizeMillimeters = size;
  std::tie(display.x, display.y) = freePlace();
  VirtualState state;
  state.owner = std::move(owner);
  state.maxPixelsWide = descriptor.maxPixelsWide;
  state.maxPixelsHigh = descriptor.maxPixelsHigh;
  display.virtualState = std::move(state);
  ++world_.nextDisplayID;
  world_.displays.push_back(std::move(display));
  markChanged();
  refreshMain();
  return world_.displays.back().id;
}

// The owner must match exactly, so an ownerless display is changed only with nullopt. One invalid
// mode refuses all. Example with maxima 2560x1600 and hiDPI: 1280x800 yields the 1x entry and one
// on 2560x1600 pixels; 1920x1080 yields only 1x, as 3840 exceeds 2560. If nothing fits, it is
// refused.
ErrorCode WorldCore::applySettings(DisplayID id, const VirtualDisplaySettings& settings,
                                   const std::optional<OwnerIdentity>& owner) {
  Display* display = world_.find(id);
  if (display == nullptr || !display->virtualState || display->virtualState->removalScheduled ||
      display->virtualState->owner != owner) {
    return errors::illegalArgument;
  }
  VirtualState& state = *display->virtualState;
  std::vector<ModeSignature> modes;
  for (const auto& request : settings.modes) {
    if (request.width == 0 || request.height == 0 || request.width > kLargestModeSide ||
        request.height > kLargestModeSide || !std::isfinite(request.refreshRate) ||
        request.refreshRate <= 0) {
      return errors::illegalArgument;
    }
    // Modes larger than the descriptor's maximum pixels are not offered.
    if (request.width <= state.maxPixelsWide && request.height <= state.maxPixelsHigh) {
      modes.push_back({request.width, request.height, request.width, request.height, request.refreshRate});
    }
    if (settings.hiDPI && 2 * request.width <= state.maxPixelsWide &&
        2 * request.height <= state.maxPixelsHigh) {
      modes.push_back(
          {request.width, request.height, 2 * request.width, 2 * request.height, request.refreshRate});
    }
  }
  if (modes.empty()) {
    return errors::illegalArgument;
  }
  // The display offers no modes until the pending ones arrive after modeDelay; the stored mode and
  // every app's mode entries go, since they named the old modes.
  display->modes.clear();
  display->mode.reset();
  state.pendingModes = std::move(modes);
  state.modesAt = now_ + toNanoseconds(world_.timing.modeDelay);
  dropOverlayEntries(id, Property::mode);
  markChanged();
  return errors::success;
}

// A second release returns true without changing anything. With a zero removal delay removeDue
// takes the display at once.
bool WorldCore::releaseVirtual(DisplayID id, const OwnerIdentity& owner) {
  Display* display = world_.find(id);
  if (display == nullptr || !display->virtualState || !sameOwner(display->virtualState->owner, owner)) {
    return false;
  }
  if (!display->virtualState->removalScheduled) {
    scheduleRemoval(*display);
    removeDue();
  }
  return true;
}

// Without a removalDelay removeAt stays empty, so the display remains scheduled but is never due
// in removeDue or nextDueTime.
void WorldCore::scheduleRemoval(Display& display) {
  VirtualState& state = *display.virtualState;
  state.removalScheduled = true;
  if (world_.timing.removalDelay) {
    state.removeAt = now_ + toNanoseconds(*world_.timing.removalDelay);
  } else {
    state.removeAt.reset();
  }
  markChanged();
}

// --- Settings of the world

void WorldCore::setTiming(const Timing& timing) {
  // Times already scheduled keep their old delays.
  world_.timing = timing;
  markChanged();
}

// addedAt starts the countdown of an event fault's delay.
void WorldCore::addFault(FaultRule rule) {
  rule.addedAt = now_;
  world_.faults.push_back(std::move(rule));
  markChanged();
}

// An empty list does not move the generation.
void WorldCore::clearFaults() {
  if (!world_.faults.empty()) {
    world_.faults.clear();
    markChanged();
  }
}

// --- Faults

std::optional<FaultRule> WorldCore::takeFault(FaultOp op, std::span<const DisplayID> displays,
                                              std::optional<CommitScope> scope) {
  for (auto rule = world_.faults.begin(); rule != world_.faults.end(); ++rule) {
    if (rule->op != op) {
      continue;
    }
    if (rule->display != 0 && !displays.empty() &&
        std::find(displays.begin(), displays.end(), rule->display) == displays.end()) {
      continue;
    }
    if (rule->scope && scope && *rule->scope != *scope) {
      continue;
    }
    FaultRule matched = *rule;
    if (matched.once) {
      world_.faults.erase(rule);
      markChanged();
    }
    return matched;
  }
  return std::nullopt;
}

// The first missing rule for the capability decides; a once rule is consumed.
bool WorldCore::takeMissing(Capability capability) {
  for (auto rule = world_.faults.begin(); rule != world_.faults.end(); ++rule) {
    if (rule->op == FaultOp::missing && rule->capability == capability) {
      if (rule->once) {
        world_.faults.erase(rule);
        markChanged();
      }
      return true;
    }
  }
  return false;
}

// Adds the delays of every matching latency rule, consuming the once ones; a rule display or
// argument of 0 matches any. Example: a once rule of 0.2 s and a lasting one of 0.5 s give 0.7 s,
// then 0.5 s.
Seconds WorldCore::latency(DisplayID display) {
  Seconds total{0};
  std::erase_if(world_.faults, [&](const FaultRule& rule) {
    if (rule.op != FaultOp::latency || (rule.display != 0 && display != 0 && rule.display != display)) {
      return false;
    }
    total += rule.delay;
    if (rule.once) {
      markChanged();
    }
    return rule.once;
  });
  return total;
}

// A rule display of 0 holds back the modes of every display.
bool WorldCore::modesNever(DisplayID id) const {
  return std::any_of(world_.faults.begin(), world_.faults.end(), [&](const FaultRule& rule) {
    return rule.op == FaultOp::modesNever && (rule.display == 0 || rule.display == id);
  });
}

// Due event faults leave the list before any fires, and fire in list order.
void WorldCore::fireEvents() {
  std::vector<FaultRule> due;
  std::erase_if(world_.faults, [&](const FaultRule& rule) {
    if (!isEventFault(rule.op) || rule.addedAt + toNanoseconds(rule.delay) > now_) {
      return false;
    }
    due.push_back(rule);
    return true;
  });
  if (due.empty()) {
    return;
  }
  markChanged();
  for (const auto& rule : due) {
    fire(rule);
  }
}

// state is null for an unknown number; each branch that reads it first checks online, which
// implies the display exists. The foreign committer is a default OwnerIdentity; a refusal from
// commit is ignored and leaves the world as it was.
void WorldCore::fire(const FaultRule& rule) {
  const auto states = effective(world_);
  const EffectiveDisplay* state = find(states, rule.display);
  const Display* display = world_.find(rule.display);
  const bool online = display != nullptr && display->online;
  const OwnerIdentity foreign;
  const auto argument = [&](std::int64_t fallback) { return rule.code.value_or(fallback); };

  switch (rule.op) {
    case FaultOp::plug: {
      constexpr std::uint32_t kVendor = 4268;
      constexpr std::uint32_t kProduct = 41234;
      const auto existing = std::count_if(
          world_.displays.begin(), world_.displays.end(),
          [](const Display& known) { return known.vendor == kVendor && known.product == kProduct; });
      PlugRequest request;
      request.name = "Plugged Display";
      request.vendor = kVendor;
      request.product = kProduct;
      // Without a code the serial counts the displays already made this way, plus one; with two
      // earlier the new serial is 3.
      request.serial = static_cast<std::uint32_t>(argument(existing + 1));
      request.sizeMillimeters = {527, 296};
      request.modes = panelModes(1920, 1080, 1, 60);
      plug(request);
      break;
    }
    case FaultOp::unplug:
      unplug(rule.display);
      break;
    case FaultOp::replug:
    case FaultOp::duplicateIdentity: {
      if (!online || display->virtualState) {
        break;
      }
      PlugRequest request;
      request.kind = display->kind;
      request.name = display->name;
      request.vendor = display->vendor;
      request.product = display->product;
      request.serial = display->serial;
      request.sizeMillimeters = display->sizeMillimeters;
      request.modes = display->modes;
      request.currentMode = state->modeIndex.value_or(0);
      // Copied before the unplug, which may drop the old display from the list and so invalidate
      // display.
      const auto uuid = display->uuid;
      // replug takes the place and identity of the old display under a new number;
      // duplicateIdentity leaves it online and adds a twin at freePlace.
      if (rule.op == FaultOp::replug) {
        request.origin = std::make_pair(display->x, display->y);
        unplug(rule.display);
      }
      const DisplayID added = plug(request);
      world_.find(added)->uuid = uuid;
      break;
    }
    case FaultOp::foreignMode: {
      if (!online || display->modes.empty()) {
        break;
      }
      // A code within the mode list picks that index; otherwise the first mode differing from the
      // current one, and nothing happens when all are equal.
      std::size_t target = 0;
      const auto requested = argument(-1);
      if (requested >= 0 && static_cast<std::size_t>(requested) < display->modes.size()) {
        target = static_cast<std::size_t>(requested);
      } else {
        const auto current = display->modes[state->modeIndex.value_or(0)];
        const auto other = std::find_if(display->modes.begin(), display->modes.end(),
                                        [&](const ModeSignature& mode) { return !(mode == current); });
        if (other == display->modes.end()) {
          break;
        }
        target = static_cast<std::size_t>(other - display->modes.begin());
      }
      commit({{rule.display, PropertyValue::ofMode(display->modes[target])}}, CommitScope::session, foreign);
      break;
    }
    case FaultOp::foreignOrigin: {
      if (!online) {
        break;
      }
      // Without a code x moves 100 to the right, e.g. 1920 becomes 2020; y is kept.
      const auto x = static_cast<std::int32_t>(std::clamp<std::int64_t>(
          argument(static_cast<std::int64_t>(state->x) + 100), std::numeric_limits<std::int32_t>::min(),
          std::numeric_limits<std::int32_t>::max()));
      commit({{rule.display, PropertyValue::ofOrigin(x, state->y)}}, CommitScope::session, foreign);
      break;
    }
    case FaultOp::foreignMirror: {
      if (!online) {
        break;
      }
      // Without a code the display mirrors the main display; a code out of range or naming itself
      // gives 0, which stops mirroring.
      const auto master = argument(world_.mainDisplay);
      const DisplayID target =
          master > 0 && master <= std::numeric_limits<DisplayID>::max() && master != rule.display
              ? static_cast<DisplayID>(master)
              : 0;
      commit({{rule.display, PropertyValue::ofMirror(target)}}, CommitScope::session, foreign);
      break;
    }
    case FaultOp::removeMode: {
      if (!online || display->modes.empty()) {
        break;
      }
      // Without a code the current mode is removed, so effective() falls back to the first
      // remaining mode.
      const auto index = argument(static_cast<std::int64_t>(state->modeIndex.value_or(0)));
      if (index >= 0 && static_cast<std::size_t>(index) < display->modes.size()) {
        Display& target = *world_.find(rule.display);
        target.modes.erase(target.modes.begin() + static_cast<std::ptrdiff_t>(index));
      }
      break;
    }
    case FaultOp::foreignVirtual: {
      VirtualDisplayDescriptor descriptor;
      descriptor.name = "Foreign Virtual Display";
      descriptor.vendorID = 19286;
      descriptor.productID = 1;
      descriptor.serialNumber = static_cast<std::uint32_t>(argument(1));
      descriptor.maxPixelsWide = 2560;
      descriptor.maxPixelsHigh = 1600;
      descriptor.sizeInMillimeters = {286, 179};
      // No owner: the display is not ended by any process and releaseVirtual refuses it, while
      // applySettings with nullopt matches it.
      const DisplayID id = createVirtual(descriptor, std::nullopt);
      applySettings(id, {{{1280, 800, 60}}, true}, std::nullopt);
      break;
    }
    default:
      break;
  }
}

}  // namespace korvanite::platform::displays
