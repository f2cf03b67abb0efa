/*
 * Runs the krv-displays command line against a display world. runOn strips an optional leading
 * --world DIR, looks the command word up in a table and hands the remaining words to one command
 * function. Each command first parses its words with Arguments and the parse helpers, which throw
 * UsageError, and only then opens the world through StoreOpener. The work happens inside
 * WorldAccess::access bodies on a WorldCore, where a Refused exception carries a refusal out as a
 * message. runOn maps UsageError to exit 2 and every other std::exception to exit 1; commands
 * return 0, except wait, which returns 1 on time-out.
 */
#include "Platform/Displays/Tool/DisplaysTool.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "Platform/Displays/Tool/ParentFolders.h"
#include "Platform/Displays/WorldCore.h"
#include "Platform/Displays/WorldPresets.h"
#include "Platform/Displays/WorldStore.h"
#include "Platform/Process/ProcessIdentity.h"

namespace korvanite::platform::displays {

namespace {

// The help text: runOn writes it to out unchanged for help, --help and -h, and exits 0 without
// opening any world.
constexpr std::string_view kUsage = R"(usage: krv-displays [--world DIR] COMMAND ...

The simulated display world shared by every process of this user. Its directory is
--world DIR, else $KRV_DISPLAY_WORLD, else $XDG_RUNTIME_DIR/korvanite-displays, else
/dev/shm/korvanite-displays-<uid> where the machine has /dev/shm, else
/tmp/korvanite-displays-<uid>. Missing folders on the way are created with mode 0700, and the
world itself from the preset laptop+external on first use.

Commands:
  init PRESET                 create the world, or replace it whole
                              (laptop+external, mirrored-pair, fixtures, empty)
  show [--json] [--modes]     print the displays; --modes lists each display's modes by
                              number (--json always carries them)
  plug --vendor V --product P --serial S --size WxH [--scale 1|2] [--at X,Y]
       [--kind physical|fixture]
                              plug in a display; prints its number
  unplug ID                   unplug a display (a virtual one vanishes)
  move ID X Y                 move a display (session scope)
  set-mode ID WxH [--scale 1|2] [--hz R]
                              switch a display to one of its modes (session scope); without
                              --hz it keeps its refresh rate when the size offers it
  mirror ID MASTER            make ID mirror MASTER; 0 ends mirroring (session scope)
  add-virtual --vendor V --product P --serial S [--owner PID]
                              add a virtual display (1280 x 800 at 1x and 2x), owned by PID
                              when given; prints its number
  fault add OP [--display ID] [--scope app|session] [--code N] [--once] [--delay S]
  fault clear                 add a fault rule / remove every fault rule
  timing [--mode-delay S] [--removal-delay S|never]
                              set the virtual displays' delays (no option: print them)
  wait --until no-virtual|generation-above N|'generation>N' [--timeout S]
                              wait until no virtual display is left, or the generation
                              exceeds N (default time-out 10 s); exit 1 on time-out.
                              Quote 'generation>N': the shell takes a bare > for a
                              redirection into a file named N

--display limits a rule to calls about that display (calls about no display, such as the
lists, begin and create-virtual, ignore it); --once removes the rule once it was met.

Fault OPs that make one call of the display services fail with --code (default 1000;
0 = no failure, only --delay seconds of latency), every time or --once:
  private-list, online-list   the display list reports error --code
  list-overflow               the display lists claim 257 displays with status 0
  current-mode                the public current mode of --display is missing
  mode-record                 the 212-byte mode record of --display is malformed
  uuid                        --display has no UUID
  create-virtual              creating a virtual display fails
  apply-settings              applying virtual display settings fails
  begin                       beginning a configuration fails
  configure-mirror, configure-origin, configure-mode
                              adding that change (for --display) fails
  complete                    completing a configuration (touching --display, of
                              --scope) fails without applying anything
  complete-noop               completing reports success and applies nothing
  latency                     every call (for --display) takes --delay seconds longer
State OPs, in force while the rule exists:
  missing:NAME                the interface NAME is missing: private-display-list,
                              current-mode-number, mode-count, mode-description,
                              configure-mode-number, display-uuid, virtual-display,
                              virtual-display-descriptor, virtual-display-mode,
                              virtual-display-settings
  modes-never                 the modes of virtual displays (or --display) never appear
Event OPs, which happen once, at the first call of the display services that comes
--delay seconds or more after the rule was added (session scope, like a foreign change):
  plug                        a new external display appears (serial --code)
  unplug, replug              --display goes away / comes back under a new number
  foreign-mode                --display switches to mode number --code (default: another)
  foreign-origin              --display moves to x = --code (default: 100 to the right)
  foreign-mirror              --display mirrors display --code (default: the main display)
  remove-mode                 --display stops offering mode --code (default: its current)
  duplicate-identity          a second display with --display's identity appears
  foreign-virtual             a virtual display of vendor 19286 product 1 (serial --code)
                              appears that nobody owns
)";

// A bad command line (exit 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The world refuses the operation (exit 1); thrown inside an access so nothing is written.
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the whole of text as a base-10 integer of type T with std::from_chars. Whitespace, a
// leading +, trailing characters, an empty string, a value outside T's range and a minus sign for
// an unsigned T all throw UsageError naming what. Example: "0x10" stops after the 0, so end falls
// short and it is refused.
template <class T>
T parseInteger(std::string_view text, std::string_view what) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw UsageError("invalid " + std::string(what) + " \"" + std::string(text) + "\"");
  }
  return value;
}

