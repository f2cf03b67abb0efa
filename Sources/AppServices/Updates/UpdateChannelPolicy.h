// Which update channels this build offers, which one the user chose, and which feed the update engine is
// told to check. The choice is kept under "updateChannel" beside the engine's own settings. A policy
// exists only when the build's Info.plist and the product's channel table agree with each other; a build
// whose configuration does not hold together simply has none. Main thread only.
#pragma once

#include <QObject>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Bundle/InfoPlist.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/URL.h"
#include "Product/UpdateChannel.h"

namespace korvanite {

class UpdateChannelPolicy : public QObject {
  Q_OBJECT

 public:
  static constexpr std::string_view selectedChannelKey = "updateChannel";
  static constexpr std::string_view builtInChannelKey = "KorvaniteUpdateChannel";
  static constexpr std::string_view buildEnvironmentKey = "KorvaniteBuildEnvironment";

  // defaults: where the choice is kept (outlives the policy); when absent, the suite that the engine's
  // defaults-domain entry names, else the standard store. channelTable: the bundle whose update-channel
  // file is read; the product's own when absent. Nothing when the Info.plist names no known channel,
  // names an environment that does not match it, when the channel table cannot be read or lacks a
  // channel, or when the engine's feed entry is not exactly the built-in channel's feed.
  static std::unique_ptr<UpdateChannelPolicy> make(const platform::InfoPlist& info,
                                                   platform::UserDefaults* defaults = nullptr,
                                                   const platform::Bundle* channelTable = nullptr);

  // The channels whose items the engine may offer besides those without a channel: none for stable,
  // the channel itself for beta and dev.
  static std::set<std::string> allowedChannels(UpdateChannel channel);

  // [dev] in a dev build, else [stable, beta]; fixed for the policy's life.
  const std::vector<UpdateChannel>& availableChannels() const { return availableChannels_; }
  // Always one of availableChannels().
  UpdateChannel selectedChannel() const { return selectedChannel_; }
  // The feed of the selected channel.
  const platform::URL& feedURL() const;
  const platform::UserDefaults& defaults() const { return defaults_; }

  // Chooses an available channel and stores it, also when it was chosen already; false, with nothing
  // changed or written, for a channel this build does not offer. Throws the store's DefaultsError when
  // the choice cannot be stored; the choice then stays as it was.
  bool select(UpdateChannel channel);

 signals:
  void selectedChannelChanged();

 private:
  UpdateChannelPolicy(platform::UserDefaults& defaults, std::map<UpdateChannel, platform::URL> feeds,
                      UpdateChannel builtIn);

  platform::UserDefaults& defaults_;
  std::map<UpdateChannel, platform::URL> feeds_;
  platform::URL initialFeed_;
  std::vector<UpdateChannel> availableChannels_;
  UpdateChannel selectedChannel_;
};

}  // namespace korvanite
