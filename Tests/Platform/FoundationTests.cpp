/*
 * Checks UUID and URL text handling. A UUID parses in any letter case but always writes upper case
 * in the hyphenated 8-4-4-4-12 form, and random ones are version 4. A URL parses only when it is
 * absolute, meaning it has a scheme and a colon, and contains no whitespace. Both types also
 * decode from JSON strings and fail with DecodingError on bad text.
 */
#include <gtest/gtest.h>

#include <set>

#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UUID.h"

namespace korvanite::platform {
namespace {

TEST(UUIDText, ParsesAnyCaseAndWritesUpperCase) {
  const auto lower = UUID::parse("0e1f2a3b-4c5d-6e7f-8091-a2b3c4d5e6f7");
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->text(), "0E1F2A3B-4C5D-6E7F-8091-A2B3C4D5E6F7");
  // Parsing the written text gives back an equal value, so text() and parse() round-trip.
  EXPECT_EQ(UUID::parse(lower->text()), lower);
  // In order, these are rejected: empty, no hyphens, one digit short, a non-hex 'G', braces around
  // the text, and an underscore in place of a hyphen.
  for (const char* bad : {"", "0E1F2A3B4C5D6E7F8091A2B3C4D5E6F7", "0E1F2A3B-4C5D-6E7F-8091-A2B3C4D5E6F",
                          "0E1F2A3B-4C5D-6E7F-8091-A2B3C4D5E6FG", "{0E1F2A3B-4C5D-6E7F-8091-A2B3C4D5E6F7}",
                          "0E1F2A3B_4C5D-6E7F-8091-A2B3C4D5E6F7"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(UUID::parse(bad));
  }
}

TEST(UUIDText, RandomIdentifiersAreVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int index = 0; index < 100; ++index) {
    const UUID uuid = UUID::random();
    // Index 14 is the first digit of the third group: 8 digits, a hyphen, 4 digits and a hyphen
    // come before it. That digit is the version.
    EXPECT_EQ(uuid.text()[14], '4');
    // insert() reports false for a string already in the set, so any repeat among the 100 fails
    // here.
    EXPECT_TRUE(seen.insert(uuid.text()).second);
  }
}

TEST(UUIDText, TravelsAsUpperCaseJsonString) {
  const auto uuid = json::decodeText<UUID>("\"0e1f2a3b-4c5d-6e7f-8091-a2b3c4d5e6f7\"");
  EXPECT_EQ(json::encodeText(uuid), "\"0E1F2A3B-4C5D-6E7F-8091-A2B3C4D5E6F7\"");
  EXPECT_THROW(json::decodeText<UUID>("\"nope\""), json::DecodingError);
  EXPECT_THROW(json::decodeText<UUID>("7"), json::DecodingError);
}

TEST(URLCheck, AcceptsOnlyAbsoluteURLsWithoutSpaces) {
  // A scheme must start with a letter and may go on with letters, digits, '+', '-' and '.'. That
  // is why "1http" and "://missing" fail, and why any space or line feed rejects the whole text.
  const std::pair<const char*, bool> cases[] = {
      {"https://korvanite.io/help", true},
      {"mailto:support@korvanite.io", true},
      {"x-custom+scheme.v1:rest", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"", false},
      {"korvanite.io/help", false},
      {"/relative/path", false},
      {"://missing", false},
      {"1http://x", false},
      {"https://exa mple.org", false},
      {"https://example.org/\n", false},
      {"ht tp://x", false},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(URL::parse(text).has_value(), valid);
  }
  // The scheme comes back in lower case, even though the text was upper case.
  EXPECT_EQ(URL::parse("HTTPS://EXAMPLE.ORG")->scheme(), "https");
  EXPECT_THROW(json::decodeText<URL>("\"not a url\""), json::DecodingError);
}

}  // namespace
}  // namespace korvanite::platform