// Reads a non-negative decimal number of at most 1e6 with strtod; the copy gives strtod the
// terminating null that a string_view need not have. Infinity and NaN, which strtod accepts, fail
// isfinite, and trailing characters fail the end check. It also parses --hz, so refresh rates have
// the same 0...1e6 range.
double parseSeconds(std::string_view text, std::string_view what) {
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value) || value < 0 ||
      value > 1e6) {
    throw UsageError("invalid " + std::string(what) + " \"" + copy + "\"");
  }
  return value;
}

// "WxH" or "X,Y".
template <class T>
std::pair<T, T> parsePair(std::string_view text, char separator, std::string_view what) {
  // Splits at the first separator: "1920x1080x2" leaves "1080x2" for the second half, which
  // parseInteger refuses. A signed T such as int32_t lets "--at -100,0" through.
  const auto at = text.find(separator);
  if (at == std::string_view::npos) {
    throw UsageError("invalid " + std::string(what) + " \"" + std::string(text) + "\"");
  }
  return {parseInteger<T>(text.substr(0, at), what), parseInteger<T>(text.substr(at + 1), what)};
}

// Positional arguments and --options of one command.
class Arguments {
 public:
  // Sorts the words into flags, valued options and positional words in one pass. Only a word
  // longer than two characters that starts with -- counts as an option, so "--" and negative
  // numbers such as "-100" stay positional. Every option must appear in one of the two lists, or
  // the constructor throws.
  Arguments(std::vector<std::string> words, std::vector<std::string_view> valueOptions,
            std::vector<std::string_view> flagOptions) {
    for (std::size_t index = 0; index < words.size(); ++index) {
      const std::string& word = words[index];
      if (word.size() > 2 && word.starts_with("--")) {
        if (std::find(flagOptions.begin(), flagOptions.end(), word) != flagOptions.end()) {
          // A repeated flag just sets the same entry again.
          options_[word] = "";
        } else if (std::find(valueOptions.begin(), valueOptions.end(), word) != valueOptions.end()) {
          if (index + 1 >= words.size()) {
            throw UsageError("option " + word + " needs a value");
          }
          if (options_.contains(word)) {
            throw UsageError("option " + word + " given twice");
          }
          // The value is the next word whatever it looks like, so "--serial --once" takes "--once"
          // as the serial, and parseInteger then refuses it.
          options_[word] = words[++index];
        } else {
          throw UsageError("unknown option " + word);
        }
      } else {
        positional_.push_back(word);
      }
    }
  }

  // A wrong count throws UsageError carrying the command's own form as the usage line.
  void expectPositional(std::size_t count, std::string_view form) const {
    if (positional_.size() != count) {
      throw UsageError("usage: krv-displays " + std::string(form));
    }
  }
  // The index is not checked; callers read positions only after expectPositional has fixed the
  // count.
  const std::string& positional(std::size_t index) const { return positional_[index]; }
  // Empty when the option was not given; a given flag reads as an empty string.
  std::optional<std::string> option(const std::string& name) const {
    const auto found = options_.find(name);
    return found == options_.end() ? std::nullopt : std::optional(found->second);
  }
  std::string required(const std::string& name, std::string_view form) const {
    auto value = option(name);
    if (!value) {
      throw UsageError("option " + name + " is required: krv-displays " + std::string(form));
    }
    return *value;
  }
  // True for a given flag, and also for a valued option that was given.
  bool flag(const std::string& name) const { return options_.contains(name); }

 private:
  std::vector<std::string> positional_;
  std::map<std::string, std::string> options_;
};

// Prints six significant digits in the stream's default notation: 59.951 prints as 59.951, 0.5 as
// 0.5 and 1e6 as 1e+06.
std::string formatNumber(double value) {
  std::ostringstream text;
  text << std::setprecision(6) << value;
  return text.str();
}

std::string formatSeconds(Seconds duration) {
  return formatNumber(duration.count()) + " s";
}

// An absent --scale yields 0, which ModeRequest reads as any scale and commandPlug raises to 1;
// only the exact words 1 and 2 are accepted.
int parseScale(const std::optional<std::string>& text) {
  if (!text) {
    return 0;
  }
  if (*text == "1") {
    return 1;
  }
  if (*text == "2") {
    return 2;
  }
  throw UsageError("invalid scale \"" + *text + "\" (1 or 2)");
}

// Commits one property change in session scope with an empty last argument. Any error code other
// than success becomes Refused, which unwinds out of the access body.
void commitOrRefuse(WorldCore& core, DisplayID display, const PropertyValue& value) {
  const ErrorCode error = core.commit({{display, value}}, CommitScope::session, {});
  if (error != errors::success) {
    throw Refused("the displays refused the change (error " + std::to_string(error) + ")");
  }
}

// "1512 x 982 points (3024 x 1964 pixels) at 120 Hz", as show prints a mode.
std::string modeInWords(const ModeSignature& mode) {
  return std::to_string(mode.width) + " x " + std::to_string(mode.height) + " points (" +
         std::to_string(mode.pixelWidth) + " x " + std::to_string(mode.pixelHeight) + " pixels) at " +
         formatNumber(mode.refreshRate) + " Hz";
}

