/*
 * Converts the simulated display world and each of its parts to and from strict JSON, and holds
 * the name tables, the display lookup and the identity-derived UUID. Each fromJson reads through
 * an ObjectReader, which fails with the path of the bad field. Each toJson writes the same keys
 * through an ObjectWriter, so a written world reads back as the same world. After its members
 * decode, World::fromJson checks rules that span fields: the format number, ascending display
 * numbers below nextDisplayID, and overlay sequences below nextSequence. Time points are stored as
 * nanosecond counts since the steady clock's epoch.
 */
#include "Platform/Displays/DisplayWorld.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Platform/Foundation/UUID.h"

namespace korvanite::platform::displays {

using json::Json;
using json::ObjectReader;
using json::ObjectWriter;

namespace {

// World::fromJson rejects a stored world whose "format" is any other number.
constexpr std::int64_t kWorldFormat = 1;

// Writes the two doubles through json::encodeDouble; sizeMillimeters uses this, while the integer
// pairs (origin, maxPixels) are written as plain arrays.
Json pair(double first, double second) {
  return Json::array({json::encodeDouble(first), json::encodeDouble(second)});
}

// Accepts only an array of exactly two elements. Each element is decoded with "[0]" or "[1]" added
// to the path, so a bad second origin number is reported at the origin path plus "[1]".
template <class T>
std::pair<T, T> decodePair(const Json& value, const std::string& path) {
  if (!value.is_array() || value.size() != 2) {
    json::detail::fail(path, "expected an array of two numbers");
  }
  return {json::decode<T>(value[0], path + "[0]"), json::decode<T>(value[1], path + "[1]")};
}

TimePoint timeOf(std::int64_t nanoseconds) {
  return TimePoint(std::chrono::nanoseconds(nanoseconds));
}

// duration_cast truncates to whole nanoseconds, and timeOf builds the point back from that count.
std::int64_t nanosecondsOf(TimePoint time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// An absent key gives no time point at all, not a time point at the clock's epoch.
std::optional<TimePoint> optionalTime(const ObjectReader& reader, std::string_view key) {
  const auto nanoseconds = reader.optional<std::int64_t>(key);
  return nanoseconds ? std::optional(timeOf(*nanoseconds)) : std::nullopt;
}

std::optional<std::int64_t> optionalNanoseconds(const std::optional<TimePoint>& time) {
  return time ? std::optional(nanosecondsOf(*time)) : std::nullopt;
}

// A mode as the world stores it (without a number: numbers are list positions): the shared form, with a
// size and a refresh rate of at least 0.
struct StoredMode {
  ModeSignature mode;

  // A refresh rate of 0 is accepted, but no size may be zero. For example, 1920x1080 points over
  // 3840x2160 pixels at 0 Hz passes, while a pixelWidth of 0 fails.
  static StoredMode fromJson(const Json& value, const std::string& path) {
    const ModeSignature mode = ModeSignature::fromJson(value, path);
    if (mode.width == 0 || mode.height == 0 || mode.pixelWidth == 0 || mode.pixelHeight == 0 ||
        mode.refreshRate < 0) {
      json::detail::fail(path, "a mode needs a size and a refresh rate of at least 0");
    }
    return {mode};
  }
  Json toJson() const { return mode.toJson(); }
};

// The key is required; an empty array gives an empty list. Every entry goes through StoredMode's
// checks, so one zero-sized mode fails the whole read.
std::vector<ModeSignature> decodeModes(const ObjectReader& reader, std::string_view key) {
  std::vector<ModeSignature> modes;
  for (const StoredMode& stored : reader.required<std::vector<StoredMode>>(key)) {
    modes.push_back(stored.mode);
  }
  return modes;
}

std::uint64_t mix(std::uint64_t value) {
  // splitmix64 finaliser: every input bit reaches every output bit.
  value += 0x9E3779B97F4A7C15ULL;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
  return value ^ (value >> 31);
}

}  // namespace

// Rounds to the nearest nanosecond: 0.2 s gives 200000000 ns, and 1.5e-9 s gives 2 ns, because
// llround rounds halves away from zero.
std::chrono::nanoseconds toNanoseconds(Seconds delay) {
  return std::chrono::nanoseconds(std::llround(delay.count() * 1e9));
}

// --- OwnerIdentity

OwnerIdentity OwnerIdentity::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  OwnerIdentity owner;
  owner.pid = reader.required<pid_t>("pid");
  owner.birthToken = reader.required<std::string>("birthToken");
  return owner;
}

Json OwnerIdentity::toJson() const {
  return ObjectWriter().set("pid", pid).set("birthToken", birthToken).take();
}

// --- DisplayKind

std::string_view displayKindName(DisplayKind kind) {
  // The return after the switch only covers a value outside the enum. The virtualDisplay kind is
  // written as "virtual".
  switch (kind) {
    case DisplayKind::physical:
      return "physical";
    case DisplayKind::fixture:
      return "fixture";
    case DisplayKind::virtualDisplay:
      return "virtual";
  }
  return "physical";
}

// Scans the three kinds, so it is the inverse of displayKindName; an unknown name gives nullopt,
// which Display::fromJson reports as an error.
std::optional<DisplayKind> displayKindNamed(std::string_view name) {
  for (const DisplayKind kind : {DisplayKind::physical, DisplayKind::fixture, DisplayKind::virtualDisplay}) {
    if (displayKindName(kind) == name) {
      return kind;
    }
  }
  return std::nullopt;
}

// --- VirtualState

VirtualState VirtualState::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  VirtualState state;
  state.owner = reader.optional<OwnerIdentity>("owner");
  // maxPixels is stored as a two-number array [wide, high]. pendingModes and removalScheduled are
  // required, and owner, modesAt and removeAt may be absent.
  std::tie(state.maxPixelsWide, state.maxPixelsHigh) =
      decodePair<std::uint32_t>(reader.requiredValue("maxPixels"), reader.pathOf("maxPixels"));
  state.pendingModes = decodeModes(reader, "pendingModes");
  state.modesAt = optionalTime(reader, "modesAt");
  state.removalScheduled = reader.required<bool>("removalScheduled");
  state.removeAt = optionalTime(reader, "removeAt");
  return state;
}

