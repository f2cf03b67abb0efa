// The table of remote-desktop applications and the request text: how a typed name is cleaned and cut,
// the exact mail texts in both languages, and that a hostile name cannot leave the mail's body.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Sources/AppServices/Remote/Applications/RemoteApplicationRequest.h"
#include "Sources/AppServices/Remote/Applications/RemoteApplications.h"
#include "Sources/AppServices/Support/SupportLinks.h"

namespace korvanite {
namespace {

using enum RemoteApplicationSupport;

// Keeps only the cleaned name, or nullopt when make refuses the typed text. The fixed locale,
// version and build do not affect the name.
std::optional<std::string> requestedName(const std::string& typed) {
  const auto request = RemoteApplicationRequest::make(typed, "en", "1.0", "7");
  return request ? std::optional(request->applicationName) : std::nullopt;
}

// Checks the exact ids in display order and the support class of each row.
TEST(RemoteApplicationsTest, TableHoldsTheFifteenApplicationsInDisplayOrder) {
  const auto& table = RemoteApplications::applications();
  std::vector<std::string> ids;
  for (const auto& application : table) {
    ids.push_back(application.id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"jump-desktop", "screens", "macos-screen-sharing", "rustdesk",
                                           "anydesk", "teamviewer", "splashtop", "hop-to-desk",
                                           "chrome-remote-desktop", "nomachine", "realvnc-server", "remotepc",
                                           "gotomypc", "zoho-assist", "duet"}));
  // Row 2 has an empty display name and its own support class. Row 10 carries a display name and
  // the beta class.
  EXPECT_EQ(table[2], (RemoteApplication{"macos-screen-sharing", "", macOSScreenSharing}));
  EXPECT_EQ(table[10], (RemoteApplication{"realvnc-server", "RealVNC Server / Connect", beta}));
  // Counts rows per support class. The four totals, 1 + 2 + 5 + 7, add up to the 15 ids, so every
  // row has one of these four classes.
  const auto count = [&](RemoteApplicationSupport support) {
    return std::count_if(table.begin(), table.end(), [&](const auto& row) { return row.support == support; });
  };
  EXPECT_EQ(count(automatic), 1);
  EXPECT_EQ(count(macOSScreenSharing), 2);
  EXPECT_EQ(count(beta), 5);
  EXPECT_EQ(count(unavailable), 7);
}

// Text made only of blanks, controls or format characters gives no name. Inner runs collapse to
// one blank and the ends are trimmed. The cut keeps 120 user-perceived characters, so a combining
// mark or skin-tone modifier at position 120 stays with its base.
TEST(RemoteApplicationRequestTest, NamesAreReducedToSingleBlanksAndCutByCharacters) {
  struct Case {
    const char* what;
    std::string typed;
    std::optional<std::string> expect;
  };
  // 130 single-byte letters, of which the first 120 are kept.
  const std::string letters130(130, 'x');
  const std::vector<Case> cases = {
      {"empty", "", std::nullopt},
      {"blanks, tabs and line breaks only", " \t\r\n \u2028\u00A0\u3000", std::nullopt},
      {"control and format characters only", "\x01\x7F\u200B\u202E", std::nullopt},
      {"inner runs and control characters", "  Foo\t\t Bar\x07\nBaz  ", "Foo Bar Baz"},
      {"invisible direction overrides split like blanks", "Any\u202EkseD", "Any kseD"},
      {"130 letters keep the first 120", letters130, std::string(120, 'x')},
      {"a letter with its combining mark counts once", std::string(119, 'a') + "e\u0301" + "zz",
       std::string(119, 'a') + "e\u0301"},
      {"an emoji with its skin tone counts once", std::string(119, 'a') + "\U0001F44D\U0001F3FD" + "z",
       std::string(119, 'a') + "\U0001F44D\U0001F3FD"},
      {"bytes that are not UTF-8 become replacement characters", "Ab\xFF\xC3", "Ab\uFFFD\uFFFD"},
      {"a hostile name stays as typed", "Foo&cc=evil@example.invalid", "Foo&cc=evil@example.invalid"},
  };
  // The trace names the failing case, since every case shares one assertion.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(requestedName(c.typed), c.expect);
  }
}