// "1920x1080 (2x) at 60 Hz": a mode in the terms set-mode asks for it.
std::string modeAsRequested(const ModeSignature& mode) {
  // The scale is derived from the widths: a 1512-point mode of 3024 pixels gives 2, printed as
  // "1512x982 (2x) at 120 Hz". A zero width gives 0 instead of dividing by zero.
  const double scale = mode.width == 0 ? 0 : static_cast<double>(mode.pixelWidth) / mode.width;
  return std::to_string(mode.width) + "x" + std::to_string(mode.height) + " (" + formatNumber(scale) +
         "x) at " + formatNumber(mode.refreshRate) + " Hz";
}

// Throws Refused both for an unknown number and for an offline display, so move and set-mode
// report one message for either case before committing anything.
const Display& requireOnline(const WorldCore& core, DisplayID id) {
  const Display* display = const_cast<WorldCore&>(core).world().find(id);
  if (display == nullptr || !display->online) {
    throw Refused("display " + std::to_string(id) + " is not online");
  }
  return *display;
}

// --- show

std::string showJson(const World& world) {
  // states[index] is read alongside world.displays[index], so this relies on effective returning
  // one state per display, in the same order.
  const auto states = WorldCore::effective(world);
  json::Json displays = json::Json::array();
  for (std::size_t index = 0; index < world.displays.size(); ++index) {
    const Display& display = world.displays[index];
    const EffectiveDisplay& state = states[index];
    json::ObjectWriter writer;
    // Origin, mirror and current mode come from the effective state, while identity, online and
    // the list of modes come from the stored display; uuid and mode are JSON null when absent.
    writer.set("id", display.id)
        .set("kind", std::string(displayKindName(display.kind)))
        .set("vendor", display.vendor)
        .set("product", display.product)
        .set("serial", display.serial)
        .setRaw("uuid", display.uuid ? json::Json(*display.uuid) : json::Json(nullptr))
        .set("online", display.online)
        .setRaw("origin", json::Json::array({state.x, state.y}))
        .set("mirror", state.mirror)
        .set("main", display.id == world.mainDisplay)
        .setRaw("mode", state.modeIndex ? display.modes[*state.modeIndex].toJson() : json::Json(nullptr));
    json::Json modes = json::Json::array();
    for (const auto& mode : display.modes) {
      modes.push_back(mode.toJson());
    }
    writer.setRaw("modes", modes);
    // owner is null for a display that is not virtual and for a virtual display with no recorded
    // owner; only the pid is printed.
    const auto& owner = display.virtualState ? display.virtualState->owner : std::nullopt;
    writer.setRaw("owner", owner ? json::ObjectWriter().set("pid", owner->pid).take() : json::Json(nullptr));
    displays.push_back(writer.take());
  }
  return json::dump(
      json::ObjectWriter().set("generation", world.generation).setRaw("displays", displays).take());
}

// now turns due times into remaining seconds, and location names the world in the heading line.
std::string showWords(const World& world, TimePoint now, const std::string& location, bool listModes) {
  const auto states = WorldCore::effective(world);
  std::ostringstream text;
  text << "Display world " << location << ", generation " << world.generation << "\n";
  if (world.displays.empty()) {
    text << "  no displays\n";
  }
  for (std::size_t index = 0; index < world.displays.size(); ++index) {
    const Display& display = world.displays[index];
    const EffectiveDisplay& state = states[index];
    text << "  #" << display.id << " " << display.name << " (" << displayKindName(display.kind) << ", vendor "
         << display.vendor << ", product " << display.product << ", serial " << display.serial << ")";
    // An offline display gets only its identity line; its mode, origin, mirroring and virtual
    // details are skipped.
    if (!display.online) {
      text << " - offline\n";
      continue;
    }
    if (display.id == world.mainDisplay) {
      text << " - main";
    }
    text << "\n     ";
    if (state.modeIndex) {
      text << modeInWords(display.modes[*state.modeIndex]);
    } else {
      text << "no mode";
    }
    text << ", origin (" << state.x << ", " << state.y << ")";
    if (state.mirror != 0) {
      text << ", mirrors #" << state.mirror;
    }
    text << ", " << display.modes.size() << (display.modes.size() == 1 ? " mode\n" : " modes\n");
    if (listModes) {
      // Numbered as the mode numbers of the display services, which fault rules name with --code.
      for (std::size_t number = 0; number < display.modes.size(); ++number) {
        text << "     mode " << number << ": " << modeInWords(display.modes[number])
             << (state.modeIndex == number ? ", current\n" : "\n");
      }
    }
    if (display.virtualState) {
      const VirtualState& virtualState = *display.virtualState;
      text << "     owner "
           << (virtualState.owner ? "pid " + std::to_string(virtualState.owner->pid) : "none");
      // Remaining times are clamped at zero, so a due time already past prints as 0 s rather than
      // as a negative number.
      if (virtualState.modesAt) {
        text << ", modes appear in "
             << formatSeconds(std::max<Seconds>(*virtualState.modesAt - now, Seconds::zero()));
      }
      // A scheduled removal without removeAt prints as never.
      if (virtualState.removalScheduled) {
        text << ", removed "
             << (virtualState.removeAt
                     ? "in " + formatSeconds(std::max<Seconds>(*virtualState.removeAt - now, Seconds::zero()))
                     : std::string("never"));
      }
      text << "\n";
    }
  }
  // One line per overlay, naming its owner's pid and each display and property the overlay holds.
  for (const auto& overlay : world.overlays) {
    text << "  app-only changes of pid " << overlay.owner.pid << ":";
    for (const auto& entry : overlay.entries) {
      text << " #" << entry.display << " " << propertyName(entry.value.property);
    }
    text << "\n";
  }
  text << "  timing: modes appear after " << formatNumber(world.timing.modeDelay.count())
       << " s, released displays go "
       << (world.timing.removalDelay ? "after " + formatNumber(world.timing.removalDelay->count()) + " s"
                                     : "never")
       << "\n";
  // Each rule is printed with the option spellings that fault add takes. Options at their defaults
  // are left out: display 0, no scope, no code, no --once and zero delay.
  for (const auto& rule : world.faults) {
    text << "  fault " << rule.opText();
    if (rule.display != 0) {
      text << " --display " << rule.display;
    }
    if (rule.scope) {
      text << " --scope " << commitScopeName(*rule.scope);
    }
    if (rule.code) {
      text << " --code " << *rule.code;
    }
    if (rule.once) {
      text << " --once";
    }
    if (rule.delay > Seconds::zero()) {
      text << " --delay " << formatNumber(rule.delay.count());
    }
    text << "\n";
  }
  return text.str();
}

