/*
 * Implements the display system object and the low-level display functions: text formatting, the
 * run-loop clock, decoding of the private mode record, the current mode, the Retina mode search,
 * mode changes, online display lists and identity JSON. Every mode read goes through readMode. It
 * checks the mode capabilities that KRVDisplaySystem looks up once, fills a zeroed record from the
 * services and decodes it with KRVDecodeModeRecord. KRVFindRetinaMode holds one OperationScope for
 * its whole poll loop and re-reads the services on each look. The JSON helpers turn missing, null,
 * wrongly typed or unparsable values into empty results.
 */
#include "Sources/DisplayNative/KRVDisplayModes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace korvanite {

namespace displays = platform::displays;
using platform::json::Json;

namespace {

// Copies sizeof(T) bytes with memcpy instead of casting the pointer, so a field at any offset of
// the byte record is read without alignment or aliasing trouble. The caller must have checked that
// the record is long enough, as KRVDecodeModeRecord does before any read.
template <class T>
T readField(std::span<const std::uint8_t> record, std::size_t offset) {
  T value;
  std::memcpy(&value, record.data() + offset, sizeof value);
  return value;
}

// Reads one mode of the display through its private record.
bool readMode(const KRVDisplaySystem& system, std::uint32_t displayID, std::int32_t modeNumber,
              KRVDisplayMode& mode) {
  // Negative numbers are refused before the services are asked. This includes the -1 that
  // KRVReadCurrentMode keeps when currentModeNumber writes nothing.
  if (modeNumber < 0 || !KRVModeAPIsAvailable(system)) {
    return false;
  }
  std::array<std::uint8_t, KRVModeRecordLength> record{};
  // The record stays zeroed (and is refused) when the system cannot describe the mode.
  system.services().modeDescription(displayID, modeNumber, record);
  return KRVDecodeModeRecord(record, modeNumber, mode);
}

}  // namespace

// A clock is replaced by KRVSystemRunLoopClock unless both uptime and wait are set, so callers of
// clock() can invoke both functions without checking them.
KRVDisplaySystem::KRVDisplaySystem(displays::DisplayServices& services, const platform::LogSink& log,
                                   KRVRunLoopClock clock)
    : services_(services),
      log_(platform::appLogger("default", log)),
      recoveryLog_(platform::appLogger("DisplayRecovery", log)),
      clock_(clock.uptime && clock.wait ? std::move(clock) : KRVSystemRunLoopClock()) {}

KRVDisplaySystem::Interfaces KRVDisplaySystem::interfaces() const {
  // call_once makes the lookup run once per system even when several threads ask at once; later
  // calls only copy the cached flags. modeAPIs requires all four mode capabilities because the
  // mode functions use them together.
  std::call_once(lookUp_, [this] {
    interfaces_.modeAPIs = services_.hasCapability(displays::Capability::currentModeNumber) &&
                           services_.hasCapability(displays::Capability::modeCount) &&
                           services_.hasCapability(displays::Capability::modeDescription) &&
                           services_.hasCapability(displays::Capability::configureModeNumber);
    interfaces_.privateDisplayList = services_.hasCapability(displays::Capability::privateDisplayList);
    interfaces_.displayUUID = services_.hasCapability(displays::Capability::displayUUID);
  });
  return interfaces_;
}

// Formats in two passes: vsnprintf on a copy of the arguments measures the length, then the string
// is sized to length + 1 for the terminator and trimmed back. The copy is needed because a va_list
// can be walked only once. A length of zero or less (empty output or an encoding error) gives an
// empty string. Example: "%u" with 42 measures 2, writes into 3 bytes and returns "42".
std::string KRVFormat(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(arguments);
  return text;
}

KRVRunLoopClock KRVSystemRunLoopClock() {
  // uptime is steady_clock's time since its own epoch, so only differences between two readings
  // mean anything, as in the Retina search's deadline.
  return {
      [] { return KRVSeconds(std::chrono::steady_clock::now().time_since_epoch()); },
      [](KRVSeconds duration) {
        // Zero or negative durations return at once instead of sleeping.
        if (duration > KRVSeconds::zero()) {
          std::this_thread::sleep_for(duration);
        }
      },
  };
}