// Only the exact locale "de" picks German; "de-DE" and "fr" fall back to English. The typed name "
// My \n App " becomes "My App" in every case.
TEST(RemoteApplicationRequestTest, TextsFollowTheLocaleAndCarryNameAndVersion) {
  struct Case {
    const char* locale;
    std::string version;
    std::string build;
    RemoteApplicationRequest expect;
  };
  // The "fr" case shows that the version is trimmed (" 3.0\n" to "3.0") and the 50-digit build is
  // cut to 40. An empty version and build leave " ()" in the version line.
  const std::vector<Case> cases = {
      {"de",
       "2.1",
       "45",
       {"My App", "Korvanite: Remote-App anfordern",
        "Bitte ergänzt die automatische Erkennung für diese Remote-Desktop-Anwendung:\n\nAnwendung: My App\n"
        "Korvanite: 2.1 (45)\n\nWeitere Angaben (optional):\n"}},
      {"en",
       "2.1",
       "45",
       {"My App", "Korvanite: Remote application request",
        "Please add automatic connection detection for this remote desktop application:\n\nApplication: My "
        "App\n"
        "Korvanite: 2.1 (45)\n\nAdditional details (optional):\n"}},
      {"de-DE",
       "",
       "",
       {"My App", "Korvanite: Remote application request",
        "Please add automatic connection detection for this remote desktop application:\n\nApplication: My "
        "App\n"
        "Korvanite:  ()\n\nAdditional details (optional):\n"}},
      {"fr",
       " 3.0\n",
       std::string(50, '9'),
       {"My App", "Korvanite: Remote application request",
        "Please add automatic connection detection for this remote desktop application:\n\nApplication: My "
        "App\n"
        "Korvanite: 3.0 (" +
            std::string(40, '9') + ")\n\nAdditional details (optional):\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(RemoteApplicationRequest::make(" My \n App ", c.locale, c.version, c.build), c.expect);
  }
}

// A typed name holding "&" and "=" must be percent-encoded inside the body, so it cannot add a
// header field to the mail link.
TEST(RemoteApplicationRequestTest, MailLinkKeepsAHostileNameInsideTheBody) {
  const auto request = RemoteApplicationRequest::make("Foo&cc=evil@example.invalid", "en", "1.0", "7");
  ASSERT_TRUE(request);
  // Only the third argument, the mail address, is set.
  const SupportLinks withAddress(std::nullopt, std::nullopt, "help@korvanite.io");
  const auto link = withAddress.applicationRequestURL(*request);
  ASSERT_TRUE(link);
  EXPECT_EQ(
      link->text(),
      "mailto:help@korvanite.io?subject=Korvanite%3A%20Remote%20application%20request&body=Please%20add%20"
      "automatic%20connection%20detection%20for%20this%20remote%20desktop%20application%3A%0A%0A"
      "Application%3A%20Foo%26cc%3Devil%40example.invalid%0AKorvanite%3A%201.0%20%287%29%0A%0A"
      "Additional%20details%20%28optional%29%3A%0A");
  // The scheme check confirms the text parsed as a mail link.
  EXPECT_EQ(link->scheme(), "mailto");

  // With only a support page and no address, the request link falls back to that page unchanged.
  const SupportLinks pageOnly(std::nullopt, platform::URL::parse("https://korvanite.io/support"),
                              std::nullopt);
  const auto page = pageOnly.applicationRequestURL(*request);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->text(), "https://korvanite.io/support");
  // With neither a page nor an address there is no link at all.
  EXPECT_FALSE(SupportLinks(std::nullopt, std::nullopt, std::nullopt).applicationRequestURL(*request));
}

}  // namespace
}  // namespace korvanite
