/*
 * Tables of inputs against expected results for the text helpers the log readers rely on:
 * splitting complete lines, capturing first-match groups, UTF-8 validation, whole-string decimals,
 * and date formatters that read and write in a named zone or read internet dates. Local times are
 * read in Europe/Berlin, so UTC is one hour earlier in winter and two in summer. Each row reports
 * its name, format or text when it fails.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "RemoteTestSupport.h"
#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

namespace korvanite {
namespace {

using testsupport::utc;
using testsupport::zone;
using Lines = std::vector<std::string_view>;

// Text after the last break is dropped, so "one\ntwo" gives only "one". CR, LF, VT, FF and the
// UTF-8 forms of U+0085, U+2028 and U+2029 each end a line; CR LF is one break but LF CR is two,
// which leaves an empty line between them.
TEST(RemoteLogFields, KeepsOnlyLinesEndedByALineBreak) {
  struct Case {
    const char* name;
    std::string text;
    Lines expected;
  };
  const Case cases[] = {
      {"empty text", "", {}},
      {"second line unterminated", "one\ntwo", {"one"}},
      {"carriage return plus line feed is one break", "one\r\ntwo\n", {"one", "two"}},
      {"empty lines are kept", "\n\none\n", {"", "", "one"}},
      {"lone carriage return", "one\rtwo\r", {"one", "two"}},
      {"vertical tab and form feed", "a\vb\fc\n", {"a", "b", "c"}},
      {"line feed then carriage return are two breaks", "a\n\rb\n", {"a", "", "b"}},
      {"next line U+0085",
       "a\xC2\x85"
       "b",
       {"a"}},
      {"line separator U+2028 and paragraph separator U+2029",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       {"a", "b"}},
      {"other characters of the same lead bytes are text",
       "\xC2\xA0x\xE2\x80\x94y\n",
       {"\xC2\xA0x\xE2\x80\x94y"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemoteLogFields::completeLines(c.text), c.expected) << c.name;
  }
}

// In "zzaac aab" the first match is "aa" at index 2, where the optional group matches nothing and
// yields an empty view. A match of a pattern without groups gives an empty vector, while no match
// or a pattern that failed to compile gives nullopt.
TEST(RemoteLogFields, CapturesTheGroupsOfTheFirstMatch) {
  const RE2 twoGroups("(a+)(b+)?");
  const RE2 noGroups("x+");
  // Quiet stops RE2 from logging the compile error; the object is left in a not-ok state.
  const RE2 broken("(unclosed", RE2::Quiet);
  using Groups = std::optional<std::vector<std::string_view>>;
  EXPECT_EQ(RemoteLogFields::capture(twoGroups, "zzaac aab"), Groups({"aa", ""}));
  EXPECT_EQ(RemoteLogFields::capture(noGroups, "axx"), Groups(std::vector<std::string_view>{}));
  EXPECT_EQ(RemoteLogFields::capture(noGroups, "abc"), std::nullopt);
  EXPECT_EQ(RemoteLogFields::capture(broken, "(unclosed"), std::nullopt);
}

// Rejects a lone invalid byte, a truncated sequence, two overlong encodings, an encoded UTF-16
// surrogate, a code point above U+10FFFF and a stray continuation byte after plain text.
TEST(RemoteLogFields, ChecksUTF8) {
  EXPECT_TRUE(RemoteLogFields::isValidUTF8("plain, \xC3\xA4, \xE2\x80\xA8, \xF0\x9F\x98\x80"));
  for (const char* bad :
       {"\xFF", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80"}) {
    EXPECT_FALSE(RemoteLogFields::isValidUTF8(bad)) << bad;
  }
}

// The target type's range decides: 4294967295 fits uint32 but one more does not, and "-1" fails
// for it though "-1734" reads as int64. A plus sign, a leading space and trailing characters are
// refused.
TEST(RemoteLogFields, ReadsDecimalNumbersWhole) {
  EXPECT_EQ(RemoteLogFields::decimal<std::int64_t>("-1734"), -1734);
  EXPECT_EQ(RemoteLogFields::decimal<std::uint32_t>("4294967295"), 4294967295u);
  for (const char* bad : {"", "+1", "4294967296", "12a", " 1", "-1"}) {
    EXPECT_EQ(RemoteLogFields::decimal<std::uint32_t>(bad), std::nullopt) << bad;
  }
}

struct DateCase {
  const char* format;
  const char* text;
  std::optional<RemoteDate> expected;
};

// 10:00 in Berlin is 09:00 UTC on 5 March and 08:00 UTC on 1 July; a date-only format reads as
// local midnight, so 2024_03_05 is 23:00 UTC on the 4th. The day may follow one or two spaces but
// not three, the weekday must agree with the date, and month names are case-sensitive.
TEST(RemoteDateFormatter, ReadsLocalTimesStrictlyInTheGivenZone) {
  const DateCase cases[] = {
      {"yyyy-MM-dd HH:mm:ss", "2024-03-05 10:00:00", utc(2024, 3, 5, 9)},
      {"yyyy-MM-dd HH:mm:ss:SSS", "2024-07-01 10:00:00:123", utc(2024, 7, 1, 8, 0, 0, 123)},
      {"yy-MM-dd HH:mm:ss.SSS", "24-03-05 10:00:00.999", utc(2024, 3, 5, 9, 0, 0, 999)},
      {"yyyy_MM_dd", "2024_03_05", utc(2024, 3, 4, 23)},
      {"EEE MMM d HH:mm:ss yyyy", "Tue Mar  5 10:00:00 2024", utc(2024, 3, 5, 9)},
      {"EEE MMM d HH:mm:ss yyyy", "Tue Mar 5 10:00:00 2024", utc(2024, 3, 5, 9)},
      {"EEE MMM d HH:mm:ss yyyy", "Sun Mar 31 10:00:00 2024", utc(2024, 3, 31, 8)},
      // Across the change to summer time: the last second before it, the hour that does not exist,
      // and the first second after it.
      {"yyyy-MM-dd HH:mm:ss", "2024-03-31 01:59:59", utc(2024, 3, 31, 0, 59, 59)},
      {"yyyy-MM-dd HH:mm:ss", "2024-03-31 02:30:00", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "2024-03-31 03:00:00", utc(2024, 3, 31, 1)},
      // Back to winter time: the repeated hour is its later occurrence.
      {"yyyy-MM-dd HH:mm:ss", "2024-10-27 02:30:00", utc(2024, 10, 27, 1, 30)},
      {"yyyy-MM-dd HH:mm:ss", "2024-02-29 12:00:00", utc(2024, 2, 29, 11)},
      // Anything else is no date.
      {"yyyy-MM-dd HH:mm:ss", "2023-02-29 12:00:00", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "2024-02-31 12:00:00", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "2024-3-05 10:00:00", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "2024-03-05 10:00:00 ", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", " 2024-03-05 10:00:00", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "2024-03-05 10:00", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "2024-03-05 24:00:00", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "2024-03-05 10:60:00", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "2024-03-05 10:00:60", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "2024-13-05 10:00:00", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "0000-01-01 00:00:00", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "2024-03-00 10:00:00", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "2024-03-05T10:00:00", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "2024-03-05 10:00:0x", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss:SSS", "2024-03-05 10:00:00:12", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss:SSS", "2024-03-05 10:00:00:1234", std::nullopt},
      {"yy-MM-dd HH:mm:ss.SSS", "2024-03-05 10:00:00.123", std::nullopt},
      {"EEE MMM d HH:mm:ss yyyy", "Mon Mar  5 10:00:00 2024", std::nullopt},
      {"EEE MMM d HH:mm:ss yyyy", "Tue Mar   5 10:00:00 2024", std::nullopt},
      {"EEE MMM d HH:mm:ss yyyy", "Tue mar  5 10:00:00 2024", std::nullopt},
      {"EEE MMM d HH:mm:ss yyyy", "Tue Mar 123 10:00:00 2024", std::nullopt},
      {"EEE MMM d HH:mm:ss yyyy", "", std::nullopt},
  };
  // zone throws when tzdata lacks the name, so a missing zone fails the test instead of producing
  // dates.
  const RemoteTimeZone berlin = zone("Europe/Berlin");
  for (const DateCase& c : cases) {
    EXPECT_EQ(RemoteLogFields::dateFormatter(c.format, berlin).date(c.text), c.expected)
        << c.format << " / " << c.text;
  }
}

// Fractional seconds and an offset written Z or ±HH:MM are both required: 11:00:00.5+01:00 is
// 10:00:00.500 UTC. Nine fraction digits are cut to microseconds, while ten are refused.
TEST(RemoteDateFormatter, ReadsInternetDatesWithFractionalSeconds) {
  const DateCase cases[] = {
      {"", "2024-03-05T10:00:00.123Z", utc(2024, 3, 5, 10, 0, 0, 123)},
      {"", "2024-03-05T11:00:00.5+01:00", utc(2024, 3, 5, 10, 0, 0, 500)},
      {"", "2024-03-05T07:30:00.000-02:30", utc(2024, 3, 5, 10)},
      {"", "2024-03-05T10:00:00.123456789Z", utc(2024, 3, 5, 10) + std::chrono::microseconds(123456)},
      {"", "2024-03-05T10:00:00Z", std::nullopt},
      {"", "2024-03-05T10:00:00.123", std::nullopt},
      {"", "2024-03-05T10:00:00.123+0100", std::nullopt},
      {"", "2024-03-05 10:00:00.123Z", std::nullopt},
      {"", "2024-03-05T10:00:00.1234567890Z", std::nullopt},
      {"", "2024-02-30T10:00:00.123Z", std::nullopt},
      {"", "2024-03-05T10:00:00.123Zx", std::nullopt},
  };
  const RemoteDateFormatter formatter = RemoteDateFormatter::internetDateTime();
  for (const DateCase& c : cases) {
    EXPECT_EQ(formatter.date(c.text), c.expected) << c.text;
  }
}

// 23:30 UTC on 4 March is already 00:30 on the 5th in Berlin. The day is written unpadded, as "Jul
// 1" with one space, though reading also accepts two.
TEST(RemoteDateFormatter, WritesDatesInTheGivenZone) {
  const RemoteTimeZone berlin = zone("Europe/Berlin");
  EXPECT_EQ(RemoteLogFields::dateFormatter("yyyy_MM_dd", berlin).string(utc(2024, 3, 4, 23, 30)),
            "2024_03_05");
  EXPECT_EQ(
      RemoteLogFields::dateFormatter("yyyy_MM_dd", RemoteTimeZone::utc()).string(utc(2024, 3, 4, 23, 30)),
      "2024_03_04");
  EXPECT_EQ(RemoteLogFields::dateFormatter("EEE MMM d HH:mm:ss yyyy", berlin).string(utc(2024, 7, 1, 8)),
            "Mon Jul 1 10:00:00 2024");
}

// Refused at construction: a quoted literal, a three-letter year, a format with no date fields and
// a zone-name field. An unknown zone name gives an empty optional rather than an exception.
TEST(RemoteDateFormatter, RefusesFormatsItCannotReadStrictly) {
  for (const char* format : {"yyyy-MM-dd'T'HH", "yyy-MM-dd", "HH:mm:ss", "yyyy-MM-dd zzz"}) {
    EXPECT_THROW(RemoteLogFields::dateFormatter(format, RemoteTimeZone::utc()), std::invalid_argument)
        << format;
  }
  EXPECT_FALSE(RemoteTimeZone::named("Not/AZone").has_value());
}

}  // namespace
}  // namespace korvanite
