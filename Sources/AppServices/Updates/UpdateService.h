// Software updates over the update engine: decides from the Info.plist whether the engine may run at
// all, builds the channel policy and the engine's delegate, creates and starts the engine, and serves
// the settings page its availability, automatic-check setting, message key and channels. A build whose
// update configuration is incomplete never starts the engine; one whose engine cannot be created or
// started reports "update.unavailable". Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Bundle/InfoPlist.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Updates/Engine/SoftwareUpdater.h"
#include "Sources/AppServices/Updates/AppUpdateServicing.h"
#include "Sources/AppServices/Updates/UpdateChannelPolicy.h"
#include "Sources/AppServices/Updates/UpdateCoordinator.h"
#include "Sources/AppServices/Updates/UpdateSessionDelegate.h"

namespace korvanite {

class UpdateService : public AppUpdateServicing {
  Q_OBJECT

 public:
  // Where the channel policy keeps the choice and reads the channel table; by default the suite the
  // engine's defaults-domain entry names (else the standard store) and the product's own table.
  struct ChannelSources {
    platform::UserDefaults* defaults = nullptr;
    const platform::Bundle* table = nullptr;
  };

  // Whether the Info.plist's update configuration is complete and consistent: an https feed with a
  // host, a 32-byte signature key in strict Base64 that is the published key of the build's channel
  // (when it names one), manual installation, and a development build keeping the engine's settings in
  // the application identifier's ".preview" suite. Fails closed.
  static bool isConfigured(const platform::InfoPlist& info, const platform::Bundle* channelTable = nullptr);

  // The coordinator outlives the service. makeUpdater may be empty: the build then has no engine and
  // is treated as one whose engine cannot be started.
  UpdateService(UpdateCoordinator& coordinator, const platform::InfoPlist& info,
                platform::SoftwareUpdaterFactory makeUpdater, ChannelSources channelSources,
                QObject* parent = nullptr);
  ~UpdateService() override;

  UpdateSessionDelegate& delegate() const { return *delegate_; }
  UpdateChannelPolicy* channelPolicy() const { return channelPolicy_.get(); }

  bool isAvailable() const override { return updater_ != nullptr; }
  bool automaticallyChecksForUpdates() const override { return observedAutomaticChecks_; }
  void setAutomaticallyChecksForUpdates(bool enabled) override;
  std::optional<std::string> messageKey() const override { return delegate_->messageKey(); }
  std::vector<UpdateChannel> availableChannels() const override;
  UpdateChannel selectedChannel() const override;
  void setSelectedChannel(UpdateChannel channel) override;
  void checkForUpdates() override;

 private:
  void start(const platform::SoftwareUpdaterFactory& makeUpdater);
  void setObservedAutomaticChecks(bool value);

  std::unique_ptr<UpdateChannelPolicy> channelPolicy_;
  // Declared before the updater, which calls it back: the updater goes first.
  std::unique_ptr<UpdateSessionDelegate> delegate_;
  std::unique_ptr<platform::SoftwareUpdater> updater_;
  bool observedAutomaticChecks_ = false;
};

}  // namespace korvanite
