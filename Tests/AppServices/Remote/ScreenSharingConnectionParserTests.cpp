/*
 * Replays daemon log messages into ScreenSharingConnectionParser for the user anna and compares
 * the resulting state with the expected one. Each case feeds its entries in order, with one fixed
 * time stamp and, unless stated, process id 321. The cases show a viewer index line paired with a
 * successful authentication naming anna counting as active. Other names, redacted or empty names,
 * and more pending viewers than authentications give unknown. The exact message "reset
 * gMaxViewerConnection to -1" brings the state back to inactive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RemoteTestSupport.h"
#include "Sources/AppServices/Remote/Parsers/ScreenSharingConnectionParser.h"

namespace korvanite {
namespace {

// The process id of every entry that gives none; one case uses 322 for a second daemon.
constexpr std::int64_t daemon = 321;

struct Entry {
  std::string message;
  std::int64_t processID = daemon;
};

// Builds a successful authentication line; the user name is the text between "User Name: " and the
// next " ::".
std::string authenticatedLine(const std::string& user) {
  return "Authentication: SUCCEEDED :: User Name: " + user + " :: Viewer Address: 192.0.2.7 ::";
}

TEST(ScreenSharingConnectionParser, CountsViewersAuthenticatedAsThisUser) {
  const std::string viewer3 = "new TCP viewer index 3 from 192.0.2.7";
  const std::string viewer4 = "new TCP viewer index 4 from 192.0.2.8";
  const std::string allGone = "reset gMaxViewerConnection to -1";
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    RemoteSourceState expected;
  };
  const Case cases[] = {
      {"nothing seen yet", {}, RemoteSourceState::unknown()},
      {"this user's viewer", {{viewer3}, {authenticatedLine("anna")}}, RemoteSourceState::active(1)},
      {"two viewers of this user",
       {{viewer3}, {authenticatedLine("anna")}, {viewer4}, {authenticatedLine("anna")}},
       RemoteSourceState::active(2)},
      {"another user's viewer", {{viewer3}, {authenticatedLine("bert")}}, RemoteSourceState::unknown()},
      {"two pending viewers and one authentication",
       {{viewer3}, {viewer4}, {authenticatedLine("anna")}},
       RemoteSourceState::unknown()},
      {"ambiguity ends when the daemon says no viewer remains",
       {{viewer3}, {viewer4}, {authenticatedLine("anna")}, {allGone}},
       RemoteSourceState::inactive()},
      {"redacted user name", {{viewer3}, {authenticatedLine("<private>")}}, RemoteSourceState::unknown()},
      {"empty user name", {{viewer3}, {authenticatedLine("")}}, RemoteSourceState::unknown()},
      {"authentication without a name",
       {{viewer3}, {"Authentication: SUCCEEDED"}},
       RemoteSourceState::unknown()},
      {"the only viewer gone, without the all-gone message",
       {{viewer3}, {authenticatedLine("anna")}, {"set gViewerConnections index 3 to -1"}},
       RemoteSourceState::unknown()},
      {"all gone after a close",
       {{viewer3}, {authenticatedLine("anna")}, {"set gViewerConnections index 3 to -1"}, {allGone}},
       RemoteSourceState::inactive()},
      {"a new viewer after all gone", {{allGone}, {viewer3}}, RemoteSourceState::unknown()},
      {"the all-gone message must be the whole message", {{allGone + " "}}, RemoteSourceState::unknown()},
      {"another daemon starts over",
       {{viewer3}, {authenticatedLine("anna")}, {allGone, daemon + 1}},
       RemoteSourceState::inactive()},
      {"a new viewer index needs its trailing blank",
       {{"new TCP viewer index 3"}, {authenticatedLine("anna")}},
       RemoteSourceState::unknown()},
      {"the user name is the shortest field",
       {{viewer3}, {"Authentication: SUCCEEDED :: User Name: anna :: x ::"}},
       RemoteSourceState::active(1)},
  };
  for (const Case& c : cases) {
    // A new parser for each case, so no state carries over; the case name is printed with any
    // failure.
    ScreenSharingConnectionParser parser("anna");
    for (const Entry& entry : c.entries) {
      parser.consume({testsupport::utc(2024, 3, 5, 10), entry.processID, entry.message});
    }
    EXPECT_EQ(parser.state(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace korvanite