// --- commands

using Words = std::vector<std::string>;

// Opens the world only when a command has accepted its arguments, so that a bad command line
// creates nothing.
class StoreOpener {
 public:
  // Backed by a directory: nothing is created until the first call.
  explicit StoreOpener(std::filesystem::path directory) : directory_(std::move(directory)) {}
  // Backed by a given world: calls return that world and touch no folders.
  explicit StoreOpener(WorldAccess& world) : world_(&world) {}
  // The first call creates the missing parent folders and a WorldStore for the directory. Later
  // calls, including ones made inside an access body, return the same object.
  WorldAccess& operator()() {
    if (world_ == nullptr) {
      createMissingParentFolders(directory_);
      store_ = std::make_unique<WorldStore>(directory_);
      world_ = store_.get();
    }
    return *world_;
  }

 private:
  std::filesystem::path directory_;
  std::unique_ptr<WorldStore> store_;
  WorldAccess* world_ = nullptr;
};

// Builds the preset, passing the current boot ID, before opening the world, so an unknown name
// creates nothing; replace then swaps in the whole world.
int commandInit(StoreOpener& store, const Words& words, std::ostream&) {
  const Arguments arguments(words, {}, {});
  arguments.expectPositional(1, "init PRESET");
  auto world = makePreset(arguments.positional(0), WorldStore::currentBootID());
  if (!world) {
    throw UsageError("unknown preset \"" + arguments.positional(0) +
                     "\" (laptop+external, mirrored-pair, fixtures, empty)");
  }
  store().replace(std::move(*world));
  return 0;
}

// The text is built inside the access and written after it, so nothing is printed when access
// throws.
int commandShow(StoreOpener& store, const Words& words, std::ostream& out) {
  const Arguments arguments(words, {}, {"--json", "--modes"});
  arguments.expectPositional(0, "show [--json] [--modes]");
  std::string text;
  store().access([&](WorldCore& core) {
    text = arguments.flag("--json")
               ? showJson(core.world()) + "\n"
               : showWords(core.world(), core.now(), store().location(), arguments.flag("--modes"));
  });
  out << text;
  return 0;
}

int commandPlug(StoreOpener& store, const Words& words, std::ostream& out) {
  constexpr std::string_view kForm =
      "plug --vendor V --product P --serial S --size WxH [--scale 1|2] [--at X,Y] [--kind physical|fixture]";
  const Arguments arguments(words,
                            {"--vendor", "--product", "--serial", "--size", "--scale", "--at", "--kind"}, {});
  arguments.expectPositional(0, kForm);
  PlugRequest request;
  request.vendor = parseInteger<std::uint32_t>(arguments.required("--vendor", kForm), "vendor");
  request.product = parseInteger<std::uint32_t>(arguments.required("--product", kForm), "product");
  request.serial = parseInteger<std::uint32_t>(arguments.required("--serial", kForm), "serial");
  const auto [width, height] = parsePair<std::uint32_t>(arguments.required("--size", kForm), 'x', "size");
  // The bounds are checked in points before panelModes sees them, so both 0x0 and 20000x10 fail
  // here.
  if (width == 0 || height == 0 || width > 16384 || height > 16384) {
    throw UsageError("invalid size: each side must lie in 1...16384");
  }
  // With no --scale, a plugged display is 1x.
  const int scale = std::max(parseScale(arguments.option("--scale")), 1);
  if (const auto at = arguments.option("--at")) {
    request.origin = parsePair<std::int32_t>(*at, ',', "position");
  }
  const auto kind = displayKindNamed(arguments.option("--kind").value_or("physical"));
  if (!kind || *kind == DisplayKind::virtualDisplay) {
    throw UsageError("invalid kind (physical or fixture)");
  }
  request.kind = *kind;
  request.name = *kind == DisplayKind::fixture ? "Test Fixture" : "Plugged Display";
  // About 92 points per inch, the density of a common desktop monitor.
  request.sizeMillimeters = {std::round(width * 0.276), std::round(height * 0.276)};
  // The modes are built from the requested size and scale, with 60 passed as the rate.
  request.modes = panelModes(width, height, scale, 60);
  DisplayID added = 0;
  // plug returns the new number, which is printed alone on a line so that a script can capture it.
  store().access([&](WorldCore& core) { added = core.plug(request); });
  out << added << "\n";
  return 0;
}

