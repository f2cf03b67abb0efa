// The system's log as remote connection detection reads it: the entries of one process or one
// executable since a time, optionally only those whose message holds one of some texts, at most a
// given number. A store that cannot be read, or holds more matching entries than allowed, answers
// nothing: a busier log is unreadable, never half-read. Only a reader that stops at a point of its
// own in any case asks for the first entries up to the limit instead.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanite::platform {

struct LogStoreEntry {
  std::chrono::sys_time<std::chrono::microseconds> date;
  std::int64_t processID = 0;
  std::uint64_t threadID = 0;
  std::string subsystem;  // the logging program's identifier
  std::string message;

  friend bool operator==(const LogStoreEntry&, const LogStoreEntry&) = default;
};

// What a query answers when more entries match than its limit allows.
enum class LogStoreOverflow {
  nothing,       // the store counts as unreadable
  firstEntries,  // the first entries, as many as the limit allows
};

struct LogStoreQuery {
  std::optional<std::int64_t> processID;
  std::optional<std::string> executable;  // absolute path of the logging program
  std::chrono::sys_time<std::chrono::microseconds> since;
  std::vector<std::string> messageContains;  // empty: every message
  std::size_t limit = 0;
  std::chrono::steady_clock::time_point deadline;
  LogStoreOverflow overflow = LogStoreOverflow::nothing;
};

class LogStore {
 public:
  virtual ~LogStore() = default;
  // The matching entries in time order; nothing on any failure, past the deadline or above the limit
  // (the first entries up to the limit when the query's overflow asks for them).
  virtual std::optional<std::vector<LogStoreEntry>> entries(const LogStoreQuery& query) const = 0;
};

// The entries of a query that a list of entries holds; what a fixture store and the journal's filter
// share.
bool matches(const LogStoreQuery& query, const LogStoreEntry& entry, const std::string& executable);

}  // namespace korvanite::platform
