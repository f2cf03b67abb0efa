/*
 * Parses and prints dates by a list of tokens, built from a small pattern syntax or given
 * directly. The pattern constructor groups runs of one letter into fields and keeps every other
 * character as a literal. date walks the tokens over the text, fills Fields, rejects impossible
 * days and wrong weekdays, and turns the result into a RemoteDate: through the text's own offset
 * if it has one, otherwise through the formatter's zone. string walks the same tokens the other
 * way, printing in UTC when the list ends with a zone designator and in the zone's local time
 * otherwise.
 */
#include "Sources/AppServices/Remote/Text/RemoteDateFormatter.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace korvanite {
namespace {

// Indices 0 to 11; date adds 1 to get the calendar month.
constexpr std::array<std::string_view, 12> monthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed by std::chrono::weekday::c_encoding(): Sunday is 0.
constexpr std::array<std::string_view, 7> weekdayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Reads exactly `width` ASCII digits.
bool readDigits(std::string_view text, std::size_t& position, int width, int& value) {
  // Fails without moving the position when fewer than width characters remain.
  if (text.size() - position < static_cast<std::size_t>(width)) {
    return false;
  }
  value = 0;
  for (int i = 0; i < width; ++i) {
    const char c = text[position + i];
    if (!isDigit(c)) {
      return false;
    }
    value = value * 10 + (c - '0');
  }
  position += width;
  return true;
}

// The first name matching at the position wins and advances past it; on no match the position is
// unchanged.
template <std::size_t N>
bool readName(std::string_view text, std::size_t& position, const std::array<std::string_view, N>& names,
              int& index) {
  for (std::size_t i = 0; i < N; ++i) {
    if (text.substr(position, names[i].size()) == names[i]) {
      index = static_cast<int>(i);
      position += names[i].size();
      return true;
    }
  }
  return false;
}

// -1 marks year, month, day and weekday as not read; the time of day defaults to midnight.
struct Fields {
  int year = -1;
  int month = -1;
  int day = -1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t microseconds = 0;
  int weekday = -1;
  std::optional<std::chrono::minutes> offset;
};

// Pads with zeros up to width but never cuts: 7 with width 2 gives "07", 12345 with width 4 gives
// "12345".
void appendNumber(std::string& out, std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (digits.size() < static_cast<std::size_t>(width)) {
    out.append(width - digits.size(), '0');
  }
  out += digits;
}

}  // namespace

RemoteDateFormatter::RemoteDateFormatter(std::vector<Token> tokens, RemoteTimeZone zone)
    : tokens_(std::move(tokens)), zone_(zone) {}

RemoteDateFormatter::RemoteDateFormatter(std::string_view format, RemoteTimeZone zone) : zone_(zone) {
  bool hasYear = false, hasMonth = false, hasDay = false;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    // Every non-letter becomes a one-character literal; a quote is refused rather than starting
    // quoted text.
    if (!isLetter(c)) {
      if (c == '\'') {
        throw std::invalid_argument("date format: quoted text is not supported");
      }
      tokens_.push_back({Field::literal, c});
      ++i;
      continue;
    }
    std::size_t run = 1;
    // The whole run of one letter forms a field: "MMM d" gives month name, literal space, day,
    // while "yyy" is refused.
    while (i + run < format.size() && format[i + run] == c) {
      ++run;
    }
    const std::string_view letters = format.substr(i, run);
    Field field;
    if (letters == "yyyy") {
      field = Field::year4;
      hasYear = true;
    } else if (letters == "yy") {
      field = Field::year2;
      hasYear = true;
    } else if (letters == "MM") {
      field = Field::month2;
      hasMonth = true;
    } else if (letters == "MMM") {
      field = Field::monthName;
      hasMonth = true;
    } else if (letters == "dd") {
      field = Field::day2;
      hasDay = true;
    } else if (letters == "d") {
      field = Field::day;
      hasDay = true;
    } else if (letters == "HH") {
      field = Field::hour2;
    } else if (letters == "mm") {
      field = Field::minute2;
    } else if (letters == "ss") {
      field = Field::second2;
    } else if (letters == "SSS") {
      field = Field::millisecond3;
    } else if (letters == "EEE") {
      field = Field::weekdayName;
    } else {
      throw std::invalid_argument("date format: unsupported field \"" + std::string(letters) + "\"");
    }
    tokens_.push_back({field});
    i += run;
  }
  // Time fields are optional, so a date alone parses to midnight.
  if (!hasYear || !hasMonth || !hasDay) {
    throw std::invalid_argument("date format: a year, a month and a day are required");
  }
}