// "0" parses too; mirror uses it as the master that ends mirroring.
DisplayID parseDisplay(const std::string& text) {
  return parseInteger<DisplayID>(text, "display number");
}

int commandUnplug(StoreOpener& store, const Words& words, std::ostream&) {
  const Arguments arguments(words, {}, {});
  arguments.expectPositional(1, "unplug ID");
  const DisplayID display = parseDisplay(arguments.positional(0));
  // unplug returns false when the display is not plugged in; throwing inside the access body makes
  // the command exit 1.
  store().access([&](WorldCore& core) {
    if (!core.unplug(display)) {
      throw Refused("display " + std::to_string(display) + " is not plugged in");
    }
  });
  return 0;
}

int commandMove(StoreOpener& store, const Words& words, std::ostream&) {
  const Arguments arguments(words, {}, {});
  arguments.expectPositional(3, "move ID X Y");
  const DisplayID display = parseDisplay(arguments.positional(0));
  const auto x = parseInteger<std::int32_t>(arguments.positional(1), "x");
  const auto y = parseInteger<std::int32_t>(arguments.positional(2), "y");
  store().access([&](WorldCore& core) {
    requireOnline(core, display);
    commitOrRefuse(core, display, PropertyValue::ofOrigin(x, y));
  });
  return 0;
}

// Rates as people type them: "59.95" names the 59.951 Hz mode.
bool sameRefreshRate(double left, double right) {
  // The tolerance is 0.01 Hz: 59.95 against 59.951 differs by 0.001 and matches, while 59.94
  // against 60 does not.
  return std::fabs(left - right) < 0.01;
}

// The mode set-mode asks for: a size in points, and a scale and a refresh rate when given.
struct ModeRequest {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int scale = 0;  // 0: any
  std::optional<double> hertz;

  // Width and height must match exactly. A scale requires pixelWidth = scale x width, computed in
  // 64 bits so it cannot overflow 32 bits: width 1512 at scale 2 wants 3024 pixels.
  bool admits(const ModeSignature& mode) const {
    return mode.width == width && mode.height == height &&
           (scale == 0 ||
            static_cast<std::uint64_t>(mode.pixelWidth) == static_cast<std::uint64_t>(scale) * width) &&
           (!hertz || sameRefreshRate(mode.refreshRate, *hertz));
  }
  std::string text() const {
    std::string words = std::to_string(width) + "x" + std::to_string(height);
    if (scale != 0) {
      words += " (" + std::to_string(scale) + "x)";
    }
    if (hertz) {
      words += " at " + formatNumber(*hertz) + " Hz";
    }
    return words;
  }
};

// The first mode the request admits. Without a refresh rate, one at the display's current rate comes
// first: a new size alone should not change the rate behind the person's back.
const ModeSignature* chooseMode(const Display& display, const EffectiveDisplay& state,
                                const ModeRequest& request) {
  // Returns the first admitted mode at once when a rate was asked for, when the display has no
  // current mode, or when the mode keeps the current rate. Otherwise the first admitted mode is
  // kept as the fallback. Example: at 120 Hz, with 1920x1080 at 60 Hz listed before 1920x1080 at
  // 120 Hz, the 120 Hz mode wins.
  const ModeSignature* chosen = nullptr;
  for (const auto& mode : display.modes) {
    if (!request.admits(mode)) {
      continue;
    }
    if (request.hertz || !state.modeIndex ||
        sameRefreshRate(display.modes[*state.modeIndex].refreshRate, mode.refreshRate)) {
      return &mode;
    }
    if (chosen == nullptr) {
      chosen = &mode;
    }
  }
  return chosen;
}

// "display 2 offers no mode 800x600; it offers 2560x1440 (1x) at 60 Hz, ..."
std::string modeNotOffered(const Display& display, const ModeRequest& request) {
  // The request is echoed in its own terms, followed by every offered mode in the terms that
  // set-mode takes.
  std::string text = "display " + std::to_string(display.id) + " offers no mode " + request.text();
  if (display.modes.empty()) {
    return text + "; it offers no modes at all";
  }
  std::vector<std::string> offered;
  for (const auto& mode : display.modes) {
    std::string words = modeAsRequested(mode);
    // Modes that read the same here, such as two that differ only in pixel height, are listed
    // once, in the order they first appear.
    if (std::find(offered.begin(), offered.end(), words) == offered.end()) {
      offered.push_back(std::move(words));
    }
  }
  text += "; it offers ";
  for (std::size_t index = 0; index < offered.size(); ++index) {
    text += (index == 0 ? "" : ", ") + offered[index];
  }
  return text;
}

