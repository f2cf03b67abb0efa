// Shared pieces of the update tests: a channel table written by the test, Info.plists assembled from
// entries, feed items, a scripted update engine that records what the application asked of it, and a
// display world (scripted backend, controller, lifecycle, preferences) with its update coordinator.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Bundle/Bundle.h"
#include "Platform/Bundle/InfoPlist.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Updates/Engine/SoftwareUpdater.h"
#include "Platform/Updates/Engine/UpdaterInfoKeys.h"
#include "Sources/AppServices/Lifecycle/AppLifecycle.h"
#include "Sources/AppServices/Preferences/AppPreferences.h"
#include "Sources/AppServices/Updates/UpdateCoordinator.h"
#include "Tests/AppServices/Lifecycle/LifecycleStage.h"
#include "Tests/AppServices/ServiceTestSupport.h"
#include "Tests/DisplayCore/QtTestLoop.h"
#include "Tests/DisplayCore/ScriptedBackend.h"
#include "Tests/DisplayCore/VirtualClock.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::testing {

// --- Channel table and Info.plist ----------------------------------------------------------------------

struct ChannelEntry {
  std::string feed;
  std::string key;
};

inline const std::map<std::string, ChannelEntry>& publishedChannels() {
  static const std::map<std::string, ChannelEntry> channels = {
      {"stable", {"https://updates.test/stable/appcast.xml", "U1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NTU1M="}},
      {"beta", {"https://updates.test/beta/appcast.xml", "QkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkI="}},
      {"dev", {"https://updates.test/dev/appcast.xml", "REREREREREREREREREREREREREREREREREREREREREQ="}},
  };
  return channels;
}

// A resource bundle whose only file is the update-channel table.
class ChannelTable {
 public:
  // The published channels, or the given text as the file, or no file at all.
  explicit ChannelTable(std::optional<std::string> contents = json(publishedChannels())) {
    folder_.makeFolder("Channels.bundle");
    if (contents) {
      folder_.write("Channels.bundle/Data/update-channels.json", *contents);
    }
    bundle_ = platform::Bundle::open(folder_ / "Channels.bundle");
  }

  static std::string json(const std::map<std::string, ChannelEntry>& channels) {
    std::string text = "{";
    for (const auto& [name, entry] : channels) {
      text += (text.size() > 1 ? ",\"" : "\"") + name + R"(":{"appcastURL":")" + entry.feed +
              R"(","updatePublicKey":")" + entry.key + "\"}";
    }
    return text + "}";
  }

  const platform::Bundle& bundle() const { return bundle_.value(); }

 private:
  testsupport::TemporaryFolder folder_;
  std::optional<platform::Bundle> bundle_;
};

// Info.plist entries by key, each with its value element ("<string>stable</string>", "<true/>").
using PlistEntries = std::map<std::string, std::string>;

inline std::string text(const std::string& value) {
  return "<string>" + value + "</string>";
}

inline platform::InfoPlist plist(const PlistEntries& entries) {
  std::string body;
  for (const auto& [key, value] : entries) {
    body += "<key>" + key + "</key>" + value;
  }
  return platform::InfoPlist::parse("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + body +
                                    "</dict></plist>");
}

inline std::string previewDomain() {
  return std::string(platform::applicationIdentifier()) + ".preview";
}

// The complete update configuration of a build of channel ("stable", "beta" or "dev").
inline PlistEntries configuredBuild(const std::string& channel) {
  namespace keys = platform::updaterinfo;
  const ChannelEntry& published = publishedChannels().at(channel);
  PlistEntries entries = {
      {"KorvaniteUpdateChannel", text(channel)},
      {"KorvaniteBuildEnvironment", text(channel == "dev" ? "preview" : "production")},
      {std::string(keys::feedAddress), text(published.feed)},
      {std::string(keys::publicKey), text(published.key)},
      {std::string(keys::automaticallyInstalls), "<false/>"},
  };
  if (channel == "dev") {
    entries[std::string(keys::defaultsDomain)] = text(previewDomain());
  }
  return entries;
}

// --- Feed items ----------------------------------------------------------------------------------------

enum class ShortVersionAt { none, item, enclosure };

inline platform::AppcastItem item(const std::string& build, const std::string& displayVersion = "2.0",
                                  ShortVersionAt shortVersion = ShortVersionAt::enclosure) {
  platform::AppcastItem result;
  result.versionText = build;
  result.displayVersionText = shortVersion == ShortVersionAt::none ? build : displayVersion;
  if (shortVersion == ShortVersionAt::item) {
    result.properties[platform::AppcastItem::shortVersionKey] = displayVersion;
  } else if (shortVersion == ShortVersionAt::enclosure) {
    result.enclosureProperties[platform::AppcastItem::shortVersionKey] = displayVersion;
  }
  return result;
}

// --- The scripted engine -------------------------------------------------------------------------------

// Records what the application asks of it; its delegate is the one it was created with.
class ScriptedUpdater : public platform::SoftwareUpdater {
 public:
  explicit ScriptedUpdater(platform::UpdaterDelegate& delegate) : delegate(delegate) {}