// The only place that builds fraction and zone designator tokens; its zone is UTC.
RemoteDateFormatter RemoteDateFormatter::internetDateTime() {
  auto literal = [](char c) { return Token{Field::literal, c}; };
  return RemoteDateFormatter(
      {Token{Field::year4}, literal('-'), Token{Field::month2}, literal('-'), Token{Field::day2},
       literal('T'), Token{Field::hour2}, literal(':'), Token{Field::minute2}, literal(':'),
       Token{Field::second2}, literal('.'), Token{Field::fraction}, Token{Field::zoneDesignator}},
      RemoteTimeZone::utc());
}

std::optional<RemoteDate> RemoteDateFormatter::date(std::string_view text) const {
  using namespace std::chrono;
  Fields f;
  std::size_t p = 0;
  for (const Token& token : tokens_) {
    bool ok = true;
    switch (token.field) {
      case Field::literal:
        ok = p < text.size() && text[p] == token.literal;
        p += ok ? 1 : 0;
        break;
      case Field::year4:
        ok = readDigits(text, p, 4, f.year) && f.year > 0;
        break;
      case Field::year2:
        // Two-digit years fall in 2000 to 2099: "24" reads as 2024.
        ok = readDigits(text, p, 2, f.year);
        f.year += 2000;
        break;
      case Field::month2:
        ok = readDigits(text, p, 2, f.month);
        break;
      case Field::monthName:
        ok = readName(text, p, monthNames, f.month);
        f.month += 1;
        break;
      case Field::day2:
        ok = readDigits(text, p, 2, f.day);
        break;
      case Field::day:
        // Accepts a space-padded day " 5", two digits "15" or one digit "5"; a padded day followed
        // by another digit, as " 53", fails.
        if (p + 1 < text.size() && text[p] == ' ' && isDigit(text[p + 1])) {
          ++p;
          ok = readDigits(text, p, 1, f.day) && (p == text.size() || !isDigit(text[p]));
        } else if (p + 1 < text.size() && isDigit(text[p]) && isDigit(text[p + 1])) {
          ok = readDigits(text, p, 2, f.day);
        } else {
          ok = readDigits(text, p, 1, f.day);
        }
        break;
      case Field::hour2:
        ok = readDigits(text, p, 2, f.hour) && f.hour < 24;
        break;
      case Field::minute2:
        ok = readDigits(text, p, 2, f.minute) && f.minute < 60;
        break;
      case Field::second2:
        ok = readDigits(text, p, 2, f.second) && f.second < 60;
        break;
      case Field::millisecond3: {
        int milliseconds = 0;
        ok = readDigits(text, p, 3, milliseconds);
        // Milliseconds are kept as microseconds: "250" becomes 250000.
        f.microseconds = milliseconds * 1000;
        break;
      }
      case Field::fraction: {
        int digits = 0;
        // The first digit is worth tenths of a second in microseconds: ".25" gives 2 × 100000 + 5
        // × 10000 = 250000. Digits beyond the sixth are read with a scale of zero, and a tenth
        // digit fails.
        std::int64_t scale = 100000;
        while (p < text.size() && isDigit(text[p]) && digits < 9) {
          f.microseconds += (text[p] - '0') * scale;
          scale /= 10;
          ++digits;
          ++p;
        }
        ok = digits > 0 && (p == text.size() || !isDigit(text[p]));
        break;
      }
      case Field::weekdayName:
        ok = readName(text, p, weekdayNames, f.weekday);
        break;
      case Field::zoneDesignator:
        if (p < text.size() && text[p] == 'Z') {
          f.offset = minutes(0);
          ++p;
        } else if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
          const int sign = text[p] == '-' ? -1 : 1;
          ++p;
          int hours = 0, mins = 0;
          // Only "±HH:MM" with a colon is read: "+05:30" gives 330 minutes and "-01:00" gives -60.
          ok = readDigits(text, p, 2, hours) && hours < 24 && p < text.size() && text[p++] == ':' &&
               readDigits(text, p, 2, mins) && mins < 60;
          f.offset = minutes(sign * (hours * 60 + mins));
        } else {
          ok = false;
        }
        break;
    }
    if (!ok) {
      return std::nullopt;
    }
  }
  // Trailing text fails, as do a month outside 1 to 12 and a day below 1.
  if (p != text.size() || f.month < 1 || f.month > 12 || f.day < 1) {
    return std::nullopt;
  }
  const year_month_day calendarDay{year(f.year), month(static_cast<unsigned>(f.month)),
                                   day(static_cast<unsigned>(f.day))};
  // Rejects days the calendar lacks, e.g. 30 February or 29 February 2023.
  if (!calendarDay.ok()) {
    return std::nullopt;
  }
  const sys_days days(calendarDay);
  // A weekday name that disagrees with the computed date, e.g. "Mon" on a Tuesday, fails.
  if (f.weekday >= 0 && weekday(days).c_encoding() != static_cast<unsigned>(f.weekday)) {
    return std::nullopt;
  }
  const microseconds sinceEpoch = days.time_since_epoch() + hours(f.hour) + minutes(f.minute) +
                                  seconds(f.second) + microseconds(f.microseconds);
  if (f.offset) {
    // The offset is subtracted to reach UTC: 10:00 at +02:00 gives 08:00.
    return RemoteDate(sinceEpoch - *f.offset);
  }
  // Without an offset the zone decides which moment this local time is.
  return zone_.date(RemoteTimeZone::LocalTime(sinceEpoch));
}