Json VirtualState::toJson() const {
  return ObjectWriter()
      .setOptional("owner", owner)
      .setRaw("maxPixels", Json::array({maxPixelsWide, maxPixelsHigh}))
      .set("pendingModes", pendingModes)
      .setOptional("modesAt", optionalNanoseconds(modesAt))
      .set("removalScheduled", removalScheduled)
      .setOptional("removeAt", optionalNanoseconds(removeAt))
      .take();
}

// --- Display

Display Display::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  Display display;
  display.id = reader.required<DisplayID>("id");
  if (display.id == 0) {
    reader.fail("id", "display number 0 is reserved for none");
  }
  const auto kindName = reader.required<std::string>("kind");
  const auto kind = displayKindNamed(kindName);
  if (!kind) {
    reader.fail("kind", "unknown display kind \"" + kindName + "\"");
  }
  display.kind = *kind;
  display.name = reader.required<std::string>("name");
  display.vendor = reader.required<std::uint32_t>("vendor");
  display.product = reader.required<std::uint32_t>("product");
  display.serial = reader.required<std::uint32_t>("serial");
  // The text is parsed as a UUID so that malformed text fails the read; what is stored is the text
  // UUID::text() gives for the parsed value.
  if (const auto uuid = reader.optional<UUID>("uuid")) {
    display.uuid = uuid->text();
  }
  display.online = reader.required<bool>("online");
  const auto [width, height] =
      decodePair<double>(reader.requiredValue("sizeMillimeters"), reader.pathOf("sizeMillimeters"));
  display.sizeMillimeters = {width, height};
  display.modes = decodeModes(reader, "modes");
  // The current mode is optional, but when present it must pass the same size and refresh checks
  // as the offered modes.
  if (const auto mode = reader.optional<StoredMode>("mode")) {
    display.mode = mode->mode;
  }
  std::tie(display.x, display.y) =
      decodePair<std::int32_t>(reader.requiredValue("origin"), reader.pathOf("origin"));
  display.mirror = reader.required<DisplayID>("mirror");
  display.virtualState = reader.optional<VirtualState>("virtual");
  // The kind and the "virtual" object must agree both ways: a virtual display without the object
  // fails, and so does a physical or fixture display that has one.
  if ((display.kind == DisplayKind::virtualDisplay) != display.virtualState.has_value()) {
    reader.fail("virtual", "exactly the virtual displays carry a \"virtual\" object");
  }
  return display;
}

