/*
 * Turns display events into named analytics signals with text parameters and passes them to the
 * client only while the opt-in holds and the client has started. The constructor reads the stored
 * opt-in and collects the catalog's model identifiers. setEnabled stores and publishes a change,
 * then either switches a running client or starts it. record maps an event to a signal, drops it
 * when its model is not in the catalog, and hands it to send, which checks the opt-in and the
 * start again.
 */
#include "Sources/AppServices/Analytics/TelemetryService.h"

#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace korvanite {

namespace {

using Parameters = std::map<std::string, std::string>;

// Every selection-based signal carries these two parameters: the model identifier as given and the
// raw text of the size.
Parameters selectionParameters(const DisplaySelection& selection) {
  return {{"iPadModel", selection.modelID}, {"displaySize", std::string(rawValue(selection.size))}};
}

// Adds parameters only when a failure is present, so an event without one sends just its base
// parameters.
void addFailure(Parameters& parameters, const std::optional<DisplayFailure>& failure) {
  if (failure) {
    parameters["failureReason"] = std::string(rawValue(failure->reason));
    parameters["failureDisposition"] = std::string(rawValue(failure->disposition));
  }
}

struct NamedSignal {
  std::string name;
  Parameters parameters;
  // The selection whose model must be in the catalog, when the event carries one.
  std::optional<std::string> modelID;
};

NamedSignal signalOf(const DisplayEvent& event) {
  return std::visit(
      [](const auto& value) -> NamedSignal {
        using Event = std::decay_t<decltype(value)>;
        // Each alternative of the event variant gets its own signal name. The last branch takes
        // whatever alternative is left, reads its source and carries no model identifier, so the
        // catalog check in record never drops it.
        if constexpr (std::is_same_v<Event, DisplayEvent::SelectionSaved>) {
          return {"Korvanite.Selection.saved", selectionParameters(value.selection), value.selection.modelID};
        } else if constexpr (std::is_same_v<Event, DisplayEvent::SelectionFailed>) {
          auto parameters = selectionParameters(value.selection);
          addFailure(parameters, value.failure);
          return {"Korvanite.Selection.failed", std::move(parameters), value.selection.modelID};
        } else if constexpr (std::is_same_v<Event, DisplayEvent::ActivationFinished>) {
          auto parameters = selectionParameters(value.selection);
          addFailure(parameters, value.failure);
          // For example, an activation with succeeded false becomes
          // "Korvanite.Display.activationFailed", with the failure reason and disposition added
          // when present.
          return {value.succeeded ? "Korvanite.Display.activated" : "Korvanite.Display.activationFailed",
                  std::move(parameters), value.selection.modelID};
        } else {
          Parameters parameters{{"source", std::string(rawValue(value.source))}};
          addFailure(parameters, value.failure);
          return {value.succeeded ? "Korvanite.Display.restored" : "Korvanite.Display.restorationFailed",
                  std::move(parameters), std::nullopt};
        }
      },
      event.value);
}

}  // namespace

TelemetryService::TelemetryService(platform::UserDefaults& defaults,
                                   std::optional<TelemetryConfiguration> configuration,
                                   const ProductCatalog& catalog, std::shared_ptr<TelemetryClient> client,
                                   QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      configuration_(std::move(configuration)),
      client_(std::move(client)) {
  // Refusing this case here lets startClient and setEnabled dereference client_ whenever a
  // configuration exists.
  if (configuration_ && !client_) {
    throw std::invalid_argument("Usage analytics needs a client to send through.");
  }
  for (const auto& model : catalog.models) {
    modelIDs_.insert(model.id);
  }
  isEnabled_ = defaults_.boolean(enabledKey).value_or(false);
  if (isEnabled_ && configuration_) {
    startClient();
  }
}

void TelemetryService::setEnabled(bool enabled) {
  if (enabled == isEnabled_) {
    return;
  }
  // Stored first: a choice that cannot be kept is not acted on.
  defaults_.set(enabledKey, enabled);
  isEnabled_ = enabled;
  emit isEnabledChanged();
  // Once the client has started, later changes only switch it on and off. Without a configuration,
  // hasStarted_ stays false and nothing is started.
  if (hasStarted_) {
    client_->setEnabled(enabled);
  } else if (isEnabled_ && configuration_) {
    startClient();
  }
}

void TelemetryService::appLaunched() {
  // No configuration check is needed here: send requires hasStarted_, which only startClient sets,
  // and it is only called with a configuration.
  send("Korvanite.App.launched", {});
}

void TelemetryService::record(const DisplayEvent& event) {
  if (!isEnabled_ || !configuration_) {
    return;
  }
  const NamedSignal signal = signalOf(event);
  // An event whose selection names a model outside catalog.models sends nothing.
  if (signal.modelID && !modelIDs_.contains(*signal.modelID)) {
    return;
  }
  send(signal.name, signal.parameters);
}

void TelemetryService::startClient() {
  if (hasStarted_) {
    return;
  }
  client_->start(*configuration_);
  // Set only after start returns. If start throws, the flag stays false and the next opt-in tries
  // again.
  hasStarted_ = true;
}

void TelemetryService::send(const std::string& name, const Parameters& parameters) {
  if (isEnabled_ && hasStarted_) {
    client_->signal(name, parameters);
  }
}

}  // namespace korvanite
