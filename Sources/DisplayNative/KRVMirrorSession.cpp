/*
 * Runs one mirror session: a virtual HiDPI display is created from a checked configuration, and
 * every allowed online display mirrors it at a chosen 2x mode. activateConfigurationJSON validates
 * the JSON, checks interfaces and targets, requires committed recovery journal text, creates the
 * virtual display and then calls configureWidth. configureWidth finds the Retina mode, requires
 * each target to be recorded in the journal's snapshots, detaches earlier mirrors, sets the mode
 * and mirrors in one configuration and checks the result. setWidth and reconcile reuse
 * configureWidth with the stored requested size. stop restores the journal before dropping the
 * display and the journal text, and lastError_ carries the German text of the latest failure.
 */
#include "Sources/DisplayNative/KRVMirrorSession.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Sources/DisplayNative/KRVDisplayModes.h"
#include "Sources/DisplayNative/KRVDisplaySnapshot.h"
#include "Sources/DisplayNative/KRVRecoveryJournal.h"

namespace korvanite {

namespace displays = platform::displays;
using platform::json::Json;

namespace {

constexpr std::uint32_t kOwnVendor = 19286;
constexpr std::uint32_t kOwnProduct = 1;
// Display size factors over 2752 of native, roomy, dense and maximum, in the configuration's order.
constexpr std::array<std::uint64_t, 4> kSizeFactors = {1376, 1600, 1920, 2048};
// Each mode width is round(native x factor / 2752); for example, native 2752 with factor 1376
// gives 1376.
constexpr std::uint64_t kFactorBase = 2752;
constexpr double kRefreshRate = 60;

// A JSON number, not a boolean, with a finite value.
std::optional<double> KRVNumber(const Json* value) {
  if (value == nullptr || !value->is_number()) {
    return std::nullopt;
  }
  const double number = value->get<double>();
  if (!std::isfinite(number)) {
    return std::nullopt;
  }
  return number;
}

// A number that is a whole value in 1...4294967295.
std::optional<std::uint32_t> KRVUInt32(const Json* value) {
  const auto number = KRVNumber(value);
  // Zero, negatives, fractions and values above 2^32 - 1 are refused: 60.5 gives none, 1920.0
  // gives 1920.
  if (!number || *number <= 0 || *number > 4294967295.0 || std::trunc(*number) != *number) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*number);
}

bool isText(const Json* value) {
  return value != nullptr && value->is_string();
}

// The checks of a display configuration that the session relies on: four modes derived from the
// native size by the four size factors, each twice its size in pixels at 60 Hz, and a selected mode
// that is one of them.
std::optional<Json> checkedConfiguration(std::string_view text) {
  const std::optional<Json> parsed = KRVParseJSON(text);
  if (!parsed || !parsed->is_object()) {
    return std::nullopt;
  }
  const Json& configuration = *parsed;
  const Json* geometryID = KRVJSONMember(configuration, "geometryID");
  // geometryID must be a non-empty string; displayName only needs to be a string.
  if (!isText(geometryID) || geometryID->get_ref<const std::string&>().empty() ||
      !isText(KRVJSONMember(configuration, "displayName"))) {
    return std::nullopt;
  }
  const auto nativeWidth = KRVUInt32(KRVJSONMember(configuration, "nativeWidth"));
  const auto nativeHeight = KRVUInt32(KRVJSONMember(configuration, "nativeHeight"));
  // The native width must not be smaller than the native height.
  if (!nativeWidth || !nativeHeight || *nativeWidth < *nativeHeight) {
    return std::nullopt;
  }
  const auto ppi = KRVNumber(KRVJSONMember(configuration, "ppi"));
  // The millimetre sizes computed here are the ones the virtual display later uses, so they must
  // be finite.
  if (!ppi || *ppi <= 0 || !std::isfinite(*nativeWidth * 25.4 / *ppi) ||
      !std::isfinite(*nativeHeight * 25.4 / *ppi)) {
    return std::nullopt;
  }
  const Json* modes = KRVJSONMember(configuration, "modes");
  const Json* selected = KRVJSONMember(configuration, "selectedMode");
  // Exactly four modes are required, one per size factor, in the same order.
  if (modes == nullptr || !modes->is_array() || modes->size() != kSizeFactors.size() || selected == nullptr ||
      !selected->is_object()) {
    return std::nullopt;
  }
  for (std::size_t index = 0; index < kSizeFactors.size(); ++index) {
    const Json& mode = (*modes)[index];
    if (!mode.is_object()) {
      return std::nullopt;
    }
    const std::uint64_t scaledWidth = *nativeWidth * kSizeFactors[index];
    const std::uint64_t scaledHeight = *nativeHeight * kSizeFactors[index];
    for (const std::uint64_t scaled : {scaledWidth, scaledHeight}) {
      // The lower bound lets the smallest product still round to 1: (1376 + 1376) / 2752 = 1.
      if (scaled < 1376 || scaled > 5909874997919ull) {
        return std::nullopt;
      }
    }
    const auto width = KRVUInt32(KRVJSONMember(mode, "width"));
    const auto height = KRVUInt32(KRVJSONMember(mode, "height"));
    const auto pixelWidth = KRVUInt32(KRVJSONMember(mode, "pixelWidth"));
    const auto pixelHeight = KRVUInt32(KRVJSONMember(mode, "pixelHeight"));
    const auto refreshRate = KRVNumber(KRVJSONMember(mode, "refreshRate"));
    // Adding half the base before dividing rounds half up. Example: native 2064 with factor 1600
    // gives 3302400, and (3302400 + 1376) / 2752 = 1200. Pixels must then be 2400, and the refresh
    // rate exactly 60.
    if (!width || !height || !pixelWidth || !pixelHeight || !refreshRate ||
        *width != (scaledWidth + kFactorBase / 2) / kFactorBase ||
        *height != (scaledHeight + kFactorBase / 2) / kFactorBase ||
        *pixelWidth != 2 * static_cast<std::uint64_t>(*width) ||
        *pixelHeight != 2 * static_cast<std::uint64_t>(*height) || *refreshRate != kRefreshRate) {
      return std::nullopt;
    }
  }
  // The selected mode must equal one of the four modes by value, not just by size.
  if (std::none_of(modes->begin(), modes->end(),
                   [&](const Json& mode) { return KRVJSONEqual(mode, *selected); })) {
    return std::nullopt;
  }
  return parsed;
}

// Whether the mode is the 2x mode of width x height at the session's refresh rate.
bool isRetinaMode(const KRVDisplayMode& mode, std::uint32_t width, std::uint32_t height) {
  // Unlike KRVFindRetinaMode, this also requires the 60 Hz refresh rate.
  return mode.width == width && mode.height == height &&
         mode.pixelWidth == 2 * static_cast<std::uint64_t>(width) &&
         mode.pixelHeight == 2 * static_cast<std::uint64_t>(height) && mode.refreshRate == kRefreshRate;
}

std::uint32_t modeValue(const Json& mode, const char* key) {
  // A missing or invalid value reads as 0. No mode of a checked configuration has 0, so it never
  // matches a registered size.
  return KRVUInt32(KRVJSONMember(mode, key)).value_or(0);
}

}  // namespace