Json Display::toJson() const {
  ObjectWriter writer;
  writer.set("id", id)
      .set("kind", std::string(displayKindName(kind)))
      .set("name", name)
      .set("vendor", vendor)
      .set("product", product)
      .set("serial", serial)
      .setOptional("uuid", uuid)
      .set("online", online)
      .setRaw("sizeMillimeters", pair(sizeMillimeters.width, sizeMillimeters.height))
      .set("modes", modes)
      .setOptional("mode", mode)
      .setRaw("origin", Json::array({x, y}))
      .set("mirror", mirror)
      .setOptional("virtual", virtualState);
  return writer.take();
}

// --- Property values and overlays

std::string_view propertyName(Property property) {
  // The return after the switch only covers a value outside the enum.
  switch (property) {
    case Property::mode:
      return "mode";
    case Property::origin:
      return "origin";
    case Property::mirror:
      return "mirror";
  }
  return "mirror";
}

OverlayEntry OverlayEntry::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  OverlayEntry entry;
  entry.sequence = reader.required<std::uint64_t>("sequence");
  entry.display = reader.required<DisplayID>("display");
  const auto property = reader.required<std::string>("property");
  // The property name picks the one member the entry carries, and the others keep their defaults.
  // For example, {"property":"origin","origin":[1920,0]} gives x 1920 and y 0, a default mode and
  // mirror 0.
  if (property == "mode") {
    entry.value.property = Property::mode;
    entry.value.mode = reader.required<StoredMode>("mode").mode;
  } else if (property == "origin") {
    entry.value.property = Property::origin;
    std::tie(entry.value.x, entry.value.y) =
        decodePair<std::int32_t>(reader.requiredValue("origin"), reader.pathOf("origin"));
  } else if (property == "mirror") {
    entry.value.property = Property::mirror;
    entry.value.mirror = reader.required<DisplayID>("mirror");
  } else {
    reader.fail("property", "unknown property \"" + property + "\"");
  }
  return entry;
}

Json OverlayEntry::toJson() const {
  ObjectWriter writer;
  writer.set("sequence", sequence)
      .set("display", display)
      .set("property", std::string(propertyName(value.property)));
  // Writes only the member that matches the property, the same one fromJson reads back.
  switch (value.property) {
    case Property::mode:
      writer.set("mode", value.mode);
      break;
    case Property::origin:
      writer.setRaw("origin", Json::array({value.x, value.y}));
      break;
    case Property::mirror:
      writer.set("mirror", value.mirror);
      break;
  }
  return writer.take();
}

Overlay Overlay::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  // Both the owner and the entry list are required.
  return {reader.required<OwnerIdentity>("owner"), reader.required<std::vector<OverlayEntry>>("entries")};
}

Json Overlay::toJson() const {
  return ObjectWriter().set("owner", owner).set("entries", entries).take();
}

// --- Timing

Timing Timing::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  Timing timing;
  timing.modeDelay = Seconds(reader.required<double>("modeDelay"));
  // Holds either a number of seconds or the string "never", which becomes no delay. Any other
  // string fails, so "never" reads as nullopt and 0.3 reads as 0.3 s.
  const Json& removal = reader.requiredValue("removalDelay");
  if (removal.is_string()) {
    if (removal.get<std::string>() != "never") {
      reader.fail("removalDelay", "expected seconds or \"never\"");
    }
    timing.removalDelay = std::nullopt;
  } else {
    timing.removalDelay = Seconds(json::decode<double>(removal, reader.pathOf("removalDelay")));
  }
  // Rejects negative delays; a "never" removal delay has no value to check.
  if (timing.modeDelay < Seconds::zero() || (timing.removalDelay && *timing.removalDelay < Seconds::zero())) {
    reader.fail("delays cannot be negative");
  }
  return timing;
}

Json Timing::toJson() const {
  ObjectWriter writer;
  writer.set("modeDelay", modeDelay.count());
  // The inverse of the read: no delay is written back as "never".
  if (removalDelay) {
    writer.set("removalDelay", removalDelay->count());
  } else {
    writer.set("removalDelay", std::string("never"));
  }
  return writer.take();
}

// --- Faults

