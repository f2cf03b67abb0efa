// The strict reader of the time stamps in remote-desktop logs and the process census. A text must match
// the format exactly: every field at its width, a real calendar day, a weekday that fits the date, no
// text before or after. Anything else is no date, never a guess.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Sources/AppServices/Remote/Model/RemoteDate.h"
#include "Sources/AppServices/Remote/Model/RemoteTimeZone.h"

namespace korvanite {

class RemoteDateFormatter {
 public:
  // Format letters, as date formats spell them: "yyyy" and "yy" (year of this century), "MM" and "MMM"
  // (English abbreviation), "dd" and "d" (one or two digits, or a blank and one digit as the census pads
  // it), "HH", "mm", "ss", "SSS" (milliseconds) and "EEE" (English weekday abbreviation). Every other
  // character that is not a letter stands for itself. Throws std::invalid_argument for a format with
  // other letters or without a year, month and day.
  RemoteDateFormatter(std::string_view format, RemoteTimeZone zone);

  // Internet date and time with fractional seconds: "2024-03-05T10:00:00.123Z" or with an offset such as
  // "+01:00"; one to nine digits of fraction, which is required.
  static RemoteDateFormatter internetDateTime();

  std::optional<RemoteDate> date(std::string_view text) const;
  std::string string(RemoteDate moment) const;

 private:
  enum class Field {
    literal,
    year4,
    year2,
    month2,
    monthName,
    day2,
    day,
    hour2,
    minute2,
    second2,
    millisecond3,
    fraction,
    weekdayName,
    zoneDesignator,
  };
  struct Token {
    Field field;
    char literal = 0;
  };

  RemoteDateFormatter(std::vector<Token> tokens, RemoteTimeZone zone);

  std::vector<Token> tokens_;
  RemoteTimeZone zone_;
};

}  // namespace korvanite
