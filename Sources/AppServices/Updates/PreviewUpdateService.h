// The update service of the interface preview: no engine, no channels, a message that says updates are
// unavailable, and an automatic-check switch that only remembers its position. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Sources/AppServices/Updates/AppUpdateServicing.h"

namespace korvanite {

class PreviewUpdateService : public AppUpdateServicing {
  Q_OBJECT

 public:
  static constexpr std::string_view unavailableKey = "settings.updateUnavailable";

  using AppUpdateServicing::AppUpdateServicing;

  bool isAvailable() const override { return false; }
  bool automaticallyChecksForUpdates() const override { return automaticallyChecksForUpdates_; }
  void setAutomaticallyChecksForUpdates(bool enabled) override {
    if (enabled != automaticallyChecksForUpdates_) {
      automaticallyChecksForUpdates_ = enabled;
      emit automaticallyChecksForUpdatesChanged();
    }
  }
  std::optional<std::string> messageKey() const override { return std::string(unavailableKey); }
  std::vector<UpdateChannel> availableChannels() const override { return {}; }
  UpdateChannel selectedChannel() const override { return UpdateChannel::stable; }
  void setSelectedChannel(UpdateChannel) override {}
  void checkForUpdates() override {}

 private:
  bool automaticallyChecksForUpdates_ = false;
};

}  // namespace korvanite
