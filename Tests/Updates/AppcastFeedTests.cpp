// The update feed as a server may send it, and which of its items the engine offers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Updates/Feed/AppcastFeed.h"
#include "Platform/Updates/Feed/BuildVersion.h"
#include "Platform/Updates/Feed/UpdateOffer.h"

namespace korvanite::platform {
namespace {

// Wraps item markup in an RSS 2.0 channel that declares the krv namespace, so the items can use
// krv-prefixed elements and attributes; an empty string gives a channel holding only its title.
std::string feed(const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<rss version=\"2.0\" xmlns:krv=\"https://korvanite.io/xml-namespaces/update\"><channel>"
         "<title>Korvanite</title>" +
         items + "</channel></rss>";
}

// One item with the given version. The default enclosure has an https address, a length of 1234
// and a signature, so item("5") passes every enclosure check. Passing "" as enclosure leaves the
// item without one, and an enclosure passed in extra gives it two.
std::string item(
    const std::string& version, const std::string& extra = "",
    const std::string& enclosure =
        "<enclosure url=\"https://updates.example/k.tar.xz\" length=\"1234\" krv:edSignature=\"c2ln\"/>") {
  return "<item><krv:version>" + version + "</krv:version>" + extra + enclosure + "</item>";
}

TEST(AppcastFeed, ReadsEveryFieldAndIgnoresUnknownElements) {
  // The first item carries every known element, an unknown krv element with an attribute, notes in
  // CDATA followed by a line feed, and a signature with spaces around it. The second item is the
  // plain default.
  const auto releases = AppcastFeed::parse(feed(
      "<item><title>Korvanite 2.1</title><krv:version>2100</krv:version>"
      "<krv:shortVersionString>2.1</krv:shortVersionString><krv:channel>beta</krv:channel>"
      "<krv:minimumSystemVersion>Debian 12</krv:minimumSystemVersion><krv:futureThing "
      "a=\"1\">x</krv:futureThing>"
      "<description><![CDATA[Faster <b>switching</b>.]]>\n</description>"
      "<enclosure url=\"https://updates.example/k-2100.tar.xz\" length=\"4096\" type=\"application/x-xz\" "
      "krv:edSignature=\" c2lnbmF0dXJl \"/></item>" +
      item("2000")));
  ASSERT_EQ(releases.size(), 2u);
  const AppcastRelease& first = releases[0];
  EXPECT_EQ(first.item.versionText, "2100");
  EXPECT_EQ(first.item.displayVersionText, "2.1");
  EXPECT_EQ(first.item.properties.at(AppcastItem::shortVersionKey), "2.1");
  // An unknown krv element is kept in properties under its name without the prefix.
  EXPECT_EQ(first.item.properties.at("futureThing"), "x");
  EXPECT_EQ(first.item.enclosureProperties.at("type"), "application/x-xz");
  EXPECT_EQ(first.channel, "beta");
  EXPECT_EQ(first.minimumSystemVersion, "Debian 12");
  // Markup in the notes is text, never rendered.
  EXPECT_EQ(first.releaseNotes, "Faster <b>switching</b>.");
  EXPECT_EQ(first.enclosure.url, "https://updates.example/k-2100.tar.xz");
  EXPECT_EQ(first.enclosure.length, 4096u);
  // The spaces around the signature attribute are gone, so the parser trims it.
  EXPECT_EQ(first.enclosure.edSignature, "c2lnbmF0dXJl");
  // Without a short version the build number is what the user sees.
  EXPECT_EQ(releases[1].item.displayVersionText, "2000");
  // Without a short version the key is missing from properties, not stored as empty.
  EXPECT_EQ(releases[1].item.properties.count(AppcastItem::shortVersionKey), 0u);
  EXPECT_FALSE(releases[1].channel.has_value());
}

// The enclosure's krv:version 7 and short version 7.0 win over the element version 1.
TEST(AppcastFeed, VersionsOnTheEnclosureComeFirst) {
  const auto releases =
      AppcastFeed::parse(feed("<item><krv:version>1</krv:version><enclosure url=\"https://u.example/a\" "
                              "length=\"1\" krv:version=\"7\" "
                              "krv:shortVersionString=\"7.0\" krv:edSignature=\"c2ln\"/></item>"));
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases[0].item.versionText, "7");
  EXPECT_EQ(releases[0].item.displayVersionText, "7.0");
}

TEST(AppcastFeed, AFeedWithoutItemsHasNoReleases) {
  EXPECT_TRUE(AppcastFeed::parse(feed("")).empty());
}

// Every case must throw AppcastError, and its text must contain the expected fragment. Items are
// counted from 1, so a fault in the second item reads "item 2". The length 536870913 is one byte
// above 512 MiB.
TEST(AppcastFeed, RefusesMalformedFeedsWithATextThatSaysWhy) {
  // The notes alone are maximumFeedSize bytes, so the whole document with its wrapper is above the
  // limit.
  const std::string bigNotes(AppcastFeed::maximumFeedSize, 'x');
  const struct {
    const char* name;
    std::string document;
    const char* expected;
  } cases[] = {
      {"empty", "", "not well-formed"},
      {"not xml", "{\"items\":[]}", "not well-formed"},
      {"unclosed", "<rss><channel><item>", "not well-formed"},
      {"other root", "<feed><channel/></feed>", "not an RSS"},
      {"no channel", "<rss version=\"2.0\"/>", "no channel"},
      {"no version", feed(item("")), "item 1 has no version"},
      {"no enclosure", feed(item("5", "", "")), "item 1 has no enclosure"},
      {"two enclosures",
       feed(item("5", "<enclosure url=\"https://a.example/x\" length=\"1\" krv:edSignature=\"c2ln\"/>")),
       "more than one enclosure"},
      {"http enclosure",
       feed(item("5", "", "<enclosure url=\"http://a.example/x\" length=\"1\" krv:edSignature=\"c2ln\"/>")),
       "not an https address"},
      {"file enclosure",
       feed(item("5", "", "<enclosure url=\"file:///etc/passwd\" length=\"1\" krv:edSignature=\"c2ln\"/>")),
       "not an https address"},
      {"no host",
       feed(item("5", "", "<enclosure url=\"https:///x\" length=\"1\" krv:edSignature=\"c2ln\"/>")),
       "not an https address"},
      {"zero length",
       feed(item("5", "", "<enclosure url=\"https://a.example/x\" length=\"0\" krv:edSignature=\"c2ln\"/>")),
       "length"},
      {"negative length",
       feed(item("5", "", "<enclosure url=\"https://a.example/x\" length=\"-1\" krv:edSignature=\"c2ln\"/>")),
       "length"},
      {"oversized length",
       feed(item("5", "",
                 "<enclosure url=\"https://a.example/x\" length=\"536870913\" krv:edSignature=\"c2ln\"/>")),
       "length"},
      {"length with text",
       feed(item("5", "",
                 "<enclosure url=\"https://a.example/x\" length=\"12kB\" krv:edSignature=\"c2ln\"/>")),
       "length"},
      {"no signature", feed(item("5", "", "<enclosure url=\"https://a.example/x\" length=\"1\"/>")),
       "no signature"},
      {"second item bad", feed(item("5") + item("6", "", "")), "item 2 has no enclosure"},
      {"too large", feed("<description>" + bigNotes + "</description>"), "larger than 1 MiB"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    try {
      // The result is dropped; reaching the next line means nothing was thrown.
      AppcastFeed::parse(testCase.document);
      ADD_FAILURE() << "accepted";
    } catch (const AppcastError& error) {
      // A substring match, so the message may say more than the fragment.
      EXPECT_NE(std::string(error.what()).find(testCase.expected), std::string::npos) << error.what();
    }
  }
}

// The internal subset defines one inline entity and one external SYSTEM entity, and both are used
// in the notes. The test accepts either outcome: parse refuses the document, or it returns the
// item with neither entity expanded.
TEST(AppcastFeed, NeverLoadsEntitiesOrDocumentTypes) {
  const std::string document =
      "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY big \"XXXXXXXXXX\"><!ENTITY file SYSTEM "
      "\"file:///etc/passwd\">]>" +
      feed(item("5", "<description>&big;&file;</description>"));
  // Any exception other than AppcastError leaves the test and fails it.
  try {
    const auto releases = AppcastFeed::parse(document);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].releaseNotes.find("XXXXXXXXXX"), std::string::npos);
    EXPECT_EQ(releases[0].releaseNotes.find("root:"), std::string::npos);
  } catch (const AppcastError&) {
    // Refusing the document is as good.
  }
}

