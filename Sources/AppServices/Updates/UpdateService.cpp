/*
 * Decides from the Info.plist whether the engine may run, and runs it. The checks go in order:
 * feed, signature key, manual installation, channel consistency, then the environment's settings
 * domain. The constructor always builds the channel policy and the delegate and forwards their
 * signals, but it starts the engine only for a configuration that passes, so a channel choice can
 * exist without an engine. Once started, the engine's automatic-check setting is mirrored into
 * observedAutomaticChecks_. It is refreshed on a queued call whenever the engine reports a change.
 * Channel selection and manual checks reach the engine only when one exists.
 */
#include "Sources/AppServices/Updates/UpdateService.h"

#include <QMetaObject>
#include <QPointer>
#include <QUrl>
#include <exception>
#include <string>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Defaults/DefaultsFile.h"
#include "Platform/Log/Logger.h"
#include "Platform/Updates/Engine/UpdaterInfoKeys.h"

namespace korvanite {

namespace keys = platform::updaterinfo;

namespace {

// This is the decoded length in bytes. A 32-byte key is 44 Base64 characters, ending in one '='.
constexpr std::size_t signatureKeySize = 32;

bool isTLSFeed(const std::optional<std::string>& text) {
  if (!text) {
    return false;
  }
  const QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
  return url.isValid() && url.scheme() == "https" && !url.host().isEmpty();
}

bool isSignatureKey(const std::optional<std::string>& text) {
  if (!text) {
    return false;
  }
  const auto bytes = platform::defaults::base64Decode(*text);
  // Text that fails to decode and text that decodes to any length other than 32 both fail.
  return bytes && bytes->size() == signatureKeySize;
}

// The build's channel, when it names one, agrees with the channel table: the policy can be made and the
// engine's key is the key published for that channel.
bool channelAgrees(const platform::InfoPlist& info, const platform::Bundle* channelTable) {
  if (!info.contains(UpdateChannelPolicy::builtInChannelKey)) {
    // A build that names no channel skips every channel check.
    return true;
  }
  const auto channelText = info.string(UpdateChannelPolicy::builtInChannelKey);
  if (!channelText) {
    // The key is present but does not read as a string.
    return false;
  }
  // A store of its own, so that the check reads and opens no settings.
  const auto scratch = platform::UserDefaults::inMemory();
  // The policy must be makeable from the same table. The in-memory store keeps make() from opening
  // the real suite or the standard store.
  if (!UpdateChannelPolicy::make(info, scratch.get(), channelTable)) {
    return false;
  }
  const auto channel = UpdateChannel::fromRawValue(*channelText);
  if (!channel) {
    return false;
  }
  try {
    const auto published =
        channelTable ? UpdateChannel::publicKeys(*channelTable) : UpdateChannel::publicKeys();
    const auto key = published.find(*channel);
    // The engine's key must equal, as text, the key published for the build's channel. A channel
    // missing from the published table fails.
    return key != published.end() && info.string(keys::publicKey) == key->second;
  } catch (const std::exception&) {
    // Any exception thrown while reading the published keys fails the check, rather than letting
    // it escape.
    return false;
  }
}

}  // namespace

bool UpdateService::isConfigured(const platform::InfoPlist& info, const platform::Bundle* channelTable) {
  if (!isTLSFeed(info.string(keys::feedAddress)) || !isSignatureKey(info.string(keys::publicKey))) {
    return false;
  }
  // Any configuration that lets the engine install on its own is refused.
  if (info.boolean(keys::automaticallyInstalls) != false) {
    return false;
  }
  if (!channelAgrees(info, channelTable)) {
    return false;
  }
  // Only the exact text "production" counts as a release build. Every other value, or none, must
  // name the ".preview" suite.
  if (info.string(UpdateChannelPolicy::buildEnvironmentKey) == "production") {
    return true;
  }
  // A development build keeps the engine's settings apart from those of a release build.
  return info.string(keys::defaultsDomain) == std::string(platform::applicationIdentifier()) + ".preview";
}

// The members are built in declaration order, so the policy exists (or is null) before the
// delegate receives its pointer.
UpdateService::UpdateService(UpdateCoordinator& coordinator, const platform::InfoPlist& info,
                             platform::SoftwareUpdaterFactory makeUpdater, ChannelSources channelSources,
                             QObject* parent)
    : AppUpdateServicing(parent),
      channelPolicy_(UpdateChannelPolicy::make(info, channelSources.defaults, channelSources.table)),
      delegate_(std::make_unique<UpdateSessionDelegate>(coordinator, channelPolicy_.get())) {
  connect(delegate_.get(), &UpdateSessionDelegate::messageKeyChanged, this,
          &AppUpdateServicing::messageKeyChanged);
  if (channelPolicy_) {
    connect(channelPolicy_.get(), &UpdateChannelPolicy::selectedChannelChanged, this,
            &AppUpdateServicing::selectedChannelChanged);
  }
  // Only the table is passed here. The defaults affect where the choice is stored, not whether the
  // engine may run.
  if (isConfigured(info, channelSources.table)) {
    start(makeUpdater);
  }
}

UpdateService::~UpdateService() {
  if (updater_) {
    // The observer is detached before the engine is destroyed. The engine is then reset
    // explicitly, ahead of the delegate and policy it calls into.
    updater_->setAutomaticChecksObserver({});
  }
  updater_.reset();
}

void UpdateService::start(const platform::SoftwareUpdaterFactory& makeUpdater) {
  try {
    // An empty factory, a null result and a throwing start all take the same path: no engine, a
    // logged reason and the unavailable message.
    if (!makeUpdater) {
      throw platform::UpdaterError("this build has no update engine");
    }
    updater_ = makeUpdater(*delegate_);
    if (!updater_) {
      throw platform::UpdaterError("the update engine could not be created");
    }
    updater_->start();
  } catch (const std::exception& error) {
    // A partly made engine is dropped, so isAvailable() reports false.
    updater_.reset();
    platform::appLogger("Updates").error(std::string("updaterUnavailable reason=") + error.what());
    delegate_->setMessageKey(std::string(UpdateSessionDelegate::unavailableKey));
    return;
  }
  updater_->clearStoredFeedAddress();
  // The setting starts at false, so this emits only when the engine reports true.
  setObservedAutomaticChecks(updater_->automaticallyChecksForUpdates());
  // The setting may change from the engine's own windows; it is read again on a later turn of the loop.
  updater_->setAutomaticChecksObserver([service = QPointer(this)] {
    if (!service) {
      return;
    }
    QMetaObject::invokeMethod(
        service.data(),
        [service] {
          if (service) {
            service->setObservedAutomaticChecks(service->updater_ &&
                                                service->updater_->automaticallyChecksForUpdates());
          }
        },
        Qt::QueuedConnection);
  });
}

void UpdateService::setAutomaticallyChecksForUpdates(bool enabled) {
  if (!updater_) {
    // Without an engine the setting reads false, whatever was asked for.
    setObservedAutomaticChecks(false);
    return;
  }
  updater_->setAutomaticallyChecksForUpdates(enabled);
  // The value is read back from the engine rather than taken from enabled, so a change the engine
  // does not keep is not shown.
  setObservedAutomaticChecks(updater_->automaticallyChecksForUpdates());
}

std::vector<UpdateChannel> UpdateService::availableChannels() const {
  return channelPolicy_ ? channelPolicy_->availableChannels() : std::vector<UpdateChannel>{};
}

UpdateChannel UpdateService::selectedChannel() const {
  // Without a policy the service reports stable and offers no channels.
  return channelPolicy_ ? channelPolicy_->selectedChannel() : UpdateChannel(UpdateChannel::stable);
}

void UpdateService::setSelectedChannel(UpdateChannel channel) {
  if (!channelPolicy_) {
    return;
  }
  // select() returns true for the channel already chosen too, so choosing it again still restarts
  // the cycle. If select() throws, the engine is not touched.
  if (channelPolicy_->select(channel) && updater_) {
    // The newly chosen channel's feed is checked soon.
    updater_->resetUpdateCycleAfterShortDelay();
  }
}

void UpdateService::checkForUpdates() {
  if (updater_) {
    // Without an engine the request is ignored, and no message is set.
    updater_->checkForUpdates();
  }
}

void UpdateService::setObservedAutomaticChecks(bool value) {
  // The signal is emitted only when the value actually changes.
  if (value != observedAutomaticChecks_) {
    observedAutomaticChecks_ = value;
    emit automaticallyChecksForUpdatesChanged();
  }
}

}  // namespace korvanite