KRVMirrorSession::KRVMirrorSession(const KRVDisplaySystem& system) : system_(system) {}

KRVMirrorSession::~KRVMirrorSession() {
  // Destruction restores through the journal; a failed restore's result is dropped here.
  stop();
}

std::uint32_t KRVMirrorSession::displayID() const {
  return display_ ? display_->displayID() : 0;
}

std::optional<KRVDisplayMode> KRVMirrorSession::currentMode() const {
  KRVDisplayMode mode;
  // The mode is read live on each call, so the width, height and pixel getters each make their own
  // system call.
  if (!display_ || !KRVReadCurrentMode(system_, displayID(), mode)) {
    return std::nullopt;
  }
  return mode;
}

std::uint32_t KRVMirrorSession::width() const {
  const auto mode = currentMode();
  return mode ? mode->width : 0;
}
std::uint32_t KRVMirrorSession::height() const {
  const auto mode = currentMode();
  return mode ? mode->height : 0;
}
std::uint32_t KRVMirrorSession::pixelWidth() const {
  const auto mode = currentMode();
  return mode ? mode->pixelWidth : 0;
}
std::uint32_t KRVMirrorSession::pixelHeight() const {
  const auto mode = currentMode();
  return mode ? mode->pixelHeight : 0;
}

std::optional<std::vector<std::uint32_t>> KRVMirrorSession::targets() {
  // An observed list, when set, replaces the live online list. targetDisplayIDs_, when set,
  // narrows the candidates, and the session's own display is always left out.
  std::optional<std::vector<std::uint32_t>> candidates = observedDisplayIDs_;
  if (!candidates) {
    std::string error;
    candidates = KRVOnlineDisplayIDs(system_, &error);
    if (!candidates) {
      lastError_ = error;
      return std::nullopt;
    }
  }
  const std::uint32_t own = displayID();
  std::vector<std::uint32_t> result;
  for (const std::uint32_t candidate : *candidates) {
    const bool allowed = !targetDisplayIDs_ || std::find(targetDisplayIDs_->begin(), targetDisplayIDs_->end(),
                                                         candidate) != targetDisplayIDs_->end();
    if (candidate != own && allowed) {
      result.push_back(candidate);
    }
  }
  return result;
}