// Versions compare dotted number by number. Missing trailing parts count as zero (3 equals 3.0,
// 3.0.1 is above 3), leading zeros do not count (0100 equals 100), and each part compares as a
// number (1.10 is above 1.9).
TEST(BuildVersion, ComparesNumberByNumber) {
  const struct {
    const char* left;
    const char* right;
    std::strong_ordering expected;
  } cases[] = {
      {"9", "10", std::strong_ordering::less},
      {"1.10", "1.9", std::strong_ordering::greater},
      {"3", "3.0", std::strong_ordering::equal},
      {"3.0.1", "3", std::strong_ordering::greater},
      {"0100", "100", std::strong_ordering::equal},
      {"18446744073709551615", "1", std::strong_ordering::greater},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(std::string(testCase.left) + " vs " + testCase.right);
    // Both sides are dereferenced unchecked, so every version in this table must parse.
    EXPECT_EQ(*BuildVersion::parse(testCase.left) <=> *BuildVersion::parse(testCase.right),
              testCase.expected);
  }
  // Refused: empty parts, signs, letters, trailing blanks, and 18446744073709551616, one above the
  // largest unsigned 64-bit value that the first table accepts.
  for (const char* bad :
       {"", ".", "1.", ".1", "1..2", "-1", "+1", "1a", "1 ", "18446744073709551616", "v2"}) {
    EXPECT_FALSE(BuildVersion::parse(bad).has_value()) << bad;
  }
}

