// The update channel policy and the check of the update configuration, over Info.plists assembled from
// entries and a channel table written by the test: which builds get a policy, which channel is chosen
// from what was stored, what a choice writes, and which configurations may start the update engine.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Updates/Engine/UpdaterInfoKeys.h"
#include "Product/ProductResources.h"
#include "Sources/AppServices/Updates/UpdateChannelPolicy.h"
#include "Sources/AppServices/Updates/UpdateService.h"
#include "Tests/AppServices/Updates/UpdateTestSupport.h"

namespace korvanite {
namespace {

namespace keys = platform::updaterinfo;
using testing::ChannelTable;
using testing::configuredBuild;
using testing::plist;
using testing::PlistEntries;
using testing::publishedChannels;
using testing::text;

// Copies the engine's Info.plist key names into strings so they can serve as PlistEntries keys in
// `with` and in the case tables.
const std::string kFeedKey(keys::feedAddress);
const std::string kPublicKey(keys::publicKey);
const std::string kAutomaticInstallation(keys::automaticallyInstalls);
const std::string kDefaultsDomain(keys::defaultsDomain);

// at() throws for a channel the published table lacks, so a mistyped name fails the test instead
// of comparing against an empty feed.
std::string feedOf(const std::string& channel) {
  return publishedChannels().at(channel).feed;
}

// Takes the entries by value and returns the changed copy. Calls can therefore nest, as in
// with(with(...)), without altering the base build they start from. nullopt removes the key. A
// value is stored as given, so plain text goes through text() first, while raw plist fragments
// such as "<true/>" or "<integer>1</integer>" are passed as they are.
PlistEntries with(PlistEntries entries, const std::string& key, std::optional<std::string> value) {
  if (value) {
    entries[key] = *value;
  } else {
    entries.erase(key);
  }
  return entries;
}

// Turns channels into their raw strings, so expectations are written as string lists and failures
// print readable names.
std::vector<std::string> rawValues(const std::vector<UpdateChannel>& channels) {
  std::vector<std::string> result;
  for (const UpdateChannel channel : channels) {
    result.emplace_back(channel.rawValue());
  }
  return result;
}

// Every test gets its own published channel table and an in-memory defaults store. After a policy
// acts, the test can read that store to see exactly what the policy wrote.
class UpdateChannelPolicyTest : public testing::QtLoop {
 protected:
  // The policy receives raw pointers to the store and to the table's bundle, so both must outlive
  // it.
  std::unique_ptr<UpdateChannelPolicy> make(const PlistEntries& entries, const ChannelTable& table) {
    return UpdateChannelPolicy::make(plist(entries), store.get(), &table.bundle());
  }