std::optional<std::vector<std::uint32_t>> KRVMirrorSession::mirrorTargets() {
  auto current = targets();
  // An empty target list becomes a failure with a message. When targets() itself fails, the error
  // it set is kept.
  if (current && current->empty()) {
    fail("Kein angeschlossenes Display zum Spiegeln vorhanden.");
    return std::nullopt;
  }
  return current;
}

std::optional<Json> KRVMirrorSession::committedJournal() const {
  // The journal is parsed afresh from its text on each call; unparsable text gives none.
  return recoveryJournalJSON_ ? KRVParseJSON(*recoveryJournalJSON_) : std::nullopt;
}

std::optional<std::string> KRVMirrorSession::geometryID() const {
  if (!display_ || !configuration_) {
    return std::nullopt;
  }
  const Json* geometry = KRVJSONMember(*configuration_, "geometryID");
  if (!isText(geometry)) {
    return std::nullopt;
  }
  return geometry->get<std::string>();
}

double KRVMirrorSession::refreshRate() const {
  const auto mode = currentMode();
  return mode ? mode->refreshRate : 0;
}

std::vector<std::uint32_t> KRVMirrorSession::mirroredTargetIDs() {
  if (!display_) {
    return {};
  }
  const auto current = targets();
  if (!current) {
    return {};
  }
  displays::DisplayServices& services = system_.services();
  const std::uint32_t own = displayID();
  // Mirroring is all or nothing: one target that does not mirror the own display empties the
  // result. An empty target list also gives an empty result.
  const bool allMirror = std::all_of(current->begin(), current->end(), [&](std::uint32_t target) {
    return services.mirrorsDisplay(target) == own;
  });
  return allMirror ? *current : std::vector<std::uint32_t>{};
}

bool KRVMirrorSession::isRegisteredWidth(std::uint32_t width, std::uint32_t height) const {
  const Json* modes = configuration_ ? KRVJSONMember(*configuration_, "modes") : nullptr;
  if (modes == nullptr || !modes->is_array()) {
    return false;
  }
  return std::any_of(modes->begin(), modes->end(), [&](const Json& mode) {
    return modeValue(mode, "width") == width && modeValue(mode, "height") == height;
  });
}

bool KRVMirrorSession::fail(std::string text) {
  lastError_ = std::move(text);
  return false;
}

bool KRVMirrorSession::failCode(std::int32_t code, const std::string& operation) {
  // The operation text becomes "<operation> fehlgeschlagen (macOS <code>).".
  return fail(operation + " fehlgeschlagen (macOS " + std::to_string(code) + ").");
}

bool KRVMirrorSession::checkSystemInterfaces() {
  if (!KRVModeAPIsAvailable(system_)) {
    return fail("Diese macOS-Version stellt die benötigte Auflösungssteuerung nicht bereit.");
  }
  displays::DisplayServices& services = system_.services();
  for (const auto capability :
       {displays::Capability::virtualDisplay, displays::Capability::virtualDisplayDescriptor,
        displays::Capability::virtualDisplayMode, displays::Capability::virtualDisplaySettings}) {
    if (!services.hasCapability(capability)) {
      return fail(
          "Diese macOS-Version stellt die benötigten virtuellen Display-Schnittstellen nicht bereit.");
    }
  }
  return true;
}

