// The support links: which addresses are accepted, and that a hostile subject or body stays text of
// its own query item in the mail link.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Sources/AppServices/Support/SupportLinks.h"

namespace korvanite {
namespace {

// Wraps platform::URL::parse so each case can write a page inline; an empty result is passed on as
// no page at all.
std::optional<platform::URL> url(const char* text) {
  return platform::URL::parse(text);
}
// Prints "(none)" for a missing link, so every expectation compares plain strings and a missing
// link reads clearly in a failure message.
std::string text(const std::optional<platform::URL>& link) {
  return link ? link->text() : "(none)";
}

// Each address is tried with neither help link nor support page. That makes support() depend on
// the address alone, so email() and support() must both follow the accepted flag. The refused
// cases cover a space, a second '@', a one-letter last label, a hyphen at either end of a label, a
// trailing newline, an appended query, an empty local part, a trailing dot, an empty label, a
// digit in the last label, no dot at all, an embedded NUL, the empty string and a non-ASCII
// letter.
TEST(SupportLinksTest, OnlyPlainAddressesAreAccepted) {
  struct Case {
    std::string address;
    bool accepted;
  };
  // The NUL case passes its length, 19, so the byte after "help" and the rest stay in the string
  // instead of ending it there. The odd punctuation in the third case shows that such characters
  // are accepted in the local part.
  const std::vector<Case> cases = {
      {"help@korvanite.io", true},
      {"first.last+tag@mail.example-host.de", true},
      {"o'brien{x}`~@a.io", true},
      {"a@b.co", true},
      {"help @korvanite.io", false},
      {"a@b@korvanite.io", false},
      {"help@korvanite.i", false},
      {"help@-korvanite.io", false},
      {"help@korvanite-.io", false},
      {"help@korvanite.io\n", false},
      {"help@korvanite.io?cc=x@y.io", false},
      {"@korvanite.io", false},
      {"help@mail.sub.korvanite.io", true},
      {"help@1.io", true},
      {"help@korvanite.io.", false},
      {"help@korvanite..io", false},
      {"help@.io", false},
      {"help@korvanite.io1", false},
      {"help@korvanite", false},
      {std::string("help\0x@korvanite.io", 19), false},
      {"", false},
      {"hélp@korvanite.io", false},
  };
  for (const auto& c : cases) {
    // Labels each failure with the address, since every case reports from the same source line.
    SCOPED_TRACE(c.address);
    const SupportLinks links(std::nullopt, std::nullopt, c.address);
    EXPECT_EQ(links.email().has_value(), c.accepted);
    EXPECT_EQ(links.support().has_value(), c.accepted) << "without a support page the address is the contact";
  }
}

// support() prefers the page and otherwise falls back to a mailto link. The request link is a
// mailto with subject and body whenever there is an address, else the page. "Need X" becomes
// Need%20X and "Hi!" becomes Hi%21. In the local part, '#', '%', '=' and '&' become %23, %25, %3D
// and %26. A page of the file scheme yields no link for either.
TEST(SupportLinksTest, SupportLinkAndRequestLink) {
  struct Case {
    std::string what;
    std::optional<platform::URL> supportPage;
    std::optional<std::string> address;
    std::string support;
    std::string request;
  };
  const std::vector<Case> cases = {
      {"page and address", url("https://korvanite.io/support"), "help@korvanite.io",
       "https://korvanite.io/support", "mailto:help@korvanite.io?subject=Need%20X&body=Hi%21"},
      {"address only", std::nullopt, "help@korvanite.io", "mailto:help@korvanite.io",
       "mailto:help@korvanite.io?subject=Need%20X&body=Hi%21"},
      {"page only", url("https://korvanite.io/support"), std::nullopt, "https://korvanite.io/support",
       "https://korvanite.io/support"},
      {"neither", std::nullopt, std::nullopt, "(none)", "(none)"},
      {"an address with characters a link would read", std::nullopt, "a#b%c=e&f@korvanite.io",
       "mailto:a%23b%25c%3De%26f@korvanite.io",
       "mailto:a%23b%25c%3De%26f@korvanite.io?subject=Need%20X&body=Hi%21"},
      {"a page of a scheme nobody may open", url("file:///etc/passwd"), std::nullopt, "(none)", "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The help link is the same in every case, so any difference comes from the page and the
    // address.
    const SupportLinks links(url("https://korvanite.io/guide"), c.supportPage, c.address);
    EXPECT_EQ(text(links.support()), c.support);
    EXPECT_EQ(text(links.applicationRequestURL("Need X", "Hi!")), c.request);
  }
}

// Subject and body are percent-escaped, so '&', '=', '?' and '#' cannot open a new query item: a
// subject carrying "&cc=" and an address stays one subject, with %26, %3D and %40. "%41" becomes
// %2541, so an existing escape is not read. "ü" becomes its UTF-8 bytes %C3%BC, CR LF becomes
// %0D%0A, and empty values still give "subject=&body=".
TEST(SupportLinksTest, HostileSubjectAndBodyStayTextOfTheirOwnItem) {
  const SupportLinks links(std::nullopt, std::nullopt, "help@korvanite.io");
  struct Case {
    std::string subject;
    std::string body;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"a&cc=evil@x.io", "b", "mailto:help@korvanite.io?subject=a%26cc%3Devil%40x.io&body=b"},
      {"x?y#z", "line1\r\nline2", "mailto:help@korvanite.io?subject=x%3Fy%23z&body=line1%0D%0Aline2"},
      {"%41", "ü, other@x.io", "mailto:help@korvanite.io?subject=%2541&body=%C3%BC%2C%20other%40x.io"},
      {"", "", "mailto:help@korvanite.io?subject=&body="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    EXPECT_EQ(text(links.applicationRequestURL(c.subject, c.body)), c.expect);
  }
}

// help() keeps https and http links and drops a javascript: link.
TEST(SupportLinksTest, HelpLinkKeepsWebLinksOnly) {
  EXPECT_EQ(text(SupportLinks(url("https://korvanite.io/guide"), std::nullopt, std::nullopt).help()),
            "https://korvanite.io/guide");
  EXPECT_EQ(text(SupportLinks(url("http://korvanite.io/guide"), std::nullopt, std::nullopt).help()),
            "http://korvanite.io/guide");
  EXPECT_EQ(text(SupportLinks(url("javascript:alert(1)"), std::nullopt, std::nullopt).help()), "(none)");
}

}  // namespace
}  // namespace korvanite
