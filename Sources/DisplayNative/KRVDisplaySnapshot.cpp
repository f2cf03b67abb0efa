#include "Sources/DisplayNative/KRVDisplaySnapshot.h"

namespace korvanite {

using platform::json::Json;

std::optional<KRVDisplaySnapshot> KRVDisplaySnapshot::initWithDisplayID(std::uint32_t) {
  return std::nullopt;
}

Json KRVModeObject(const platform::displays::DisplayMode&) {
  return Json::object();
}

std::optional<Json> KRVCurrentModeObject(std::uint32_t) {
  return std::nullopt;
}

std::vector<Json> KRVAllModeObjects(std::uint32_t) {
  return {};
}

std::optional<std::string> KRVCaptureRecoverySnapshots(std::span<const std::uint32_t>, std::string*) {
  return std::nullopt;
}

}  // namespace korvanite