bool KRVMirrorSession::activateConfigurationJSON(std::string_view configurationJSON) {
  // A failure must never report the text of an earlier one.
  lastError_.reset();
  auto configuration = checkedConfiguration(configurationJSON);
  if (!configuration) {
    return fail("Ungültige iPad-Konfiguration.");
  }
  const Json& selected = (*configuration)["selectedMode"];
  const std::uint32_t selectedWidth = modeValue(selected, "width");
  const std::uint32_t selectedHeight = modeValue(selected, "height");

  // With a display already active, the same configuration only switches size through setWidth,
  // while a different one is refused until the session stops. configuration_ is therefore replaced
  // only when no display exists.
  if (display_) {
    if (configuration_ && KRVJSONEqual(*configuration_, *configuration)) {
      return setWidth(selectedWidth, selectedHeight);
    }
    return fail("Vor dem Profilwechsel muss die Spiegelung beendet werden.");
  }
  // The configuration is kept even if the interface or target checks below fail.
  configuration_ = std::move(configuration);

  if (!checkSystemInterfaces()) {
    return false;
  }
  const auto current = mirrorTargets();
  if (!current) {
    return false;
  }
  // No virtual display exists before a journal that can undo the change has been committed.
  const std::optional<Json> journal = committedJournal();
  if (!journal) {
    return fail("Die dauerhafte Wiederherstellung wurde noch nicht vorbereitet.");
  }

  const Json& config = *configuration_;
  displays::VirtualDisplayDescriptor descriptor;
  descriptor.name = config["displayName"].get<std::string>();
  descriptor.vendorID = kOwnVendor;
  descriptor.productID = kOwnProduct;
  const Json* ownDisplay = KRVJSONMember(*journal, "ownDisplay");
  // The serial comes from the journal's ownDisplay entry, or 0 when it is missing or invalid.
  descriptor.serialNumber =
      ownDisplay != nullptr ? KRVUInt32(KRVJSONMember(*ownDisplay, "serial")).value_or(0) : 0;
  displays::VirtualDisplaySettings settings;
  settings.hiDPI = true;
  // The maximum pixel size covers the largest mode, and every mode is offered at 60 Hz.
  for (const Json& mode : config["modes"]) {
    descriptor.maxPixelsWide = std::max(descriptor.maxPixelsWide, modeValue(mode, "pixelWidth"));
    descriptor.maxPixelsHigh = std::max(descriptor.maxPixelsHigh, modeValue(mode, "pixelHeight"));
    settings.modes.push_back({modeValue(mode, "width"), modeValue(mode, "height"), kRefreshRate});
  }
  const double ppi = config["ppi"].get<double>();
  descriptor.sizeInMillimeters = {modeValue(config, "nativeWidth") * 25.4 / ppi,
                                  modeValue(config, "nativeHeight") * 25.4 / ppi};
  // These are the sRGB primaries with the D65 white point.
  descriptor.redPrimary = {0.64, 0.33};
  descriptor.greenPrimary = {0.30, 0.60};
  descriptor.bluePrimary = {0.15, 0.06};
  descriptor.whitePoint = {0.3127, 0.3290};

  display_ = system_.services().createVirtualDisplay(descriptor);
  // Create, apply settings, then configure the mode and mirrors. The requested size is stored only
  // when all three succeed, so setWidth and reconcile later fall back to a size that worked.
  if (display_ && display_->applySettings(settings) && configureWidth(selectedWidth, selectedHeight)) {
    requestedWidth_ = selectedWidth;
    requestedHeight_ = selectedHeight;
    lastError_.reset();
    return true;
  }

  // The message is taken before stop(), because stop() clears lastError_. A failed stop appends
  // its own error.
  const std::string message =
      lastError_.value_or("Das virtuelle Retina-Display konnte nicht angelegt werden.");
  if (stop()) {
    return fail(message);
  }
  return fail(message + " " + lastError_.value_or(""));
}

