// The user's opt-in to anonymous usage data and the signals it allows: the launch, and one signal per
// display event with the chosen iPad model, size, restoration source and failure as text parameters.
// Nothing is started or sent without the opt-in and a configuration; an event naming a model outside
// the catalog sends nothing, so no identifier but the catalog's own ever leaves the machine.
//
// The client is started at most once per process: at construction when the user had already agreed,
// else at the first opt-in; afterwards opting out and in only switches it off and on. Main thread only.
#pragma once

#include <QObject>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Platform/Defaults/UserDefaults.h"
#include "Product/ProductCatalog.h"
#include "Sources/AppServices/Analytics/TelemetryClient.h"
#include "Sources/AppServices/Analytics/TelemetryConfiguration.h"
#include "Sources/DisplayCore/Control/DisplayEvent.h"

namespace korvanite {

class TelemetryService : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
  Q_PROPERTY(bool isAvailable READ isAvailable CONSTANT)

 public:
  // The user-defaults key of the opt-in; absent reads as false.
  static constexpr std::string_view enabledKey = "shareAnonymousUsageData";

  // defaults outlives the service. Throws std::invalid_argument for a configuration without a client.
  TelemetryService(platform::UserDefaults& defaults, std::optional<TelemetryConfiguration> configuration,
                   const ProductCatalog& catalog, std::shared_ptr<TelemetryClient> client,
                   QObject* parent = nullptr);

  bool isEnabled() const { return isEnabled_; }
  bool isAvailable() const { return configuration_.has_value(); }
  const std::optional<TelemetryConfiguration>& configuration() const { return configuration_; }

  // Stores and publishes a changed opt-in, then switches the client; nothing for the current value.
  // Throws the store's DefaultsError when the opt-in cannot be stored, and then changes nothing.
  void setEnabled(bool enabled);
  void appLaunched();
  void record(const DisplayEvent& event);

 signals:
  void isEnabledChanged();

 private:
  void startClient();
  void send(const std::string& name, const std::map<std::string, std::string>& parameters);

  bool isEnabled_ = false;
  platform::UserDefaults& defaults_;
  std::optional<TelemetryConfiguration> configuration_;
  std::set<std::string> modelIDs_;
  std::shared_ptr<TelemetryClient> client_;
  bool hasStarted_ = false;
};

}  // namespace korvanite