  ChannelTable published;
  std::unique_ptr<platform::UserDefaults> store = platform::UserDefaults::inMemory();
};

// A policy exists only when the build environment, the channel entry, the feed and the table
// agree; any mismatch returns nullptr. Release builds, stable or beta, offer stable and beta, and
// the dev preview offers only dev. Dev built for production, or beta built as preview, gets none.
// Channel names match case-sensitively. The feed must equal the channel's published feed exactly,
// so even a trailing slash or the feed of another channel is refused. A table that lacks the dev
// channel, cannot be read, or is absent also refuses a stable build.
TEST_F(UpdateChannelPolicyTest, APolicyExistsOnlyWhenInfoPlistAndChannelTableAgree) {
  const ChannelTable twoChannels(ChannelTable::json(
      {{"stable", publishedChannels().at("stable")}, {"beta", publishedChannels().at("beta")}}));
  const ChannelTable broken(std::string("{\"stable\": "));
  const ChannelTable absent(std::nullopt);
  struct Case {
    std::string what;
    PlistEntries entries;
    const ChannelTable* table;
    std::vector<std::string> available;  // empty: no policy
  };
  const auto stable = configuredBuild("stable");
  const std::vector<Case> cases = {
      {"stable release", stable, &published, {"stable", "beta"}},
      {"beta release", configuredBuild("beta"), &published, {"stable", "beta"}},
      {"dev preview", configuredBuild("dev"), &published, {"dev"}},
      {"dev in production",
       with(configuredBuild("dev"), "KorvaniteBuildEnvironment", text("production")),
       &published,
       {}},
      {"beta as preview",
       with(configuredBuild("beta"), "KorvaniteBuildEnvironment", text("preview")),
       &published,
       {}},
      {"no environment", with(stable, "KorvaniteBuildEnvironment", std::nullopt), &published, {}},
      {"environment not text", with(stable, "KorvaniteBuildEnvironment", "<true/>"), &published, {}},
      {"no channel", with(stable, "KorvaniteUpdateChannel", std::nullopt), &published, {}},
      {"channel not text", with(stable, "KorvaniteUpdateChannel", "<integer>1</integer>"), &published, {}},
      {"channel in other case", with(stable, "KorvaniteUpdateChannel", text("Stable")), &published, {}},
      {"unknown channel", with(stable, "KorvaniteUpdateChannel", text("nightly")), &published, {}},
      {"feed with a trailing slash", with(stable, kFeedKey, text(feedOf("stable") + "/")), &published, {}},
      {"feed of another channel", with(stable, kFeedKey, text(feedOf("beta"))), &published, {}},
      {"no feed", with(stable, kFeedKey, std::nullopt), &published, {}},
      {"table with two channels", stable, &twoChannels, {}},
      {"table not readable", stable, &broken, {}},
      {"no table", stable, &absent, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto policy = make(c.entries, *c.table);
    // ASSERT ends the iteration before availableChannels() could be called on a null policy.
    ASSERT_EQ(policy != nullptr, !c.available.empty());
    if (policy) {
      EXPECT_EQ(rawValues(policy->availableChannels()), c.available);
    }
  }
  // Checked once after the loop because the store is shared by every case; a write in any case
  // would leave a key behind.
  EXPECT_TRUE(store->keys().empty()) << "making a policy writes nothing";
}

// A stored choice counts only if this build offers it. A stable build takes a stored beta and a
// beta build takes a stored stable. A stable build ignores a stored dev, a dev build ignores a
// stored stable, and a wrongly cased "Beta" or a boolean falls back to the build's own channel.
// The feed always follows the selected channel.
TEST_F(UpdateChannelPolicyTest, TheStoredChoiceCountsOnlyWhenThisBuildOffersIt) {
  struct Case {
    std::string build;
    std::optional<platform::DefaultsValue> stored;
    std::string selected;
  };
  const std::vector<Case> cases = {
      {"stable", std::nullopt, "stable"},
      {"stable", platform::DefaultsValue("beta"), "beta"},
      {"beta", platform::DefaultsValue("stable"), "stable"},
      {"stable", platform::DefaultsValue("dev"), "stable"},
      {"dev", platform::DefaultsValue("stable"), "dev"},
      {"stable", platform::DefaultsValue("Beta"), "stable"},
      {"stable", platform::DefaultsValue(true), "stable"},
  };
  for (const auto& c : cases) {
    // The trace shows the stored text when there is some, and "other" both for no value and for a
    // non-text value such as the boolean.
    SCOPED_TRACE(c.build + " build, stored " + (c.stored && c.stored->text() ? *c.stored->text() : "other"));
    // A fresh store for each case, so an earlier case's value cannot decide a later one.
    store = platform::UserDefaults::inMemory();
    if (c.stored) {
      store->set("updateChannel", *c.stored);
    }
    const auto policy = make(configuredBuild(c.build), published);
    ASSERT_NE(policy, nullptr);
    EXPECT_EQ(policy->selectedChannel().rawValue(), c.selected);
    EXPECT_EQ(policy->feedURL().text(), feedOf(c.selected));
    // What was stored stays as it was, also when it is ignored.
    EXPECT_EQ(store->object("updateChannel"), c.stored);
  }
}

// select() returns false and writes nothing for a channel the stable build does not offer. For an
// offered channel it writes the choice and moves the feed, but it emits selectedChannelChanged
// only when the selection really changes.
TEST_F(UpdateChannelPolicyTest, SelectStoresEveryChoiceButNotifiesOnlyChanges) {
  const auto policy = make(configuredBuild("stable"), published);
  ASSERT_NE(policy, nullptr);
  QSignalSpy changes(policy.get(), &UpdateChannelPolicy::selectedChannelChanged);

  EXPECT_FALSE(policy->select(UpdateChannel::dev));
  EXPECT_FALSE(store->contains("updateChannel")) << "a channel this build does not offer writes nothing";
  EXPECT_EQ(policy->selectedChannel(), UpdateChannel::stable);

  EXPECT_TRUE(policy->select(UpdateChannel::beta));
  EXPECT_EQ(store->string("updateChannel"), "beta");
  EXPECT_EQ(policy->feedURL().text(), feedOf("beta"));
  EXPECT_EQ(changes.count(), 1);

  // Removing the key shows that select() writes the choice again even when the selection already
  // equals it.
  store->remove("updateChannel");
  EXPECT_TRUE(policy->select(UpdateChannel::beta));
  EXPECT_EQ(store->string("updateChannel"), "beta") << "the chosen channel is written again";
  EXPECT_EQ(changes.count(), 1) << "no change, no notification";
}

// When the store write throws DefaultsError, select() lets it through. The selection, the feed and
// the signal count all stay as they were, so the change is made only after a successful write.
TEST_F(UpdateChannelPolicyTest, AChoiceThatCannotBeStoredIsNotMade) {
  testsupport::TemporaryFolder folder;
  // A file-backed store is used here so that its writes can be made to fail by the folder placed
  // below.
  store = platform::UserDefaults::openUnshared(folder.path(), "updates");
  const auto policy = make(configuredBuild("stable"), published);
  ASSERT_NE(policy, nullptr);
  QSignalSpy changes(policy.get(), &UpdateChannelPolicy::selectedChannelChanged);
  // A non-empty folder under the suite file's name makes every write fail.
  folder.makeFolder("updates.json/blocker");
  EXPECT_THROW(policy->select(UpdateChannel::beta), platform::DefaultsError);
  EXPECT_EQ(policy->selectedChannel(), UpdateChannel::stable);
  EXPECT_EQ(policy->feedURL().text(), feedOf("stable"));
  EXPECT_EQ(changes.count(), 0);
}

// Compares with sets of raw names: stable yields an empty set, and beta and dev each yield a set
// holding only themselves.
TEST(UpdateChannelPolicyAllowedChannels, StableAllowsNoneAndTheOthersThemselves) {
  using Set = std::set<std::string>;
  EXPECT_EQ(UpdateChannelPolicy::allowedChannels(UpdateChannel::stable), Set{});
  EXPECT_EQ(UpdateChannelPolicy::allowedChannels(UpdateChannel::beta), Set{"beta"});
  EXPECT_EQ(UpdateChannelPolicy::allowedChannels(UpdateChannel::dev), Set{"dev"});
}

// --- The check of the update configuration --------------------------------------------------------------

TEST_F(UpdateChannelPolicyTest, OnlyACompleteAndConsistentConfigurationMayStartTheEngine) {
  // Lists all three channels with feeds but no keys, so an otherwise complete stable build is
  // refused in the last case.
  const ChannelTable withoutKeys(R"({"stable":{"appcastURL":"https://updates.test/stable/appcast.xml"},)"
                                 R"("beta":{"appcastURL":"https://updates.test/beta/appcast.xml"},)"
                                 R"("dev":{"appcastURL":"https://updates.test/dev/appcast.xml"}})");
  const auto stable = configuredBuild("stable");
  const auto dev = configuredBuild("dev");
  // A release build that names no channel: no policy, the engine uses its own feed.
  const PlistEntries unnamed = with(stable, "KorvaniteUpdateChannel", std::nullopt);
  // Used to build a key that is valid except for a space inserted after its first 20 characters.
  const std::string stableKey = publishedChannels().at("stable").key;
  struct Case {
    std::string what;
    PlistEntries entries;
    bool configured;
    // nullptr stands for the fixture's published table.
    const ChannelTable* table = nullptr;
  };
  // Rules shown by the cases: a dev preview must use its own defaults suite. A build without a
  // channel is accepted in production, or without an environment only when it uses the preview
  // suite, and any https feed with a host will do. Plain http, a missing host, a bare host, a
  // missing feed, keys of 31 or 33 bytes, a key with a space, a key that is not Base64 and a
  // missing key are refused. The automatic-installation entry must be present and not true, and
  // text is refused even when it reads "false". A named channel also needs its own key and a
  // matching policy.
  const std::vector<Case> cases = {
      {"stable release", stable, true},
      {"beta release", configuredBuild("beta"), true},
      {"dev preview in its own suite", dev, true},
      {"dev preview in the release suite", with(dev, kDefaultsDomain, text("io.example.other")), false},
      {"dev preview without a suite", with(dev, kDefaultsDomain, std::nullopt), false},
      {"no channel, production", unnamed, true},
      {"no channel, no environment, own suite",
       with(with(unnamed, "KorvaniteBuildEnvironment", std::nullopt), kDefaultsDomain,
            text(testing::previewDomain())),
       true},
      {"no channel, no environment", with(unnamed, "KorvaniteBuildEnvironment", std::nullopt), false},
      {"no channel, other feed", with(unnamed, kFeedKey, text("https://mirror.test/feed.xml")), true},
      {"plain http feed", with(unnamed, kFeedKey, text("http://updates.test/stable/appcast.xml")), false},
      {"feed without a host", with(unnamed, kFeedKey, text("https:///appcast.xml")), false},
      {"feed that is no address", with(unnamed, kFeedKey, text("updates.test/appcast.xml")), false},
      {"no feed", with(unnamed, kFeedKey, std::nullopt), false},
      {"key of 31 bytes", with(unnamed, kPublicKey, text("U1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NTUw==")),
       false},
      {"key of 33 bytes", with(unnamed, kPublicKey, text("U1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NT")),
       false},
      {"key with a space inside",
       with(unnamed, kPublicKey, text(stableKey.substr(0, 20) + " " + stableKey.substr(20))), false},
      {"key that is no Base64", with(unnamed, kPublicKey, text(std::string(43, '!') + "=")), false},
      {"no key", with(unnamed, kPublicKey, std::nullopt), false},
      {"automatic installation", with(stable, kAutomaticInstallation, "<true/>"), false},
      {"automatic installation as text", with(stable, kAutomaticInstallation, text("false")), false},
      {"no installation entry", with(stable, kAutomaticInstallation, std::nullopt), false},
      {"key of another channel", with(stable, kPublicKey, text(publishedChannels().at("beta").key)), false},
      {"channel entry not text", with(stable, "KorvaniteUpdateChannel", "<true/>"), false},
      {"channel without a policy", with(stable, kFeedKey, text(feedOf("beta"))), false},
      {"channel table without keys", stable, false, &withoutKeys},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(
        UpdateService::isConfigured(plist(c.entries), c.table ? &c.table->bundle() : &published.bundle()),
        c.configured);
  }
}

// Reads the application the build produced, so it checks the packaged Info.plist and channel table
// together. They must pass isConfigured and give a policy whose selected channel belongs to the
// environment the Info.plist declares.
TEST(BuiltApplicationUpdates, TheBuiltApplicationMayStartItsEngineOnItsOwnChannel) {
  const auto info = platform::InfoPlist::read(KRV_APP_DIR);
  const auto product = platform::Bundle::open(std::filesystem::path(KRV_APP_DIR) / "Contents" / "Resources" /
                                              std::string(kProductBundleName));
  // ASSERT because the next lines dereference the bundle.
  ASSERT_TRUE(product.has_value());
  EXPECT_TRUE(UpdateService::isConfigured(info, &*product));
  const auto store = platform::UserDefaults::inMemory();
  const auto policy = UpdateChannelPolicy::make(info, store.get(), &*product);
  ASSERT_NE(policy, nullptr);
  EXPECT_EQ(policy->selectedChannel().environment().rawValue(), info.string("KorvaniteBuildEnvironment"));
}

}  // namespace
}  // namespace korvanite
