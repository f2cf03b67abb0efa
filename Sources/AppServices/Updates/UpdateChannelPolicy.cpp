#include "Sources/AppServices/Updates/UpdateChannelPolicy.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "Platform/Updates/Engine/UpdaterInfoKeys.h"
#include "Product/ProductResources.h"

namespace korvanite {

namespace {

std::optional<std::map<UpdateChannel, platform::URL>> readFeeds(const platform::Bundle* channelTable) {
  try {
    return channelTable ? UpdateChannel::feedURLs(*channelTable) : UpdateChannel::feedURLs();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The store named by the engine's defaults-domain entry, or the standard one; nothing when not even the
// standard store can be opened.
platform::UserDefaults* channelStore(const platform::InfoPlist& info) {
  if (const auto domain = info.string(platform::updaterinfo::defaultsDomain)) {
    try {
      return &platform::UserDefaults::suite(*domain);
    } catch (const platform::DefaultsError&) {
      // A suite that cannot be opened falls back to the standard store.
    }
  }
  try {
    return &platform::UserDefaults::standard();
  } catch (const platform::DefaultsError&) {
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<UpdateChannelPolicy> UpdateChannelPolicy::make(const platform::InfoPlist& info,
                                                               platform::UserDefaults* defaults,
                                                               const platform::Bundle* channelTable) {
  const auto builtInText = info.string(builtInChannelKey);
  const auto builtIn = builtInText ? UpdateChannel::fromRawValue(*builtInText) : std::nullopt;
  if (!builtIn) {
    return nullptr;
  }
  if (info.string(buildEnvironmentKey) != builtIn->environment().rawValue()) {
    return nullptr;
  }
  auto feeds = readFeeds(channelTable);
  if (!feeds || feeds->size() != UpdateChannel::allCases.size()) {
    return nullptr;
  }
  // Compared as text, character by character: the engine must be given exactly the published feed.
  if (info.string(platform::updaterinfo::feedAddress) != feeds->at(*builtIn).text()) {
    return nullptr;
  }
  platform::UserDefaults* store = defaults ? defaults : channelStore(info);
  if (store == nullptr) {
    return nullptr;
  }
  return std::unique_ptr<UpdateChannelPolicy>(new UpdateChannelPolicy(*store, std::move(*feeds), *builtIn));
}

UpdateChannelPolicy::UpdateChannelPolicy(platform::UserDefaults& defaults,
                                         std::map<UpdateChannel, platform::URL> feeds, UpdateChannel builtIn)
    : defaults_(defaults),
      feeds_(std::move(feeds)),
      initialFeed_(feeds_.at(builtIn)),
      availableChannels_(builtIn == UpdateChannel::dev
                             ? std::vector<UpdateChannel>{UpdateChannel::dev}
                             : std::vector<UpdateChannel>{UpdateChannel::stable, UpdateChannel::beta}),
      selectedChannel_(builtIn) {
  // A stored channel this build does not offer is ignored but left in storage.
  const auto stored = defaults_.string(selectedChannelKey);
  const auto storedChannel = stored ? UpdateChannel::fromRawValue(*stored) : std::nullopt;
  if (storedChannel && std::ranges::find(availableChannels_, *storedChannel) != availableChannels_.end()) {
    selectedChannel_ = *storedChannel;
  }
}

std::set<std::string> UpdateChannelPolicy::allowedChannels(UpdateChannel channel) {
  if (channel == UpdateChannel::stable) {
    return {};
  }
  return {std::string(channel.rawValue())};
}

const platform::URL& UpdateChannelPolicy::feedURL() const {
  const auto found = feeds_.find(selectedChannel_);
  return found != feeds_.end() ? found->second : initialFeed_;
}

bool UpdateChannelPolicy::select(UpdateChannel channel) {
  if (std::ranges::find(availableChannels_, channel) == availableChannels_.end()) {
    return false;
  }
  // Stored first: a choice that cannot be kept is not shown as made.
  defaults_.set(selectedChannelKey, std::string(channel.rawValue()));
  if (channel != selectedChannel_) {
    selectedChannel_ = channel;
    emit selectedChannelChanged();
  }
  return true;
}

}  // namespace korvanite