int commandSetMode(StoreOpener& store, const Words& words, std::ostream&) {
  const Arguments arguments(words, {"--scale", "--hz"}, {});
  arguments.expectPositional(2, "set-mode ID WxH [--scale 1|2] [--hz R]");
  const DisplayID display = parseDisplay(arguments.positional(0));
  ModeRequest request;
  // --scale and --hz narrow the request. Without them, any scale is accepted and chooseMode
  // prefers the current rate.
  std::tie(request.width, request.height) = parsePair<std::uint32_t>(arguments.positional(1), 'x', "size");
  request.scale = parseScale(arguments.option("--scale"));
  if (const auto text = arguments.option("--hz")) {
    request.hertz = parseSeconds(*text, "refresh rate");
  }
  store().access([&](WorldCore& core) {
    const Display& target = requireOnline(core, display);
    // effective is recomputed from the world inside this access, so chooseMode compares against
    // the mode in force now.
    const auto states = WorldCore::effective(core.world());
    const ModeSignature* chosen = chooseMode(target, *WorldCore::find(states, display), request);
    if (chosen == nullptr) {
      throw Refused(modeNotOffered(target, request));
    }
    commitOrRefuse(core, display, PropertyValue::ofMode(*chosen));
  });
  return 0;
}

// Why a display cannot take part in a change: "display 9 does not exist", "display 3 is offline".
std::optional<std::string> unavailable(const World& world, DisplayID id) {
  // An unknown display is reported before an offline one; nullopt means the display can take part.
  const Display* display = world.find(id);
  if (display == nullptr) {
    return "display " + std::to_string(id) + " does not exist";
  }
  if (!display->online) {
    return "display " + std::to_string(id) + " is offline";
  }
  return std::nullopt;
}

// A refused mirror change in words, with the code of the display services beside them.
std::string mirrorRefusal(const World& world, DisplayID display, DisplayID master, ErrorCode error) {
  // The opening names the intended change: master 0 means ending the mirroring, and a master equal
  // to display means mirroring itself.
  const std::string name = "display " + std::to_string(display);
  std::string text = master == 0 ? "cannot end the mirroring of " + name
                     : master == display
                         ? "cannot make " + name + " mirror itself"
                         : "cannot make " + name + " mirror display " + std::to_string(master);
  // The reasons are tried in order: the display itself, then the master (skipped for 0), then a
  // cycle for invalidOperation on two distinct displays. Example: mirror 2 3 while display 3
  // mirrors 2 reads "cannot make display 2 mirror display 3: display 3 mirrors display 2 already,
  // ...". Any other error gets no reason, only its code.
  if (auto reason = unavailable(world, display)) {
    text += ": " + *reason;
  } else if (auto masterReason = master != 0 ? unavailable(world, master) : std::nullopt) {
    text += ": " + *masterReason;
  } else if (error == errors::invalidOperation && master != display) {
    const auto states = WorldCore::effective(world);
    const EffectiveDisplay* masterState = WorldCore::find(states, master);
    text += masterState != nullptr && masterState->mirror == display
                ? ": display " + std::to_string(master) + " mirrors " + name +
                      " already, and mirrors cannot form a cycle"
                : ": the mirrors would form a cycle";
  }
  return text + " (error " + std::to_string(error) + ")";
}

int commandMirror(StoreOpener& store, const Words& words, std::ostream&) {
  const Arguments arguments(words, {}, {});
  arguments.expectPositional(2, "mirror ID MASTER");
  const DisplayID display = parseDisplay(arguments.positional(0));
  const DisplayID master = parseDisplay(arguments.positional(1));
  // There is no requireOnline here: the commit itself decides, and mirrorRefusal explains a
  // refusal from the same world the commit saw.
  store().access([&](WorldCore& core) {
    const ErrorCode error =
        core.commit({{display, PropertyValue::ofMirror(master)}}, CommitScope::session, {});
    if (error != errors::success) {
      throw Refused(mirrorRefusal(core.world(), display, master, error));
    }
  });
  return 0;
}

int commandAddVirtual(StoreOpener& store, const Words& words, std::ostream& out) {
  constexpr std::string_view kForm = "add-virtual --vendor V --product P --serial S [--owner PID]";
  const Arguments arguments(words, {"--vendor", "--product", "--serial", "--owner"}, {});
  arguments.expectPositional(0, kForm);
  VirtualDisplayDescriptor descriptor;
  descriptor.name = "Virtual Display";
  descriptor.vendorID = parseInteger<std::uint32_t>(arguments.required("--vendor", kForm), "vendor");
  descriptor.productID = parseInteger<std::uint32_t>(arguments.required("--product", kForm), "product");
  descriptor.serialNumber = parseInteger<std::uint32_t>(arguments.required("--serial", kForm), "serial");
  descriptor.maxPixelsWide = 2560;
  descriptor.maxPixelsHigh = 1600;
  descriptor.sizeInMillimeters = {286, 179};
  // With --owner, the pid must be positive and birthToken must return a token for it; otherwise
  // Refused is thrown before the world is opened. The pid and the token together form the owner.
  std::optional<OwnerIdentity> owner;
  if (const auto text = arguments.option("--owner")) {
    const auto pid = parseInteger<pid_t>(*text, "process number");
    const auto token = pid > 0 ? birthToken(pid) : std::nullopt;
    if (!token) {
      throw Refused("process " + *text + " is not running");
    }
    owner = OwnerIdentity{pid, *token};
  }
  DisplayID added = 0;
  // Creating the display and applying its settings share one access body, so both run against the
  // same WorldCore, and a throw from either leaves through the same access.
  store().access([&](WorldCore& core) {
    added = core.createVirtual(descriptor, owner);
    // Applies one 1280 x 800 mode at 60 Hz with the flag true, passing the same owner as
    // createVirtual.
    core.applySettings(added, {{{1280, 800, 60}}, true}, owner);
  });
  out << added << "\n";
  return 0;
}