namespace {

struct FaultOpEntry {
  FaultOp op;
  std::string_view name;
};

// The only mapping between operations and their names, scanned in both directions. An operation
// left out of it is written as "latency" by faultOpName, and faultOpNamed never accepts it.
constexpr FaultOpEntry kFaultOps[] = {
    {FaultOp::privateList, "private-list"},
    {FaultOp::onlineList, "online-list"},
    {FaultOp::listOverflow, "list-overflow"},
    {FaultOp::currentMode, "current-mode"},
    {FaultOp::modeRecord, "mode-record"},
    {FaultOp::uuid, "uuid"},
    {FaultOp::createVirtual, "create-virtual"},
    {FaultOp::applySettings, "apply-settings"},
    {FaultOp::begin, "begin"},
    {FaultOp::configureMirror, "configure-mirror"},
    {FaultOp::configureOrigin, "configure-origin"},
    {FaultOp::configureMode, "configure-mode"},
    {FaultOp::complete, "complete"},
    {FaultOp::completeNoop, "complete-noop"},
    {FaultOp::latency, "latency"},
    {FaultOp::missing, "missing"},
    {FaultOp::modesNever, "modes-never"},
    {FaultOp::plug, "plug"},
    {FaultOp::unplug, "unplug"},
    {FaultOp::replug, "replug"},
    {FaultOp::foreignMode, "foreign-mode"},
    {FaultOp::foreignOrigin, "foreign-origin"},
    {FaultOp::foreignMirror, "foreign-mirror"},
    {FaultOp::removeMode, "remove-mode"},
    {FaultOp::duplicateIdentity, "duplicate-identity"},
    {FaultOp::foreignVirtual, "foreign-virtual"},
};

}  // namespace

std::string_view faultOpName(FaultOp op) {
  for (const auto& entry : kFaultOps) {
    if (entry.op == op) {
      return entry.name;
    }
  }
  return "latency";
}

std::optional<FaultOp> faultOpNamed(std::string_view name) {
  for (const auto& entry : kFaultOps) {
    if (entry.name == name) {
      return entry.op;
    }
  }
  return std::nullopt;
}

bool isEventFault(FaultOp op) {
  // Depends on the declaration order of FaultOp: every operation declared from plug onward counts
  // as an event. An operation placed after plug is classed as an event whatever it is.
  return op >= FaultOp::plug;
}

std::string FaultRule::opText() const {
  // Only missing gets a capability suffix; for other operations any capability value is left out
  // of the text.
  std::string text(faultOpName(op));
  if (op == FaultOp::missing && capability) {
    text += ":";
    text += capabilityName(*capability);
  }
  return text;
}

// Splits the op text at its first colon. The colon must appear exactly when the operation is
// missing: "missing:private-display-list" parses, while both "missing" and "complete:x" fail.
// Without a colon, substr(0, npos) takes the whole text.
FaultRule FaultRule::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  FaultRule rule;
  const auto text = reader.required<std::string>("op");
  const auto colon = text.find(':');
  const auto op = faultOpNamed(std::string_view(text).substr(0, colon));
  if (!op || (*op == FaultOp::missing) != (colon != std::string::npos)) {
    reader.fail("op", "unknown fault operation \"" + text + "\"");
  }
  rule.op = *op;
  if (rule.op == FaultOp::missing) {
    // colon + 1 is in range here, because the check above guarantees that a missing operation has
    // a colon.
    rule.capability = capabilityNamed(std::string_view(text).substr(colon + 1));
    if (!rule.capability) {
      reader.fail("op", "unknown capability in \"" + text + "\"");
    }
  }
  rule.display = reader.required<DisplayID>("display");
  // The scope may be absent; when present it must name one of the two commit scopes.
  if (const auto scope = reader.optional<std::string>("scope")) {
    rule.scope = commitScopeNamed(*scope);
    if (!rule.scope) {
      reader.fail("scope", "expected \"app\" or \"session\"");
    }
  }
  rule.code = reader.optional<std::int64_t>("code");
  rule.once = reader.required<bool>("once");
  rule.delay = Seconds(reader.required<double>("delay"));
  if (rule.delay < Seconds::zero()) {
    reader.fail("delay", "a delay cannot be negative");
  }
  // addedAt is stored as nanoseconds on the shared monotonic clock; see timeOf.
  rule.addedAt = timeOf(reader.required<std::int64_t>("addedAt"));
  return rule;
}