std::string RemoteDateFormatter::string(RemoteDate moment) const {
  using namespace std::chrono;
  // A trailing zone designator means the text is in UTC, matching the 'Z' printed for it.
  const bool utcDesignator = !tokens_.empty() && tokens_.back().field == Field::zoneDesignator;
  const microseconds local =
      utcDesignator ? moment.time_since_epoch() : zone_.localTime(moment).time_since_epoch();
  // Flooring to days keeps times before the epoch on the right calendar day.
  const sys_days days = floor<std::chrono::days>(sys_time<microseconds>(local));
  const year_month_day calendarDay(days);
  const hh_mm_ss<microseconds> time(local - days.time_since_epoch());
  std::string out;
  for (const Token& token : tokens_) {
    switch (token.field) {
      case Field::literal:
        out += token.literal;
        break;
      case Field::year4:
        appendNumber(out, static_cast<int>(calendarDay.year()), 4);
        break;
      case Field::year2:
        appendNumber(out, static_cast<int>(calendarDay.year()) % 100, 2);
        break;
      case Field::month2:
        appendNumber(out, static_cast<unsigned>(calendarDay.month()), 2);
        break;
      case Field::monthName:
        out += monthNames[static_cast<unsigned>(calendarDay.month()) - 1];
        break;
      case Field::day2:
        appendNumber(out, static_cast<unsigned>(calendarDay.day()), 2);
        break;
      case Field::day:
        appendNumber(out, static_cast<unsigned>(calendarDay.day()), 1);
        break;
      case Field::hour2:
        appendNumber(out, time.hours().count(), 2);
        break;
      case Field::minute2:
        appendNumber(out, time.minutes().count(), 2);
        break;
      case Field::second2:
        appendNumber(out, time.seconds().count(), 2);
        break;
      case Field::millisecond3:
      case Field::fraction:
        // Both forms print three digits of milliseconds, so digits below a millisecond do not
        // survive a round trip.
        appendNumber(out, time.subseconds().count() / 1000, 3);
        break;
      case Field::weekdayName:
        out += weekdayNames[weekday(days).c_encoding()];
        break;
      case Field::zoneDesignator:
        out += 'Z';
        break;
    }
  }
  return out;
}

}  // namespace korvanite