bool KRVMirrorSession::configureWidth(std::uint32_t width, std::uint32_t height) {
  const auto current = mirrorTargets();
  if (!current) {
    return false;
  }
  // Without a journal, snapshots stays null, so every target fails the recorded check below and
  // nothing is reconfigured.
  const std::optional<Json> journal = committedJournal();

  const std::uint32_t own = displayID();
  std::int32_t retinaMode = -1;
  // The Retina mode is found before any configuration change, so a missing mode leaves the
  // displays untouched.
  if (!KRVFindRetinaMode(system_, own, width, height, retinaMode)) {
    return fail("Der angeforderte 2×-Retina-Modus wird von macOS nicht angeboten.");
  }

  // Only displays that the journal can put back are ever reconfigured.
  displays::DisplayServices& services = system_.services();
  const Json* snapshots = journal ? KRVJSONMember(*journal, "snapshots") : nullptr;
  for (const std::uint32_t target : *current) {
    const auto identity = KRVRecoveryIdentityObject(system_, target);
    const bool recorded = identity && KRVSnapshotsHoldIdentity(snapshots, *identity);
    if (!recorded || !services.isOnline(target)) {
      return fail("Ein neues Display muss vor der Änderung dauerhaft gesichert werden.");
    }
  }

  // Earlier mirrors go first, so that no target mirrors through another display.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> mirrors;
  // The own display is added, so a mirror it may hold is also detached.
  std::vector<std::uint32_t> candidates = *current;
  candidates.push_back(own);
  for (const std::uint32_t candidate : candidates) {
    if (const std::uint32_t source = services.mirrorsDisplay(candidate); source != 0) {
      mirrors.emplace_back(candidate, source);
    }
  }
  if (!mirrors.empty()) {
    displays::DisplayConfiguration detach;
    if (const auto code = services.beginConfiguration(detach); code != displays::errors::success) {
      return failCode(code, "Display-Konfiguration starten");
    }
    for (const auto& [mirror, source] : mirrors) {
      // Mirroring to display 0 detaches. One failure cancels the whole detach configuration.
      if (const auto code = services.configureMirror(detach, mirror, 0); code != displays::errors::success) {
        services.cancelConfiguration(detach);
        return failCode(code, KRVFormat("Vorherige Spiegelung lösen (%u, Quelle %u)", mirror, source));
      }
    }
    if (const auto code = services.completeConfiguration(detach, displays::CommitScope::appOnly);
        code != displays::errors::success) {
      return failCode(code, "Spiegelung lösen bestätigen");
    }
  }

  displays::DisplayConfiguration configuration;
  if (const auto code = services.beginConfiguration(configuration); code != displays::errors::success) {
    return failCode(code, "Display-Konfiguration starten");
  }
  // KRVConfigureMode reports only true or false, so the generic failure code stands in the
  // message.
  if (!KRVConfigureMode(system_, configuration, own, retinaMode)) {
    services.cancelConfiguration(configuration);
    return failCode(displays::errors::failure, "Retina-Modus setzen");
  }
  for (const std::uint32_t target : *current) {
    if (const auto code = services.configureMirror(configuration, target, own);
        code != displays::errors::success) {
      services.cancelConfiguration(configuration);
      return failCode(code, "Display spiegeln");
    }
  }
  if (const auto code = services.completeConfiguration(configuration, displays::CommitScope::appOnly);
      code != displays::errors::success) {
    return failCode(code, "Retina-Spiegelung bestätigen");
  }

  const auto mode = currentMode();
  // The commit is checked, not trusted: the own display must show the 2x mode at 60 Hz, and every
  // target must mirror it.
  if (mode && isRetinaMode(*mode, width, height) && mirroredTargetIDs().size() == current->size()) {
    return true;
  }
  return fail("macOS hat die angeforderte Retina-Spiegelung nicht bestätigt.");
}

bool KRVMirrorSession::setWidth(std::uint32_t width, std::uint32_t height) {
  lastError_.reset();
  if (!display_) {
    return fail("Die iPad-Spiegelung ist nicht aktiv.");
  }
  if (!isRegisteredWidth(width, height)) {
    return fail("Unbekannte iPad-Auflösung.");
  }
  if (configureWidth(width, height)) {
    requestedWidth_ = width;
    requestedHeight_ = height;
    lastError_.reset();
    return true;
  }
  // The error is saved first because the retry overwrites lastError_. The retry goes back to the
  // last size that worked, and if that also fails the session is stopped.
  const std::string error = lastError_.value_or("");
  if (!configureWidth(requestedWidth_, requestedHeight_)) {
    stop();
  }
  return fail(error);
}

bool KRVMirrorSession::reconcile() {
  lastError_.reset();
  if (!display_) {
    return true;
  }
  const auto mode = currentMode();
  // Nothing is reapplied while the mode matches and the targets mirror the display; otherwise the
  // requested size is configured again.
  if (mode && isRetinaMode(*mode, requestedWidth_, requestedHeight_) && !mirroredTargetIDs().empty()) {
    return true;
  }
  return configureWidth(requestedWidth_, requestedHeight_);
}

bool KRVMirrorSession::stop() {
  lastError_.reset();
  if (recoveryJournalJSON_) {
    std::string error;
    if (!KRVRestoreRecoveryJournal(system_, *recoveryJournalJSON_, displayID(), display_ != nullptr, false,
                                   &error)) {
      // Everything stays, so that a later stop or a fresh helper can restore.
      return fail(error);
    }
  }
  // The display and the journal text are released only after a successful restore, or when there
  // was no journal.
  display_.reset();
  recoveryJournalJSON_.reset();
  lastError_.reset();
  return true;
}

}  // namespace korvanite