bool KRVModeAPIsAvailable(const KRVDisplaySystem& system) {
  return system.interfaces().modeAPIs;
}

bool KRVDecodeModeRecord(std::span<const std::uint8_t> record, std::int32_t modeNumber,
                         KRVDisplayMode& mode) {
  // The length check comes before any field read, so every readField offset stays inside the
  // record.
  if (record.data() == nullptr || record.size() < KRVModeRecordLength || modeNumber < 0) {
    return false;
  }
  const auto width = readField<std::uint32_t>(record, displays::kModeRecordWidthOffset);
  const auto height = readField<std::uint32_t>(record, displays::kModeRecordHeightOffset);
  const auto refresh = readField<std::uint16_t>(record, displays::kModeRecordRefreshOffset);
  const auto scale = readField<float>(record, displays::kModeRecordScaleOffset);
  // The bounds keep the pixel products small: at most 32768 x 4 = 131072, which fits both uint32
  // and float exactly.
  if (width < 1 || width > 32768 || height < 1 || height > 32768 || !std::isfinite(scale) || scale < 1.0f ||
      scale > 4.0f) {
    return false;
  }
  // Single precision, half to even (the default rounding mode): 1.5 x 5 = 7.5 gives 8.
  mode.width = width;
  mode.height = height;
  // Example: width 1280 at scale 2.0 gives pixelWidth 2560, and height 800 gives pixelHeight 1600.
  mode.pixelWidth = static_cast<std::uint32_t>(std::nearbyintf(scale * static_cast<float>(width)));
  mode.pixelHeight = static_cast<std::uint32_t>(std::nearbyintf(scale * static_cast<float>(height)));
  mode.modeNumber = modeNumber;
  mode.density = scale;
  // The record holds the rate as a whole uint16, so the double never has a fraction.
  mode.refreshRate = static_cast<double>(refresh);
  return true;
}

bool KRVReadCurrentMode(const KRVDisplaySystem& system, std::uint32_t displayID, KRVDisplayMode& mode) {
  // Display 0 and offline displays are refused before the mode number is requested.
  if (displayID == 0 || !KRVModeAPIsAvailable(system) || !system.services().isOnline(displayID)) {
    return false;
  }
  std::int32_t modeNumber = -1;
  system.services().currentModeNumber(displayID, modeNumber);
  return readMode(system, displayID, modeNumber, mode);
}

