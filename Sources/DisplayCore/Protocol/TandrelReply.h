// The helper's answer to one command, one compact JSON object per line on its standard output.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Foundation/UUID.h"
#include "Platform/Json/StrictJson.h"
#include "Sources/DisplayCore/Journal/RecoveryJournal.h"
#include "Sources/DisplayCore/Model/MirrorStatus.h"
#include "Sources/DisplayCore/Model/RawValue.h"
#include "Sources/DisplayCore/Protocol/TandrelCommand.h"

namespace korvanite {

// The machine-readable reason of certain failures.
enum class TandrelErrorCode {
  topologyChanged,       // the attached displays are not those the command was prepared for: prepare again
  configurationChanged,  // a reconciliation found the configuration changed from outside
};

template <>
struct RawValues<TandrelErrorCode> {
  static constexpr std::array<std::pair<TandrelErrorCode, std::string_view>, 2> table{{
      {TandrelErrorCode::topologyChanged, "topologyChanged"},
      {TandrelErrorCode::configurationChanged, "configurationChanged"},
  }};
};

// Fields in wire order; absent optionals are not written.
struct TandrelReply {
  std::int64_t protocolVersion = tandrelProtocolVersion;
  std::optional<platform::UUID> requestID{};  // absent only when the command's line gave none
  bool success = false;
  std::optional<MirrorStatus> status{};  // the virtual display after the command
  std::optional<std::string> error{};    // the user-facing description of a failure
  std::optional<TandrelErrorCode> errorCode{};
  std::optional<RecoveryJournal> journal{};       // built by a preparation
  std::optional<platform::UUID> preparationID{};  // of the preparation built

  static TandrelReply fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const;
  friend bool operator==(const TandrelReply&, const TandrelReply&) = default;
};

}  // namespace korvanite