// Sets only the build and the channel, so the offer tests depend on those two alone.
AppcastRelease release(const std::string& build, std::optional<std::string> channel = std::nullopt) {
  AppcastRelease result;
  result.item.versionText = build;
  result.channel = std::move(channel);
  return result;
}

// The criteria are the running build, the allowed channels, the skipped build and the kind of
// check. "x9" cannot be read and is never offered. An empty channel list sees only items without a
// channel. Adding beta reaches 130 but never dev's 140. A skipped 120 blocks only itself: from 90
// the offer falls back to 100. A user-initiated check ignores the skip. A running build that
// cannot be read yields nothing.
TEST(UpdateOffer, OffersTheNewestAllowedBuildAboveTheRunningOne) {
  const std::vector<AppcastRelease> releases = {
      release("90"),          release("100"),        release("120"),
      release("130", "beta"), release("140", "dev"), release("x9"),
  };
  const struct {
    const char* name;
    UpdateOfferCriteria criteria;
    std::optional<std::string> expected;
  } cases[] = {
      {"stable sees items without channel", {"100", {}, {}, UpdateCheckKind::scheduled}, "120"},
      {"beta sees beta items", {"100", {"beta"}, {}, UpdateCheckKind::scheduled}, "130"},
      {"dev sees dev items", {"100", {"dev"}, {}, UpdateCheckKind::scheduled}, "140"},
      {"no downgrade", {"150", {"beta", "dev"}, {}, UpdateCheckKind::scheduled}, std::nullopt},
      {"the running build is no update", {"120", {}, {}, UpdateCheckKind::scheduled}, std::nullopt},
      {"dotted running build", {"119.9", {}, {}, UpdateCheckKind::scheduled}, "120"},
      {"skipped build is not offered again", {"100", {}, "120", UpdateCheckKind::scheduled}, std::nullopt},
      {"skipped build gives way to an older one", {"90", {}, "120", UpdateCheckKind::scheduled}, "100"},
      {"a newer build than the skipped one is offered",
       {"100", {"beta"}, "120", UpdateCheckKind::scheduled},
       "130"},
      {"the user's own check shows the skipped build",
       {"100", {}, "120", UpdateCheckKind::userInitiated},
       "120"},
      {"unreadable running build", {"dev-build", {"dev"}, {}, UpdateCheckKind::scheduled}, std::nullopt},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const std::optional<AppcastRelease> offer = selectUpdateOffer(releases, testCase.criteria);
    // Comparing presence first stops the test before *expected could be read from an empty
    // optional.
    ASSERT_EQ(offer.has_value(), testCase.expected.has_value());
    if (offer) {
      EXPECT_EQ(offer->item.versionText, *testCase.expected);
    }
  }
}

}  // namespace
}  // namespace korvanite::platform
