/*
 * Splits the census output at line feeds and matches each nonempty line against one pattern of
 * process id, user id, start time and executable. The time is read with a fixed C-style date
 * pattern in the given zone. Any line whose pattern, numbers or date fail is skipped.
 */
#include "Sources/AppServices/Remote/Census/RemoteSystemSnapshot.h"

#include <re2/re2.h>

#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

namespace korvanite {

std::vector<RemoteProcess> RemoteSystemSnapshot::processes(std::string_view output, RemoteTimeZone zone) {
  // The last group takes the rest of the line, spaces included, so an executable path such as one
  // inside "Splashtop Streamer.app" stays whole.
  static const RE2 censusLine(R"(^\s*(\d+)\s+(\d+)\s+(\w{3} \w{3}\s+\d+ \d\d:\d\d:\d\d \d{4})\s+(.+)$)");
  const RemoteDateFormatter startTime = RemoteLogFields::dateFormatter("EEE MMM d HH:mm:ss yyyy", zone);
  std::vector<RemoteProcess> rows;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) {
      end = output.size();
    }
    const std::string_view line = output.substr(start, end - start);
    start = end + 1;
    if (line.empty()) {
      continue;
    }
    const auto groups = RemoteLogFields::capture(censusLine, line);
    if (!groups || groups->size() != 4) {
      continue;
    }
    const auto id = RemoteLogFields::decimal<std::int64_t>((*groups)[0]);
    const auto userID = RemoteLogFields::decimal<std::uint32_t>((*groups)[1]);
    const auto startedAt = startTime.date((*groups)[2]);
    if (!id || !userID || !startedAt) {
      continue;
    }
    rows.push_back(RemoteProcess{
        .id = *id, .userID = *userID, .startedAt = *startedAt, .executable = std::string((*groups)[3])});
  }
  return rows;
}

}  // namespace korvanite