bool KRVFindRetinaMode(const KRVDisplaySystem& system, std::uint32_t displayID, std::uint32_t width,
                       std::uint32_t height, std::int32_t& modeNumber) {
  if (!KRVModeAPIsAvailable(system)) {
    return false;
  }
  const KRVRunLoopClock& clock = system.clock();
  // The deadline is fixed once, so the search ends after about KRVRetinaSearchTimeout no matter
  // how long each look takes.
  const KRVSeconds deadline = clock.uptime() + KRVRetinaSearchTimeout;
  displays::DisplayServices& services = system.services();
  // One reading of the world per look: the mode count and every record come from the same one.
  const displays::DisplayServices::OperationScope search(services);
  std::int32_t count = 0;
  for (;;) {
    services.readAgain();
    count = 0;
    services.numberOfModes(displayID, count);
    // A count outside 1...4096 is treated as no usable list for this look, and the loop waits.
    // count keeps the last value for the diagnostic log below.
    if (count >= 1 && count <= 4096) {
      for (std::int32_t number = 0; number < count; ++number) {
        KRVDisplayMode mode;
        if (!readMode(system, displayID, number, mode)) {
          continue;
        }
        // Only the logical size and an exact doubling count; the refresh rate is ignored. Example:
        // a request for 1280 x 800 matches a mode with 2560 x 1600 pixels. The 64-bit products
        // cannot overflow even for the largest uint32 request.
        if (mode.width == width && mode.height == height &&
            static_cast<std::uint64_t>(mode.pixelWidth) == 2ull * width &&
            static_cast<std::uint64_t>(mode.pixelHeight) == 2ull * height) {
          modeNumber = number;
          return true;
        }
      }
    }
    // remaining is taken after the look, and the wait is capped by it. With 0.005 s left the loop
    // waits 0.005 s, not the 0.02 s interval, then makes one last look before giving up.
    const KRVSeconds remaining = deadline - clock.uptime();
    if (remaining <= KRVSeconds::zero()) {
      break;
    }
    clock.wait(std::min(remaining, KRVRetinaSearchPollInterval));
  }

  // After the timeout the result is false either way. The last count and up to 16 decodable modes
  // are only logged for diagnosis.
  system.log().error(KRVFormat("Korvanite Retina mode missing display=%u count=%d requested=%ux%u", displayID,
                               count, width, height));
  if (count <= 0) {
    return false;
  }
  for (std::int32_t number = 0; number < std::min(count, 16); ++number) {
    KRVDisplayMode mode;
    if (readMode(system, displayID, number, mode)) {
      system.log().error(KRVFormat("Korvanite offered mode=%d logical=%ux%u pixels=%ux%u", number, mode.width,
                                   mode.height, mode.pixelWidth, mode.pixelHeight));
    }
  }
  return false;
}

bool KRVConfigureMode(const KRVDisplaySystem& system, displays::DisplayConfiguration& configuration,
                      std::uint32_t displayID, std::int32_t modeNumber) {
  if (!configuration.isOpen()) {
    return false;
  }
  KRVDisplayMode mode;
  // Reading the mode first refuses a negative or undecodable number before the configuration is
  // touched.
  if (!readMode(system, displayID, modeNumber, mode)) {
    return false;
  }
  // A change the system refuses is reported here rather than found missing after the commit.
  return system.services().configureModeNumber(configuration, displayID, modeNumber) ==
         displays::errors::success;
}

std::optional<std::vector<std::uint32_t>> KRVDisplayIDsForResult(
    displays::ErrorCode error, const std::uint32_t* ids, std::uint32_t count,
    const std::function<bool(std::uint32_t)>& filter) {
  // None for a failed status, a count beyond the buffer capacity, or null ids with a non-zero
  // count. A count of 0 with null ids gives an empty list, not none.
  if (error != displays::errors::success || count > displays::kMaximumDisplayListLength ||
      (ids == nullptr && count > 0)) {
    return std::nullopt;
  }
  std::vector<std::uint32_t> result;
  for (std::uint32_t index = 0; index < count; ++index) {
    if (filter(ids[index])) {
      result.push_back(ids[index]);
    }
  }
  return result;
}

std::optional<std::vector<std::uint32_t>> KRVOnlineDisplayIDs(const KRVDisplaySystem& system,
                                                              std::string* error) {
  displays::DisplayServices& services = system.services();
  // The private list is preferred when the capability exists; both calls are limited to
  // kMaximumDisplayListLength entries.
  const displays::DisplayList list = system.interfaces().privateDisplayList
                                         ? services.privateDisplayList(displays::kMaximumDisplayListLength)
                                         : services.onlineDisplayList(displays::kMaximumDisplayListLength);
  // A fixed buffer: a count beyond what the list filled reads zeros, which no display has.
  std::array<std::uint32_t, displays::kMaximumDisplayListLength> buffer{};
  // copy_n is bounded by the smaller size, so a list longer than the buffer cannot overrun it.
  std::copy_n(list.ids.begin(), std::min(list.ids.size(), buffer.size()), buffer.begin());
  // list.count, not ids.size(), decides how many entries are read, and isOnline drops displays
  // that are not online.
  auto result = KRVDisplayIDsForResult(list.status, buffer.data(), list.count,
                                       [&](std::uint32_t id) { return services.isOnline(id); });
  if (!result && error != nullptr) {
    *error = list.status != displays::errors::success
                 ? KRVFormat("Die Online-Displays konnten nicht gelesen werden (macOS %d).", list.status)
                 : std::string("Die Liste der Online-Displays ist ungültig oder unvollständig.");
  }
  return result;
}