// The event ops that act on an existing display, which fault add refuses without --display; every
// other op may leave --display out.
bool needsDisplay(FaultOp op) {
  switch (op) {
    case FaultOp::unplug:
    case FaultOp::replug:
    case FaultOp::foreignMode:
    case FaultOp::foreignOrigin:
    case FaultOp::foreignMirror:
    case FaultOp::removeMode:
    case FaultOp::duplicateIdentity:
      return true;
    default:
      return false;
  }
}

int commandFault(StoreOpener& store, const Words& words, std::ostream&) {
  constexpr std::string_view kForm =
      "fault add OP [--display ID] [--scope app|session] [--code N] [--once] [--delay S] | fault clear";
  const Arguments arguments(words, {"--display", "--scope", "--code", "--delay"}, {"--once"});
  // Only the bare word "clear" clears the rules; an option after it falls through to the add path
  // and fails the positional check.
  if (words.size() == 1 && words[0] == "clear") {
    store().access([](WorldCore& core) { core.clearFaults(); });
    return 0;
  }
  arguments.expectPositional(2, kForm);
  if (arguments.positional(0) != "add") {
    throw UsageError("usage: krv-displays " + std::string(kForm));
  }
  const std::string& text = arguments.positional(1);
  FaultRule rule;
  const auto colon = text.find(':');
  const auto op = faultOpNamed(std::string_view(text).substr(0, colon));
  // The name before the first colon is the op. missing needs a colon and every other op refuses
  // one, so both "missing" alone and "plug:x" are unknown operations.
  if (!op || (*op == FaultOp::missing) != (colon != std::string::npos)) {
    throw UsageError("unknown fault operation \"" + text + "\" (see krv-displays --help)");
  }
  rule.op = *op;
  if (rule.op == FaultOp::missing) {
    // The text after the colon names the interface; an unknown one is a usage error.
    rule.capability = capabilityNamed(std::string_view(text).substr(colon + 1));
    if (!rule.capability) {
      throw UsageError("unknown interface in \"" + text + "\" (see krv-displays --help)");
    }
  }
  if (const auto display = arguments.option("--display")) {
    rule.display = parseDisplay(*display);
  }
  // rule.display stays 0, meaning no display, unless --display is given.
  if (needsDisplay(rule.op) && rule.display == 0) {
    throw UsageError("fault " + text + " needs --display");
  }
  if (const auto scope = arguments.option("--scope")) {
    // --scope is accepted only by the two completion ops.
    if (rule.op != FaultOp::complete && rule.op != FaultOp::completeNoop) {
      throw UsageError("--scope applies only to complete and complete-noop");
    }
    rule.scope = commitScopeNamed(*scope);
    if (!rule.scope) {
      throw UsageError("invalid scope \"" + *scope + "\" (app or session)");
    }
  }
  if (const auto code = arguments.option("--code")) {
    rule.code = parseInteger<std::int64_t>(*code, "code");
    // Event ops read --code as a serial, a mode number, an x position or a display number, so only
    // the other ops need it to fit in ErrorCode.
    if (!isEventFault(rule.op) && !std::in_range<ErrorCode>(*rule.code)) {
      throw UsageError("code " + *code + " is out of range");
    }
  }
  rule.once = arguments.flag("--once");
  if (const auto delay = arguments.option("--delay")) {
    rule.delay = Seconds(parseSeconds(*delay, "delay"));
  }
  // The rule is fully built and checked before the world is opened; addFault then stores it.
  store().access([&](WorldCore& core) { core.addFault(rule); });
  return 0;
}

int commandTiming(StoreOpener& store, const Words& words, std::ostream& out) {
  const Arguments arguments(words, {"--mode-delay", "--removal-delay"}, {});
  arguments.expectPositional(0, "timing [--mode-delay S] [--removal-delay S|never]");
  const auto modeDelay = arguments.option("--mode-delay");
  const auto removalDelay = arguments.option("--removal-delay");
  std::optional<Seconds> mode;
  // The outer optional is empty when --removal-delay was not given; the inner one is empty for
  // never.
  std::optional<std::optional<Seconds>> removal;
  if (modeDelay) {
    mode = Seconds(parseSeconds(*modeDelay, "mode delay"));
  }
  if (removalDelay) {
    removal = *removalDelay == "never" ? std::optional<Seconds>()
                                       : std::optional(Seconds(parseSeconds(*removalDelay, "removal delay")));
  }
  Timing timing;
  // The current timing is read and updated inside one access, so an option not given keeps its
  // stored value: timing --removal-delay never leaves the mode delay as it was.
  store().access([&](WorldCore& core) {
    timing = core.world().timing;
    if (mode || removal) {
      timing.modeDelay = mode.value_or(timing.modeDelay);
      if (removal) {
        timing.removalDelay = *removal;
      }
      core.setTiming(timing);
    }
  });
  // Prints only when no option was given, from the timing read inside the access.
  if (!mode && !removal) {
    out << "mode delay " << formatNumber(timing.modeDelay.count()) << " s, removal delay "
        << (timing.removalDelay ? formatNumber(timing.removalDelay->count()) + " s" : std::string("never"))
        << "\n";
  }
  return 0;
}

