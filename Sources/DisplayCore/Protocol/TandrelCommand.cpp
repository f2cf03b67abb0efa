/*
 * Decodes, encodes and checks the application's commands to the helper. fromJson reads every
 * member without judging it; validate then applies the per-operation table from rulesFor to each
 * optional field in a fixed order and throws invalidCommand at the first breach. Only after all
 * field checks does a required journal validate itself, so its own error comes up only for a
 * command that is otherwise well formed.
 */
#include "Sources/DisplayCore/Protocol/TandrelCommand.h"

#include <algorithm>

#include "Sources/DisplayCore/Protocol/TandrelProtocolError.h"

namespace korvanite {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

namespace {

// What an operation demands of one field.
enum class Rule { required, absent, ignored };

// One Rule per optional field; the brace lists in rulesFor give them in declaration order:
// configuration, mode, preparationID, recoverySessionID, journal.
struct FieldRules {
  Rule configuration;
  Rule mode;
  Rule preparationID;
  Rule recoverySessionID;
  Rule journal;  // a required journal is also validated, after every other check
};

// For example, select returns {absent, required, required, ignored, ignored}: no configuration,
// and both a mode and a preparation ID must be present.
FieldRules rulesFor(TandrelCommand::Operation operation) {
  using Operation = TandrelCommand::Operation;
  constexpr Rule req = Rule::required;
  constexpr Rule abs = Rule::absent;
  constexpr Rule any = Rule::ignored;
  switch (operation) {
    case Operation::prepare:
      return {req, abs, any, req, abs};
    case Operation::prepareReconcile:
      return {abs, abs, any, any, req};
    case Operation::activate:
      return {req, abs, req, any, any};
    case Operation::select:
      return {abs, req, req, any, any};
    case Operation::reconcile:
      return {abs, abs, req, any, any};
    case Operation::stop:
      return {abs, abs, any, any, any};
    case Operation::restore:
      return {abs, abs, any, any, req};
  }
  // An operation value outside the listed cases demands that every field be absent.
  return {abs, abs, abs, abs, abs};
}

template <class T>
void checkField(Rule rule, const std::optional<T>& field) {
  if ((rule == Rule::required && !field) || (rule == Rule::absent && field)) {
    throw TandrelProtocolError::invalidCommand();
  }
}

}  // namespace

void TandrelCommand::validate(const std::optional<DisplayConfiguration>& activeConfiguration) const {
  // A version mismatch or a missing census rejects every operation before the table is consulted.
  if (protocolVersion != tandrelProtocolVersion || !observedDisplays) {
    throw TandrelProtocolError::invalidCommand();
  }
  const FieldRules rules = rulesFor(operation);
  checkField(rules.configuration, configuration);
  checkField(rules.mode, mode);
  // Runs after checkField(rules.mode, mode), which has already required a mode for select, so
  // *mode always has a value here.
  if (operation == Operation::select) {
    // The mode must be one of the running configuration's modes, not merely its selected one.
    const bool known = activeConfiguration &&
                       std::find(activeConfiguration->modes().begin(), activeConfiguration->modes().end(),
                                 *mode) != activeConfiguration->modes().end();
    if (!known) {
      throw TandrelProtocolError::invalidCommand();
    }
  }
  checkField(rules.preparationID, preparationID);
  checkField(rules.recoverySessionID, recoverySessionID);
  checkField(rules.journal, journal);
  // Only journals that the operation requires are validated; a journal that an operation ignores
  // passes through unchecked.
  if (rules.journal == Rule::required) {
    journal->validate();
  }
}

// No operation-specific rule is applied here; a decoded command still has to go through validate.
TandrelCommand TandrelCommand::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  TandrelCommand command;
  command.protocolVersion = reader.required<std::int64_t>("protocolVersion");
  command.requestID = reader.required<platform::UUID>("requestID");
  command.operation = reader.required<Operation>("operation");
  command.configuration = reader.optional<DisplayConfiguration>("configuration");
  command.mode = reader.optional<DisplayMode>("mode");
  command.preparationID = reader.optional<platform::UUID>("preparationID");
  command.journal = reader.optional<RecoveryJournal>("journal");
  command.recoverySessionID = reader.optional<platform::UUID>("recoverySessionID");
  command.verifyOnly = reader.optional<bool>("verifyOnly");
  command.observedDisplays = reader.optional<DisplayCensus>("observedDisplays");
  return command;
}

Json TandrelCommand::toJson() const {
  return ObjectWriter()
      .set("protocolVersion", protocolVersion)
      .set("requestID", requestID)
      .set("operation", operation)
      .setOptional("configuration", configuration)
      .setOptional("mode", mode)
      .setOptional("preparationID", preparationID)
      .setOptional("journal", journal)
      .setOptional("recoverySessionID", recoverySessionID)
      .setOptional("verifyOnly", verifyOnly)
      .setOptional("observedDisplays", observedDisplays)
      .take();
}

}  // namespace korvanite
