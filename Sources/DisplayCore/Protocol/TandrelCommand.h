// One request of the application to the display helper, one compact JSON object per line on the
// helper's standard input. The same record and the same rules serve both programs.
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
#include "Sources/DisplayCore/Model/DisplayCensus.h"
#include "Sources/DisplayCore/Model/DisplayConfiguration.h"
#include "Sources/DisplayCore/Model/DisplayMode.h"
#include "Sources/DisplayCore/Model/RawValue.h"

namespace korvanite {

inline constexpr std::int64_t tandrelProtocolVersion = 2;

// Fields in wire order; absent optionals are not written.
struct TandrelCommand {
  enum class Operation { prepare, prepareReconcile, activate, select, reconcile, stop, restore };

  std::int64_t protocolVersion = tandrelProtocolVersion;
  platform::UUID requestID{};  // the reply echoes it
  Operation operation = Operation::stop;
  std::optional<DisplayConfiguration> configuration{};
  std::optional<DisplayMode> mode{};
  std::optional<platform::UUID> preparationID{};  // the preparation this command commits
  std::optional<RecoveryJournal> journal{};
  std::optional<platform::UUID> recoverySessionID{};  // the session a prepare builds its journal for
  std::optional<bool> verifyOnly{};                   // restore: only read back and compare
  std::optional<DisplayCensus> observedDisplays{};    // the census taken just before sending

  // The protocol's rules for a command, given the caller's active configuration (absent before the
  // first activation). Throws TandrelProtocolError::invalidCommand, or the journal's own
  // RecoveryError::invalidJournal for a journal that the operation hands to a restore or reconciliation.
  void validate(const std::optional<DisplayConfiguration>& activeConfiguration) const;

  static TandrelCommand fromJson(const platform::json::Json& value, const std::string& path);
  platform::json::Json toJson() const;
  friend bool operator==(const TandrelCommand&, const TandrelCommand&) = default;
};

template <>
struct RawValues<TandrelCommand::Operation> {
  using Operation = TandrelCommand::Operation;
  static constexpr std::array<std::pair<Operation, std::string_view>, 7> table{{
      {Operation::prepare, "prepare"},
      {Operation::prepareReconcile, "prepareReconcile"},
      {Operation::activate, "activate"},
      {Operation::select, "select"},
      {Operation::reconcile, "reconcile"},
      {Operation::stop, "stop"},
      {Operation::restore, "restore"},
  }};
};

}  // namespace korvanite
