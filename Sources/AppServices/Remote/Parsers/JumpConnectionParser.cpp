/*
 * Replays the access log into a map from each open connection id to its local user, then reads the
 * agent logs into one agent pid and first time stamp per connection id. An open connection of this
 * user counts when its agent is live: the census lists the pid for userID running hostAgentPath,
 * started close to the agent's first line. An open connection with no agent line, or a live agent
 * for a connection with no local user, makes the answer ambiguous. So does a live agent whose id
 * the access log neither holds open nor ever closed. A positive count wins over ambiguity.
 */
#include "Sources/AppServices/Remote/Parsers/JumpConnectionParser.h"

#include <re2/re2.h>

#include <chrono>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "Sources/AppServices/Remote/Text/LogText.h"
#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

namespace korvanite {
namespace {

// These markers are tested only on lines that carry a ConnectionID. A line holding both markers
// counts as an authentication, because that test comes first.
constexpr std::string_view authenticatedMarker = "Authentication Succeeded:";
constexpr std::string_view closedMarker = "Connection closed:";
constexpr std::string_view agentMarker = "[rtc.dp_client ";

// The pid and time stamp kept for one connection id, chosen by the replacement rule in the
// agent-log loop.
struct AgentIdentity {
  std::int64_t pid;
  RemoteDate firstEvent;
};

// Strips spaces and tabs from both ends; an all-blank value gives an empty view, so
// find_last_not_of below cannot return npos.
std::string_view trimBlanks(std::string_view value) {
  const auto first = value.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

// A "Key: value" field of an access-log line: the key at the start or after commas and blanks, the
// value running to the next comma.
std::optional<std::string_view> field(const RE2& pattern, std::string_view key, std::string_view line) {
  // A match begins at a mention of the key that starts the line or follows commas and blanks, at the
  // first of those; the first mention with a value is the first match.
  for (std::size_t mention = line.find(key); mention != std::string_view::npos;
       mention = line.find(key, mention + 1)) {
    // Walks back over commas and blanks before the mention. If nothing was skipped and the mention
    // is not at 0, the key ends a longer word, as in "OldConnectionID: 5", and is skipped.
    std::size_t start = mention;
    while (start > 0 && (line[start - 1] == ',' || line[start - 1] == ' ')) {
      --start;
    }
    if (start == mention && mention > 0) {
      continue;
    }
    // A mention whose value fails the pattern moves the search on to the next mention of the key.
    const auto groups = RemoteLogFields::captureAt(pattern, line, start);
    if (groups && groups->size() == 1) {
      // The value class admits spaces, so trailing blanks before a comma are trimmed off here.
      return trimBlanks((*groups)[0]);
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> connectionID(std::string_view line) {
  // Compiled once; the value runs from after optional whitespace up to a comma or the line end.
  static const RE2 pattern(R"((?:^|[, ]+)ConnectionID:\s*([^,\r\n]+))");
  return field(pattern, "ConnectionID", line);
}

std::optional<std::string_view> localUser(std::string_view line) {
  static const RE2 pattern(R"((?:^|[, ]+)LocalUser:\s*([^,\r\n]+))");
  return field(pattern, "LocalUser", line);
}

}  // namespace

RemoteSourceState JumpConnectionParser::state(std::string_view accessLog,
                                              const std::vector<std::string_view>& agentLogs,
                                              const std::vector<RemoteProcess>& processes,
                                              std::string_view userName, std::uint32_t userID,
                                              RemoteTimeZone timeZone) {
  // Groups: the time stamp with milliseconds after a colon, the pid before the thread number, and
  // the connection id inside the dp_client bracket.
  static const RE2 agentLine(
      R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d+) (\d+):\d+ \w+ \[rtc\.dp_client ([^\]]+)\])");
  // More agent logs than agentLogLimit give unknown before any text is read.
  if (agentLogs.size() > agentLogLimit) {
    return RemoteSourceState::unknown();
  }
  auto acceptable = [](std::string_view text) {
    return text.size() <= RemoteLogFields::logSizeLimit && RemoteLogFields::isValidUTF8(text);
  };
  if (!acceptable(accessLog)) {
    return RemoteSourceState::unknown();
  }
  for (std::string_view text : agentLogs) {
    if (!acceptable(text)) {
      return RemoteSourceState::unknown();
    }
  }

  const std::vector<std::string_view> accessLines = RemoteLogFields::completeLines(accessLog);
  // Keys and values are views into accessLog, which outlives the map within this call.
  std::unordered_map<std::string_view, std::string_view> open;  // connection id to local user
  for (std::string_view line : accessLines) {
    const auto id = connectionID(line);
    if (!id) {
      continue;
    }
    if (containsText(line, authenticatedMarker)) {
      // A repeated authentication overwrites the user. A line with no LocalUser stores an empty
      // user, which later matches any user but can only make the answer ambiguous.
      open[*id] = localUser(line).value_or(std::string_view());
    } else if (containsText(line, closedMarker)) {
      // A close for an id that is not open does nothing.
      open.erase(*id);
    }
  }

  const RemoteDateFormatter agentTime = RemoteLogFields::dateFormatter("yyyy-MM-dd HH:mm:ss:SSS", timeZone);
  std::unordered_map<std::string_view, AgentIdentity> agents;
  for (std::string_view text : agentLogs) {
    for (std::string_view line : RemoteLogFields::completeLines(text)) {
      // A cheap substring test skips most lines before the regex runs.
      if (!containsText(line, agentMarker)) {
        continue;
      }
      const auto groups = RemoteLogFields::capture(agentLine, line);
      if (!groups || groups->size() != 3) {
        continue;
      }
      const auto pid = RemoteLogFields::decimal<std::int64_t>((*groups)[1]);
      const auto timestamp = agentTime.date((*groups)[0]);
      if (!pid || !timestamp) {
        continue;
      }
      // An entry stays when the pid is the same and its time is not later. A different pid always
      // replaces it. For example, pid 10 at 09:00 and 09:05 keeps 09:00; a later pid 11 line at
      // 10:00 then replaces it.
      const auto known = agents.find((*groups)[2]);
      if (known != agents.end() && known->second.pid == *pid && known->second.firstEvent <= *timestamp) {
        continue;
      }
      agents.insert_or_assign((*groups)[2], AgentIdentity{*pid, *timestamp});
    }
  }

  // Keyed by pid, so a duplicate pid keeps the last process; the pointers refer into processes.
  std::unordered_map<std::int64_t, const RemoteProcess*> census;
  for (const RemoteProcess& process : processes) {
    census[process.id] = &process;
  }
  auto live = [&](const AgentIdentity& agent) {
    const auto row = census.find(agent.pid);
    if (row == census.end() || row->second->userID != userID || row->second->executable != hostAgentPath) {
      return false;
    }
    // The agent's first line must fall from 1 s before to 10 s after the process start. For a
    // start at 12:00:00, a first line at 12:00:04 gives 4 s and is live; one at 11:59:58 gives −2
    // s and is not.
    const auto sinceStart = agent.firstEvent - row->second->startedAt;
    return sinceStart >= std::chrono::seconds(-1) && sinceStart <= std::chrono::seconds(10);
  };

  std::int64_t count = 0;
  bool ambiguous = false;
  // A connection of another named user is skipped outright. A connection with no agent line is
  // ambiguous. One whose agent is not live is skipped. A live agent with an empty user is
  // ambiguous.
  for (const auto& [id, user] : open) {
    if (!user.empty() && user != userName) {
      continue;
    }
    const auto agent = agents.find(id);
    if (agent == agents.end()) {
      ambiguous = true;
      continue;
    }
    if (!live(agent->second)) {
      continue;
    }
    if (user.empty()) {
      ambiguous = true;
      continue;
    }
    ++count;
  }

  // A live agent that serves no open connection may serve one whose authentication the access log
  // lacks; only a connection the log closed explains it.
  if (!ambiguous) {
    // Closed ids are collected lazily, only once a live agent lacking an open connection turns up.
    std::unordered_set<std::string_view> closed;
    bool collected = false;
    for (const auto& [id, agent] : agents) {
      if (open.contains(id) || !live(agent)) {
        continue;
      }
      if (!collected) {
        for (std::string_view line : accessLines) {
          if (containsText(line, closedMarker)) {
            if (const auto closedID = connectionID(line)) {
              closed.insert(*closedID);
            }
          }
        }
        collected = true;
      }
      if (!closed.contains(id)) {
        ambiguous = true;
        break;
      }
    }
  }

  // Any counted connection makes the source active even when some other connection was ambiguous.
  if (count > 0) {
    return RemoteSourceState::active(count);
  }
  return ambiguous ? RemoteSourceState::unknown() : RemoteSourceState::inactive();
}

}  // namespace korvanite