int commandWait(StoreOpener& store, const Words& words, std::ostream&) {
  constexpr std::string_view kForm =
      "wait --until no-virtual|generation-above N|'generation>N' [--timeout S]";
  const Arguments arguments(words, {"--until", "--timeout"}, {});
  const std::string until = arguments.required("--until", kForm);
  std::optional<std::uint64_t> generationAbove;
  // "generation-above N" is the same condition as "generation>N" without a > for the shell to take.
  if (until == "generation-above") {
    // N is the only positional word here; the other forms of the condition take none.
    arguments.expectPositional(1, kForm);
    generationAbove = parseInteger<std::uint64_t>(arguments.positional(0), "generation");
  } else {
    arguments.expectPositional(0, kForm);
    if (until.starts_with("generation>")) {
      // 11 is the length of "generation>", so "generation>41" parses 41.
      generationAbove = parseInteger<std::uint64_t>(std::string_view(until).substr(11), "generation");
    } else if (until != "no-virtual") {
      throw UsageError("invalid condition \"" + until +
                       "\" (no-virtual, generation-above N or 'generation>N', quoted)");
    }
  }
  const Seconds timeout = arguments.option("--timeout")
                              ? Seconds(parseSeconds(*arguments.option("--timeout"), "timeout"))
                              : Seconds(10.0);
  // The deadline is fixed once, so a wait woken by changes that do not meet the condition still
  // ends once the whole timeout has passed.
  const auto deadline = std::chrono::steady_clock::now() + toNanoseconds(timeout);
  while (true) {
    std::uint64_t generation = 0;
    bool reached = false;
    // The condition is checked inside an access. no-virtual holds when no display has a virtual
    // state, so an empty world meets it at once.
    store().access([&](WorldCore& core) {
      const World& world = core.world();
      generation = world.generation;
      reached = generationAbove
                    ? world.generation > *generationAbove
                    : std::none_of(world.displays.begin(), world.displays.end(),
                                   [](const Display& display) { return display.virtualState.has_value(); });
    });
    if (reached) {
      return 0;
    }
    // remaining is cut to whole milliseconds, so less than 1 ms left counts as a time-out. An
    // empty result from waitForChange also ends the wait with 1; any other result loops back to
    // check the condition again.
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0 || !store().waitForChange(generation, remaining)) {
      return 1;
    }
  }
}

}  // namespace

namespace {

// given is null for the tool backed by a directory; otherwise every command runs on that world.
int runOn(WorldAccess* given, const std::vector<std::string>& arguments, std::ostream& out,
          std::ostream& err) {
  Words words = arguments;
  std::optional<std::filesystem::path> directory;
  try {
    // --world is recognized only as the first word; anywhere else it reaches the command's
    // Arguments, which refuse it as an unknown option.
    if (!words.empty() && words[0] == "--world") {
      if (words.size() < 2 || words[1].empty()) {
        throw UsageError("option --world needs a directory");
      }
      directory = words[1];
      words.erase(words.begin(), words.begin() + 2);
    }
    if (words.empty()) {
      throw UsageError("no command (see krv-displays --help)");
    }
    const std::string command = words[0];
    words.erase(words.begin());
    // Help is answered before any world is opened or any command is looked up.
    if (command == "--help" || command == "-h" || command == "help") {
      out << kUsage;
      return 0;
    }
    using Command = int (*)(StoreOpener&, const Words&, std::ostream&);
    // The table is built once, on the first call.
    static const std::map<std::string, Command> commands = {
        {"init", commandInit},     {"show", commandShow},
        {"plug", commandPlug},     {"unplug", commandUnplug},
        {"move", commandMove},     {"set-mode", commandSetMode},
        {"mirror", commandMirror}, {"add-virtual", commandAddVirtual},
        {"fault", commandFault},   {"timing", commandTiming},
        {"wait", commandWait},
    };
    const auto found = commands.find(command);
    if (found == commands.end()) {
      throw UsageError("unknown command \"" + command + "\" (see krv-displays --help)");
    }
    // A directory cannot apply when a world is given, so the pair is refused, but only after the
    // command name has been found.
    if (given != nullptr && directory) {
      throw UsageError("option --world names no world here");
    }
    // Without --world the default directory is used; StoreOpener still opens nothing until the
    // command asks for the world.
    StoreOpener store = given != nullptr ? StoreOpener(*given)
                                         : StoreOpener(directory.value_or(WorldStore::defaultDirectory()));
    // The command gets only the words after its name.
    return found->second(store, words, out);
  } catch (const UsageError& error) {
    err << "krv-displays: " << error.what() << "\n";
    return 2;
  } catch (const Refused& error) {
    err << "krv-displays: " << error.what() << "\n";
    return 1;
  } catch (const WorldStoreError& error) {
    err << "krv-displays: " << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    err << "krv-displays: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace

// Runs on the world in the --world directory or in the default directory.
int runDisplaysTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  return runOn(nullptr, arguments, out, err);
}

// Runs on a world the caller holds, such as one in memory; --world is refused here.
int runDisplaysTool(WorldAccess& world, const std::vector<std::string>& arguments, std::ostream& out,
                    std::ostream& err) {
  return runOn(&world, arguments, out, err);
}

}  // namespace korvanite::platform::displays