std::optional<Json> KRVRecoveryIdentityObject(const KRVDisplaySystem& system, std::uint32_t displayID) {
  // The identity needs a UUID, so no object is built when the interface is missing or the display
  // gives none.
  if (!system.interfaces().displayUUID) {
    return std::nullopt;
  }
  displays::DisplayServices& services = system.services();
  const auto uuid = services.displayUUID(displayID);
  if (!uuid) {
    return std::nullopt;
  }
  return platform::json::ObjectWriter()
      .set("uuid", *uuid)
      .set("vendor", services.vendorNumber(displayID))
      .set("product", services.modelNumber(displayID))
      .set("serial", services.serialNumber(displayID))
      .take();
}

std::optional<std::string> KRVRecoveryIdentityJSON(const KRVDisplaySystem& system, std::uint32_t displayID) {
  const auto identity = KRVRecoveryIdentityObject(system, displayID);
  if (!identity) {
    return std::nullopt;
  }
  return platform::json::dump(*identity);
}

bool KRVJSONEqual(const Json& left, const Json& right) {
  // Numbers are compared by value. If either is a float, both are compared as doubles, so 60
  // equals 60.0. A signed and an unsigned value are equal only when the signed one is not negative
  // and matches as uint64, so -1 never equals 18446744073709551615.
  if (left.is_number() && right.is_number()) {
    if (left.is_number_float() || right.is_number_float()) {
      return left.get<double>() == right.get<double>();
    }
    if (left.is_number_unsigned() && right.is_number_unsigned()) {
      return left.get<std::uint64_t>() == right.get<std::uint64_t>();
    }
    if (!left.is_number_unsigned() && !right.is_number_unsigned()) {
      return left.get<std::int64_t>() == right.get<std::int64_t>();
    }
    const Json& unsignedValue = left.is_number_unsigned() ? left : right;
    const Json& signedValue = left.is_number_unsigned() ? right : left;
    return signedValue.get<std::int64_t>() >= 0 &&
           static_cast<std::uint64_t>(signedValue.get<std::int64_t>()) == unsignedValue.get<std::uint64_t>();
  }
  // Outside numbers the types must match, so a boolean never equals a number or a string.
  if (left.type() != right.type()) {
    return false;
  }
  if (left.is_object()) {
    if (left.size() != right.size()) {
      return false;
    }
    // With equal sizes, finding every left key in right with an equal value proves equality
    // whatever the key order. Nested values are compared by the same rules through recursion.
    for (const auto& [key, value] : left.items()) {
      const auto found = right.find(key);
      if (found == right.end() || !KRVJSONEqual(value, *found)) {
        return false;
      }
    }
    return true;
  }
  if (left.is_array()) {
    if (left.size() != right.size()) {
      return false;
    }
    for (std::size_t index = 0; index < left.size(); ++index) {
      if (!KRVJSONEqual(left[index], right[index])) {
        return false;
      }
    }
    return true;
  }
  // Strings, booleans and null fall back to the library's own equality.
  return left == right;
}

const Json* KRVJSONMember(const Json& value, const char* key) {
  if (!value.is_object()) {
    return nullptr;
  }
  const auto found = value.find(key);
  // A null member counts as missing, so callers need only one check.
  if (found == value.end() || found->is_null()) {
    return nullptr;
  }
  return &*found;
}

std::optional<Json> KRVParseJSON(std::string_view text) {
  // Only DecodingError is caught; it becomes none.
  try {
    return platform::json::parse(text);
  } catch (const platform::json::DecodingError&) {
    return std::nullopt;
  }
}

}  // namespace korvanite