  void start() override {
    calls.push_back("start");
    if (startError) {
      throw platform::UpdaterError(*startError);
    }
  }
  void clearStoredFeedAddress() override { calls.push_back("clearStoredFeedAddress"); }
  bool automaticallyChecksForUpdates() const override { return automaticChecks; }
  void setAutomaticallyChecksForUpdates(bool enabled) override {
    calls.push_back(std::string("setAutomaticallyChecksForUpdates ") + (enabled ? "true" : "false"));
    if (!refusesSettingChanges) {
      changeSetting(enabled);
    }
  }
  void setAutomaticChecksObserver(std::function<void()> observer) override {
    observer_ = std::move(observer);
  }
  void resetUpdateCycleAfterShortDelay() override { calls.push_back("resetUpdateCycle"); }
  void checkForUpdates() override { calls.push_back("checkForUpdates"); }

  // The setting as the engine's own windows change it: the observer hears of every change.
  void changeSetting(bool enabled) {
    automaticChecks = enabled;
    if (observer_) {
      observer_();
    }
  }

  platform::UpdaterDelegate& delegate;
  std::vector<std::string> calls;
  std::optional<std::string> startError;
  bool automaticChecks = false;
  bool refusesSettingChanges = false;

 private:
  std::function<void()> observer_;
};

// A factory of scripted engines that keeps hold of the one it made; a start error is passed on to it.
struct ScriptedEngine {
  platform::SoftwareUpdaterFactory factory() {
    return [this](platform::UpdaterDelegate& delegate) {
      auto updater = std::make_unique<ScriptedUpdater>(delegate);
      updater->startError = startError;
      updater->automaticChecks = automaticChecks;
      made = updater.get();
      ++creations;
      return updater;
    };
  }

  std::optional<std::string> startError;
  bool automaticChecks = false;
  ScriptedUpdater* made = nullptr;
  int creations = 0;
};

// --- A display world with its update coordinator ---------------------------------------------------------

// "pro"/"roomy" chosen and setup completed, the controller over a scripted backend, and an update
// coordinator over the lifecycle and the application preferences.
class UpdateWorld : public LifecycleStage {
 protected:
  void SetUp() override {
    buildLifecycle(true);
    appPreferences = std::make_unique<AppPreferences>(*defaults);
    coordinator = std::make_unique<UpdateCoordinator>(*lifecycle, appPreferences.get());
    settle();
  }
  // Whatever refers to the coordinator goes first; derived fixtures reset theirs before this runs.
  void TearDown() override {
    coordinator.reset();
    endLifecycle();
  }

  // A new world for the next case of a table.
  void rebuild() {
    TearDown();
    SetUp();
  }

  void failRestore() {
    backend->fail("stop", backendFailure(DisplayFailureReason::operationFailed,
                                         DisplayFailureDisposition::restorationRequired));
    settle();
  }

  bool suppressionStored() const { return defaults->contains(AppPreferences::suppressAutoActivationOnceKey); }

  std::unique_ptr<AppPreferences> appPreferences;
  std::unique_ptr<UpdateCoordinator> coordinator;
};

}  // namespace korvanite::testing