Json FaultRule::toJson() const {
  ObjectWriter writer;
  writer.set("op", opText()).set("display", display);
  if (scope) {
    writer.set("scope", std::string(commitScopeName(*scope)));
  }
  writer.setOptional("code", code)
      .set("once", once)
      .set("delay", delay.count())
      .set("addedAt", nanosecondsOf(addedAt));
  return writer.take();
}

// --- World

Display* World::find(DisplayID id) {
  // A binary search that relies on displays ascending by id, which World::fromJson enforces. With
  // ids [1,3,7]: find(3) lands on 3, find(4) lands on 7 and the id check gives nullptr, and
  // find(8) reaches end and gives nullptr.
  const auto found =
      std::lower_bound(displays.begin(), displays.end(), id,
                       [](const Display& display, DisplayID number) { return display.id < number; });
  return found != displays.end() && found->id == id ? &*found : nullptr;
}

const Display* World::find(DisplayID id) const {
  // Shares the search by calling the non-const overload; the search itself changes nothing.
  return const_cast<World*>(this)->find(id);
}

World World::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  if (reader.required<std::int64_t>("format") != kWorldFormat) {
    reader.fail("format", "unknown world format");
  }
  World world;
  world.bootID = reader.required<std::string>("bootID");
  world.generation = reader.required<std::uint64_t>("generation");
  world.nextDisplayID = reader.required<DisplayID>("nextDisplayID");
  world.nextSequence = reader.required<std::uint64_t>("nextSequence");
  world.mainDisplay = reader.required<DisplayID>("mainDisplay");
  world.timing = reader.required<Timing>("timing");
  world.displays = reader.required<std::vector<Display>>("displays");
  world.overlays = reader.required<std::vector<Overlay>>("overlays");
  world.faults = reader.required<std::vector<FaultRule>>("faults");
  // Starting from 0 forces the first id to be at least 1, and the strict comparison rejects
  // duplicates. With nextDisplayID 4, ids [1,2,5] fail at 5, and [1,1] fails at the second 1.
  DisplayID previous = 0;
  for (const auto& display : world.displays) {
    if (display.id <= previous || display.id >= world.nextDisplayID) {
      reader.fail("displays", "display numbers must ascend and lie below nextDisplayID");
    }
    previous = display.id;
  }
  // Every recorded commit sequence must be below nextSequence, the next number to hand out.
  for (const auto& overlay : world.overlays) {
    for (const auto& entry : overlay.entries) {
      if (entry.sequence >= world.nextSequence) {
        reader.fail("overlays", "an overlay entry lies beyond nextSequence");
      }
    }
  }
  return world;
}

Json World::toJson() const {
  // Writes kWorldFormat so that fromJson's format check accepts the output.
  return ObjectWriter()
      .set("format", kWorldFormat)
      .set("bootID", bootID)
      .set("generation", generation)
      .set("nextDisplayID", nextDisplayID)
      .set("nextSequence", nextSequence)
      .set("mainDisplay", mainDisplay)
      .set("timing", timing)
      .set("displays", displays)
      .set("overlays", overlays)
      .set("faults", faults)
      .take();
}

// Deterministic, with no randomness: vendor fills the high 32 bits of the seed and product the low
// ones, so vendor 1 with product 2 gives seed 0x0000000100000002. high mixes the seed with the
// mixed serial, and low mixes high with a second seed-derived value, each through the mix function
// above.
std::string identityUUID(std::uint32_t vendor, std::uint32_t product, std::uint32_t serial) {
  const std::uint64_t seed = (static_cast<std::uint64_t>(vendor) << 32) | product;
  const std::uint64_t high = mix(seed ^ mix(serial));
  const std::uint64_t low = mix(high ^ mix(seed + 0x4B52562D44495350ULL));  // "KRV-DISP"
  UUID::Bytes bytes{};
  // Big-endian layout: bytes[0] is the top byte of high and bytes[8] the top byte of low.
  for (int index = 0; index < 8; ++index) {
    bytes[index] = static_cast<std::uint8_t>(high >> (56 - 8 * index));
    bytes[8 + index] = static_cast<std::uint8_t>(low >> (56 - 8 * index));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x80);  // version 8: our own derivation
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC variant
  return UUID(bytes).text();
}

}  // namespace korvanite::platform::displays
